/*
 * Holds the input, output buffer and IV that a concrete cipher works on. setInput borrows the
 * input and marks the container ready. allocateOutput replaces the output with an empty buffer
 * that has room reserved, and writeOutput appends to it or overwrites inside it. makeIv keeps
 * random bytes alive until the next call.
 */
#include "rpCipherContainer.h"
#include "cipherSupport.h"

#include <algorithm>
#include <new>

rpCipherContainer::rpCipherContainer() = default;

rpCipherContainer::~rpCipherContainer() = default;

void rpCipherContainer::setInput(const void* data, uint length)
{
    m_input = static_cast<const char*>(data);
    m_inputLength = length;
    m_ready = true;
}

void rpCipherContainer::clearOutput()
{
    m_output.reset();
}

bool rpCipherContainer::allocateOutput(uint capacity)
{
    // The old output goes first, so after a failed allocation output() is null.
    m_output.reset();
    try {
        auto output = std::make_unique<QByteArray>();
        // Reserving sets only the capacity; the size stays 0, so overwrites fail until bytes are
        // appended.
        output->reserve(qsizetype(capacity));
        m_output = std::move(output);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool rpCipherContainer::writeOutput(const void* data, uint length, int index)
{
    if (!m_output)
        return false;
    const char* bytes = static_cast<const char*>(data);
    if (index == -1) {
        m_output->append(bytes, qsizetype(length));
        return true;
    }
    // Overwrites never grow the buffer: with size 10, index 8 and length 4, 12 > 10 is rejected.
    if (index < 0 || qsizetype(index) + qsizetype(length) > m_output->size())
        return false;
    std::copy(bytes, bytes + length, m_output->data() + index);
    return true;
}

const char* rpCipherContainer::makeIv(uint n)
{
    m_iv = std::make_unique<QByteArray>(randomBytes(n));
    return m_iv->constData();
}
