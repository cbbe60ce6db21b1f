#include "rpAesCipher.h"
#include "cipherSupport.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <limits>

namespace
{

const char s_magic[7] = {'T', 'X', 'E', 'N', 'V', '0', '1'};
const uint s_magicLength = 7;
const uchar s_markerChecksum = 0x01;
const uint s_blockSize = 16;

// Fetched once: an implicit fetch on every initialisation costs more than the
// few blocks of a remedy list.
const EVP_CIPHER* aesEcb(int bits)
{
    static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
    static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    return bits == 128 ? aes128 : bits == 192 ? aes192 : aes256;
}

void xorBlock(uchar* block, const uchar* with)
{
    for (uint i = 0; i < s_blockSize; ++i)
        block[i] ^= with[i];
}

// The last key schedule of each direction, kept while the key stays the same:
// a repertory load deciphers every row with one key, and building the
// schedule anew costs more than the few blocks of a remedy list. ECB without
// padding carries nothing from one call to the next, so a kept context
// deciphers exactly as a fresh one.
struct KeptSchedule
{
    EVP_CIPHER_CTX* context = nullptr;
    const EVP_CIPHER* cipher = nullptr;
    uchar key[32] = {};

    ~KeptSchedule() { forget(); }
    void forget()
    {
        EVP_CIPHER_CTX_free(context);
        context = nullptr;
        cipher = nullptr;
        OPENSSL_cleanse(key, sizeof key);
    }
};

thread_local KeptSchedule s_kept[2]; // [0] enciphering, [1] deciphering

EVP_CIPHER_CTX* keptContext(const EVP_CIPHER* cipher, const uchar* key, bool forDecryption)
{
    KeptSchedule& kept = s_kept[forDecryption ? 1 : 0];
    if (kept.context && kept.cipher == cipher && std::memcmp(kept.key, key, sizeof kept.key) == 0)
        return kept.context;
    kept.forget();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context || !cipher || EVP_CipherInit_ex(context, cipher, nullptr, key, nullptr, forDecryption ? 0 : 1) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    kept.context = context;
    kept.cipher = cipher;
    std::memcpy(kept.key, key, sizeof kept.key);
    return context;
}

} // namespace

rpAesCipher::rpAesCipher() = default;

rpAesCipher::~rpAesCipher()
{
    freeContext();
}

void rpAesCipher::freeContext()
{
    // The context belongs to the kept schedules.
    m_context = nullptr;
}

bool rpAesCipher::hasMagic() const
{
    return m_input && m_inputLength >= s_magicLength && std::memcmp(m_input, s_magic, s_magicLength) == 0;
}

const char* rpAesCipher::magic(uint* length) const
{
    if (length)
        *length = s_magicLength;
    return s_magic;
}

void rpAesCipher::setKey(const void* key, uint length, bool forDecryption)
{
    freeContext();
    const EVP_CIPHER* cipher = nullptr;
    uint size = 0;
    if (length < 24) {
        m_rounds = 10;
        size = 16;
        cipher = aesEcb(128);
    } else if (length < 32) {
        m_rounds = 12;
        size = 24;
        cipher = aesEcb(192);
    } else {
        m_rounds = 14;
        size = 32;
        cipher = aesEcb(256);
    }
    uchar full[32] = {};
    if (key)
        std::memcpy(full, key, qMin(length, size));

    m_context = keptContext(cipher, full, forDecryption);
    OPENSSL_cleanse(full, sizeof full);
}

void rpAesCipher::cipherBlock(const uchar* in, uchar* out)
{
    int written = 0;
    if (!m_context || EVP_CipherUpdate(m_context, out, &written, in, int(s_blockSize)) != 1 ||
        written != int(s_blockSize))
        std::memset(out, 0, s_blockSize);
}

void rpAesCipher::encryptBlock(const uchar* in, uchar* out)
{
    cipherBlock(in, out);
}

void rpAesCipher::decryptBlock(const uchar* in, uchar* out)
{
    cipherBlock(in, out);
}

