#pragma once

#include "rpCipherContainer.h"

#include <functional>

struct evp_cipher_ctx_st;

// AES (128, 192 or 256 by key length) in CBC mode with PKCS#7 padding, wrapped
// in the envelope the repertory database stores:
//
//   0  "TXENV01"   7  marker 0x01   8  checksum, big-endian   12  IV   28  ciphertext
//
// The checksum is envelopeChecksum(start 0) over everything from offset 12.
// Reading also accepts any other marker, which means no checksum field: the IV
// then starts at offset 8.
class rpAesCipher : public rpCipherContainer
{
public:
    rpAesCipher();
    ~rpAesCipher() override;

    // True with an envelope in output(). True with no output when the input is
    // already an envelope. False when not ready or when no output can be made.
    bool encrypt(const void* key, int keyLength) override;
    // True with the plaintext in output() (it may be empty). True with no output
    // when the input is no envelope: it is plain text already. False when not
    // ready, when no output can be made, or when the padding is wrong (wrong
    // key): output() then holds every block but the last and the container
    // stays ready. Throws error 5 for a truncated envelope and error 10 for a
    // checksum mismatch, before deciphering anything.
    bool decrypt(const void* key, int keyLength) override;

    // What decrypt() does, the plaintext written to the caller's buffer in
    // place of output() (which stays untouched): room(capacity) gives a buffer
    // of at least capacity bytes, or nullptr when none can be had; *length
    // receives the plaintext's length (Whole) or every block's but the last
    // (WrongPadding). Throws as decrypt() does; the container's readiness
    // changes as with decrypt().
    enum class Deciphered { Failed, NoEnvelope, Whole, WrongPadding };
    Deciphered decryptInto(const void* key, int keyLength, const std::function<uchar*(uint)>& room, uint* length);
    bool hasMagic() const override;
    const char* magic(uint* length) const override;
    bool isSymmetric() const override { return true; }

    // Below 24 bytes AES-128, below 32 AES-192, else AES-256; a short key is
    // filled with zero bytes, a long one cut.
    void setKey(const void* key, uint length, bool forDecryption);
    void encryptBlock(const uchar* in, uchar* out);
    void decryptBlock(const uchar* in, uchar* out);

    int rounds() const { return m_rounds; }

private:
    void cipherBlock(const uchar* in, uchar* out);
    void freeContext();

    int m_rounds = 0;
    // The key schedule, kept by libcrypto. Borrowed from the last schedule
    // built for this key and direction, which lives until the key changes.
    evp_cipher_ctx_st* m_context = nullptr;
};
