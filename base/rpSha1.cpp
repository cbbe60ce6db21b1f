/*
 * Wraps a SHA-1 QCryptographicHash. The first digest() copies the 20-byte result into m_digest and
 * freezes the object. sha1 hashes one buffer in a single pass.
 */
#include "rpSha1.h"

#include <QByteArrayView>

#include <cstring>

rpSha1::rpSha1() : m_hash(QCryptographicHash::Sha1) {}

rpSha1::~rpSha1() = default;

void rpSha1::update(const void* data, uint length)
{
    // Null or empty pieces are skipped, so they leave the hash unchanged.
    if (m_finished || !data || length == 0)
        return;
    m_hash.addData(QByteArrayView(static_cast<const char*>(data), qsizetype(length)));
}

const uchar* rpSha1::digest()
{
    if (!m_finished) {
        const QByteArray result = m_hash.result();
        std::memcpy(m_digest, result.constData(), sizeof m_digest);
        m_finished = true;
    }
    return m_digest;
}

void sha1(const void* data, uint length, uchar* digest)
{
    if (!data || !digest)
        return;
    rpSha1 hash;
    hash.update(data, length);
    // The hash is complete before anything is written, which is why digest may overlap data.
    std::memcpy(digest, hash.digest(), 20);
}