bool rpAesCipher::encrypt(const void* key, int keyLength)
{
    if (!m_ready)
        return false;
    if (hasMagic()) {
        clearOutput();
        m_ready = false;
        return true;
    }
    if (!m_input && m_inputLength != 0)
        throw cipherErrorText(5);

    const uint n = m_input ? m_inputLength : 0;
    // The reserve and the envelope's length must fit the 32-bit lengths they are
    // made and summed with; a wrapped n + 50 would reserve a few bytes and then
    // read the whole input.
    if (n > std::numeric_limits<uint>::max() - 50 || !allocateOutput(n + 50)) {
        clearOutput();
        return false;
    }

    const uchar header[5] = {s_markerChecksum, 0, 0, 0, 0};
    writeOutput(s_magic, s_magicLength, -1);
    writeOutput(header, sizeof header, -1);

    setKey(key, uint(qMax(keyLength, 0)), false);
    if (!m_context) {
        clearOutput();
        return false;
    }

    uchar previous[s_blockSize];
    std::memcpy(previous, makeIv(s_blockSize), s_blockSize);
    writeOutput(previous, s_blockSize, -1);

    const uchar* in = reinterpret_cast<const uchar*>(m_input);
    uchar block[s_blockSize];
    const uint whole = n / s_blockSize;
    for (uint b = 0; b < whole; ++b) {
        std::memcpy(block, in + b * s_blockSize, s_blockSize);
        xorBlock(block, previous);
        encryptBlock(block, previous);
        writeOutput(previous, s_blockSize, -1);
    }

    const uint rest = n % s_blockSize;
    const uchar pad = uchar(s_blockSize - rest);
    if (rest)
        std::memcpy(block, in + whole * s_blockSize, rest);
    std::memset(block + rest, pad, pad);
    xorBlock(block, previous);
    encryptBlock(block, previous);
    writeOutput(previous, s_blockSize, -1);
    freeContext();

    uchar checksum[4];
    writeBigEndian32(envelopeChecksum(m_output->constData() + 12, uint(m_output->size() - 12), 0), checksum);
    writeOutput(checksum, sizeof checksum, 8);

    m_ready = false;
    return true;
}

bool rpAesCipher::decrypt(const void* key, int keyLength)
{
    uint length = 0;
    const auto room = [this](uint capacity) -> uchar* {
        if (!allocateOutput(capacity))
            return nullptr;
        m_output->resize(qsizetype(capacity));
        return reinterpret_cast<uchar*>(m_output->data());
    };
    switch (decryptInto(key, keyLength, room, &length)) {
    case Deciphered::NoEnvelope:
        clearOutput();
        return true;
    case Deciphered::Whole:
        m_output->resize(qsizetype(length));
        return true;
    case Deciphered::WrongPadding:
        m_output->resize(qsizetype(length));
        return false;
    case Deciphered::Failed:
        break;
    }
    if (m_ready)
        clearOutput();
    return false;
}

rpAesCipher::Deciphered rpAesCipher::decryptInto(const void* key, int keyLength,
                                                 const std::function<uchar*(uint)>& room, uint* length)
{
    if (!m_ready)
        return Deciphered::Failed;
    if (!hasMagic()) {
        m_ready = false;
        return Deciphered::NoEnvelope;
    }

    // Every check comes before anything is deciphered or the output is touched,
    // so a damaged envelope leaves the container as it was.
    const uint n = m_inputLength;
    const uchar* in = reinterpret_cast<const uchar*>(m_input);
    if (n == s_magicLength)
        throw cipherErrorText(5);
    uint header = 8;
    if (in[7] == s_markerChecksum) {
        header = 12;
        if (n < header)
            throw cipherErrorText(5);
        if (envelopeChecksum(m_input + header, n - header, 0) != readBigEndian32(in + 8))
            throw cipherErrorText(10);
    }
    if (n - header < 2 * s_blockSize)
        throw cipherErrorText(5);

    // Bytes after the last whole block are left alone; the checksum covered them.
    const uint cipherLength = n - header - s_blockSize;
    const uint count = cipherLength / s_blockSize;
    const uint blocksLength = count * s_blockSize;
    uchar* out = room(blocksLength);
    if (!out)
        return Deciphered::Failed;
    setKey(key, uint(qMax(keyLength, 0)), true);
    if (!m_context)
        return Deciphered::Failed;

    // Every block is deciphered in one call (deciphering CBC needs no chaining
    // between the block operations), then each is combined with the block
    // before it, the IV for the first.
    const uchar* iv = in + header;
    const uchar* blocks = iv + s_blockSize;
    int written = 0;
    if (EVP_CipherUpdate(m_context, out, &written, blocks, int(blocksLength)) != 1 || written != int(blocksLength))
        std::memset(out, 0, blocksLength);
    freeContext();
    for (uint b = 0; b < count; ++b)
        xorBlock(out + b * s_blockSize, b == 0 ? iv : blocks + (b - 1) * s_blockSize);

    const uchar* last = out + blocksLength - s_blockSize;
    const uint pad = last[s_blockSize - 1];
    bool padOk = pad >= 1 && pad <= s_blockSize;
    for (uint i = s_blockSize - pad; padOk && i < s_blockSize; ++i)
        padOk = last[i] == pad;
    if (!padOk) {
        *length = blocksLength - s_blockSize;
        return Deciphered::WrongPadding;
    }

    *length = blocksLength - pad;
    m_ready = false;
    return Deciphered::Whole;
}
