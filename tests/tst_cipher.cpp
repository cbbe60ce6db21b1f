/*
 * Tests a cipher that wraps data in an envelope and checks its bytes against libcrypto's AES-CBC
 * with PKCS#7 padding. The envelope is the 7-byte magic "TXENV01" and a marker byte. For marker
 * 0x01 a 4-byte big-endian checksum follows, taken over every byte from offset 12. Then come a
 * 16-byte IV and the cipher blocks. Other tests cover key-length selection, error texts thrown as
 * const char*, the ready flag and output buffer, the checksum, SHA-1, the random sources and the
 * bounded lagged random generator. Tests that replace a process-wide hook (random source, clock,
 * table) put it back before their checks, so a failed check does not leave the hook in place for
 * later tests.
 */
#include "cipherSupport.h"
#include "rpAesCipher.h"
#include "rpSha1.h"
#include "testSupport.h"

#include <QtTest>

#include <openssl/evp.h>

#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// The 16-byte key used by most tests, which selects AES-128.
const QByteArray key16 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

// Gives a fixed, repeatable pattern of n bytes: byte i is 0x41 + 37*i kept to 8 bits, so n = 2
// gives 0x41 0x66.
QByteArray input(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(0x41 + i * 37));
    return bytes;
}

// Takes the QString's UTF-16 code units as raw bytes in host byte order, two bytes per unit.
QByteArray utf16le(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// AES-CBC with PKCS#7 padding as libcrypto does it, to check our own chaining.
QByteArray referenceCbc(const QByteArray& key, const QByteArray& iv, const QByteArray& plain, bool encrypt,
                        bool padding = true)
{
    // Any key that is neither 32 nor 24 bytes gets AES-128, which reads 16 bytes of key, so
    // callers pass the already cut or zero-filled key.
    const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                                                  : EVP_aes_128_cbc();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const uchar*>(key.constData()),
                      reinterpret_cast<const uchar*>(iv.constData()), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0);
    // Padding adds at most one 16-byte block, so 32 spare bytes always cover what Update and Final
    // write; the result is cut to the bytes actually written.
    QByteArray out(plain.size() + 32, '\0');
    int written = 0, last = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<uchar*>(out.data()), &written,
                     reinterpret_cast<const uchar*>(plain.constData()), int(plain.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<uchar*>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(written + last);
    return out;
}

// Gives an empty array when encrypt returns false or leaves no output, so callers see failure as
// an empty envelope.
QByteArray encryptWith(const QByteArray& plain, const QByteArray& key)
{
    rpAesCipher cipher;
    cipher.setInput(plain.constData(), uint(plain.size()));
    if (!cipher.encrypt(key.constData(), int(key.size())) || !cipher.output())
        return QByteArray();
    return *cipher.output();
}

// An envelope with marker 0x01 and a correct checksum around IV and blocks.
QByteArray envelope(const QByteArray& ivAndBlocks)
{
    // Layout: magic (7 bytes), marker 0x01, four placeholder bytes for the checksum at offsets 8
    // to 11, then IV and blocks from offset 12.
    QByteArray bytes = QByteArray("TXENV01") + char(0x01) + QByteArray(4, '\0') + ivAndBlocks;
    // The checksum covers offset 12 to the end with start value 0. It is written only after the
    // whole array exists, so any later change to the bytes invalidates it.
    writeBigEndian32(envelopeChecksum(bytes.constData() + 12, uint(bytes.size() - 12), 0), bytes.data() + 8);
    return bytes;
}

// Runs decrypt and gives the text of a thrown error, or an empty text.
QString decryptError(rpAesCipher& cipher, const QByteArray& key, bool* result = nullptr)
{
    // *result is set only when decrypt returns normally; after a throw it keeps the caller's
    // value.
    try {
        const bool ok = cipher.decrypt(key.constData(), int(key.size()));
        if (result)
            *result = ok;
    } catch (const char* message) {
        return QString::fromLatin1(message);
    }
    return QString();
}

// Bytes placed right before an inaccessible page: reading one byte past them
// ends the test with a fault.
class GuardedBytes
{
public:
    // Rounds the size up to whole pages plus one spare page, then puts the last page out of reach
    // and copies the bytes so their last byte sits just before it.
    explicit GuardedBytes(const QByteArray& bytes)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Example with 4096-byte pages and 4100 bytes: (1 + 2) * 4096 = 12288 bytes are mapped,
        // the guard page starts at 8192 and the data at 8192 - 4100 = 4092.
        m_size = (size_t(bytes.size()) / page + 2) * page;
        m_base = static_cast<char*>(mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_base + m_size - page, page, PROT_NONE);
        // For an empty array the data pointer lands on the guard page itself, so even a single
        // byte read faults.
        m_data = m_base + m_size - page - bytes.size();
        memcpy(m_data, bytes.constData(), size_t(bytes.size()));
    }
    ~GuardedBytes() { munmap(m_base, m_size); }
    const char* data() const { return m_data; }

private:
    char* m_base = nullptr;
    char* m_data = nullptr;
    size_t m_size = 0;
};

// Makes the primary random source give a fixed pattern for the test's lifetime.
class FixedRandom
{
public:
    explicit FixedRandom(uchar first)
    {
        // Each request is filled with first, first+1, first+2 and so on, and always reports
        // success.
        m_previous = setPrimaryRandomSource([first](char* data, uint n) {
            for (uint i = 0; i < n; ++i)
                data[i] = char(first + i);
            return true;
        });
    }
    // Puts back whatever source was active before, so later tests see the usual randomness again.
    ~FixedRandom() { setPrimaryRandomSource(m_previous); }

private:
    RandomSource m_previous;
};

} // namespace

class tst_cipher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this once before any test slot.
    void initTestCase() { initTestEnvironment(); }

    void envelopeLayout_data()
    {
        QTest::addColumn<int>("plainLength");
        QTest::addColumn<int>("envelopeLength");
        // Sizes are the 28-byte header (magic, marker, checksum, IV) plus the padded blocks.
        // Padding always adds 1 to 16 bytes, so 0 and 15 bytes both take one block (44), while 16
        // bytes needs a second block (60).
        QTest::newRow("empty") << 0 << 44;
        QTest::newRow("15 bytes") << 15 << 44;
        QTest::newRow("16 bytes") << 16 << 60;
        QTest::newRow("31 bytes") << 31 << 60;
        QTest::newRow("32 bytes") << 32 << 76;
    }

    void envelopeLayout()
    {
        QFETCH(int, plainLength);
        QFETCH(int, envelopeLength);
        const QByteArray plain = input(plainLength);

        rpAesCipher cipher;
        QVERIFY(cipher.isSymmetric());
        uint magicLength = 0;
        QCOMPARE(QByteArray(cipher.magic(&magicLength), 7), QByteArray("TXENV01"));
        QCOMPARE(magicLength, 7u);

        cipher.setInput(plain.constData(), uint(plain.size()));
        QVERIFY(cipher.encrypt(key16.constData(), 16));
        QVERIFY(cipher.output());
        const QByteArray env = *cipher.output();
        QCOMPARE(env.size(), envelopeLength);
        QCOMPARE(env.left(7), QByteArray("TXENV01"));
        QCOMPARE(env.at(7), char(0x01));
        // The stored checksum must match a fresh checksum of IV and blocks.
        QCOMPARE(readBigEndian32(env.constData() + 8),
                 envelopeChecksum(env.constData() + 12, uint(env.size() - 12), 0));

        // CBC with PKCS#7 padding from the stored IV, byte for byte as libcrypto makes it.
        const QByteArray iv = env.mid(12, 16);
        QCOMPARE(env.mid(28), referenceCbc(key16, iv, plain, true));
        // An empty plaintext still gives one block; decrypted without unpadding, that block is
        // sixteen bytes of 0x10.
        if (plainLength == 0)
            QCOMPARE(referenceCbc(key16, iv, env.mid(28), false, false), QByteArray(16, char(0x10)));

        rpAesCipher reader;
        reader.setInput(env.constData(), uint(env.size()));
        QVERIFY(reader.decrypt(key16.constData(), 16));
        QVERIFY(reader.output());
        QCOMPARE(*reader.output(), plain);
        // A successful decrypt uses up the input: the cipher is no longer ready until setInput is
        // called again.
        QVERIFY(!reader.isReady());
    }

    void ivComesFromRandomBytes()
    {
        FixedRandom fixed(0xA0);
        const QByteArray env = encryptWith(input(5), key16);
        // Under the same fixed source randomBytes(16) gives the same pattern, so the IV must be
        // exactly the bytes the source gave.
        QCOMPARE(env.mid(12, 16), randomBytes(16));
    }

    void everyEncryptionGetsNewIv()
    {
        const QByteArray plain = utf16le(QStringLiteral("Acon.,Bell.,Nux-v."));
        const QByteArray first = encryptWith(plain, key16);
        const QByteArray second = encryptWith(plain, key16);
        QVERIFY(first != second);
        // A new IV also changes the checksum, since the checksum covers the IV.
        QVERIFY(first.mid(8, 4) != second.mid(8, 4));
        for (const QByteArray& env : {first, second}) {
            rpAesCipher cipher;
            cipher.setInput(env.constData(), uint(env.size()));
            QVERIFY(cipher.decrypt(key16.constData(), 16));
            QCOMPARE(*cipher.output(), plain);
        }
    }

    void keyLengths_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("effectiveKey");
        QTest::addColumn<int>("rounds");
        const QByteArray k32 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        // Longer keys are cut: 32 bytes or more gives AES-256 with 14 rounds, 24 to 31 bytes gives
        // AES-192 with 12, and anything shorter gives AES-128 with 10.
        QTest::newRow("32 bytes: AES-256") << k32 << k32 << 14;
        QTest::newRow("40 bytes: AES-256, first 32") << k32 + "abcdefgh" << k32 << 14;
        QTest::newRow("24 bytes: AES-192") << k32.left(24) << k32.left(24) << 12;
        QTest::newRow("31 bytes: AES-192, first 24") << k32.left(31) << k32.left(24) << 12;
        QTest::newRow("16 bytes: AES-128") << k32.left(16) << k32.left(16) << 10;
        QTest::newRow("20 bytes: AES-128, first 16") << k32.left(20) << k32.left(16) << 10;
        // Keys under 16 bytes are padded with zero bytes: 10 bytes become those 10 plus six zeros.
        QTest::newRow("10 bytes: AES-128, zero-filled") << k32.left(10) << k32.left(10) + QByteArray(6, '\0') << 10;
        // An empty key gives sixteen zero bytes, not a failure.
        QTest::newRow("no key: AES-128, all zero") << QByteArray() << QByteArray(16, '\0') << 10;
    }

    void keyLengths()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, effectiveKey);
        QFETCH(int, rounds);
        const QByteArray plain = input(40);

        rpAesCipher cipher;
        cipher.setInput(plain.constData(), uint(plain.size()));
        QVERIFY(cipher.encrypt(key.constData(), int(key.size())));
        QCOMPARE(cipher.rounds(), rounds);
        const QByteArray env = *cipher.output();
        QCOMPARE(env.mid(28), referenceCbc(effectiveKey, env.mid(12, 16), plain, true));

        rpAesCipher reader;
        reader.setInput(env.constData(), uint(env.size()));
        QVERIFY(reader.decrypt(key.constData(), int(key.size())));
        QCOMPARE(*reader.output(), plain);
    }

    void aesKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipherText");
        const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        QTest::newRow("AES-128 appendix B") << QByteArray::fromHex("2b7e151628aed2a6abf7158809cf4f3c")
                                            << QByteArray::fromHex("3243f6a8885a308d313198a2e0370734")
                                            << QByteArray::fromHex("3925841d02dc09fbdc118597196a0b32");
        QTest::newRow("AES-128 C.1") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f") << plain
                                     << QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("AES-192 C.2") << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617") << plain
                                     << QByteArray::fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("AES-256 C.3") << QByteArray::fromHex(
                                            "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                                     << plain << QByteArray::fromHex("8ea2b7ca516745bfeafc49904b496089");
    }

    void aesKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipherText);
        rpAesCipher cipher;
        uchar out[16];
        // The third argument chooses a decryption schedule; each single block is checked in both
        // directions without chaining.
        cipher.setKey(key.constData(), uint(key.size()), false);
        cipher.encryptBlock(reinterpret_cast<const uchar*>(plain.constData()), out);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 16), cipherText);
        cipher.setKey(key.constData(), uint(key.size()), true);
        cipher.decryptBlock(reinterpret_cast<const uchar*>(cipherText.constData()), out);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 16), plain);
    }

    void checksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<uint>("start");
        QTest::addColumn<uint>("expected");
        // Both halves start from the start value (low 16 bits and high 16 bits). For "abc" from 0:
        // a becomes 97, 195, 294 = 0x126 and b becomes 97, 292, 586 = 0x24A.
        QTest::newRow("abc") << QByteArray("abc") << false << 0u << 0x024A0126u;
        // Bytes are added as signed values: 0xE4 adds 0xFFFFFFE4, and 4294967268 mod 65521 = 197 =
        // 0xC5.
        QTest::newRow("signed byte E4") << QByteArray("\xE4") << false << 0u << 0x00C500C5u;
        // The modulo is not taken after every byte: 97 plus 0xFFFFFFE4 wraps in 32 bits to 69 =
        // 0x45, and b = 97 + 69 = 166 = 0xA6.
        QTest::newRow("61 E4") << QByteArray("\x61\xE4") << false << 0u << 0x00A60045u;
        QTest::newRow("abc from 1 is Adler-32") << QByteArray("abc") << false << 1u << 0x024D0127u;
        // A null pointer gives 1 whatever the start value, while an empty non-null buffer returns
        // the start value unchanged.
        QTest::newRow("null data") << QByteArray() << true << 0x12345678u << 1u;
        QTest::newRow("no data keeps start") << QByteArray("") << false << 0x12345678u << 0x12345678u;
        // 0x80 bytes wrap the 32-bit sums: the result depends on where each
        // 5552-byte chunk ends.
        QTest::newRow("one full chunk") << QByteArray(5552, char(0x80)) << false << 0u << 0x7054283Cu;
        QTest::newRow("chunk boundary 5553") << QByteArray(5553, char(0x80)) << false << 0u << 0x981027BCu;
        QTest::newRow("two chunks and one") << QByteArray(11105, char(0x80)) << false << 0u << 0xF9074FF8u;
    }

    void checksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, isNull);
        QFETCH(uint, start);
        QFETCH(uint, expected);
        QCOMPARE(envelopeChecksum(isNull ? nullptr : data.constData(), uint(data.size()), start), expected);
    }

    void bigEndian()
    {
        char bytes[4];
        writeBigEndian32(0x024A0126u, bytes);
        QCOMPARE(QByteArray(bytes, 4), QByteArray::fromHex("024a0126"));
        QCOMPARE(readBigEndian32("\xE4\x00\x01\xFF"), 0xE40001FFu);
    }

    void errorTexts()
    {
        QCOMPARE(QByteArray(cipherErrorText(5)), QByteArray("Vexil 5: Invalid/corrupted data."));
        QCOMPARE(QByteArray(cipherErrorText(10)), QByteArray("Vexil 10: Checksum error."));
    }

    void damagedEnvelopes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Vexil 5: Invalid/corrupted data.");
        const QString checksum = QStringLiteral("Vexil 10: Checksum error.");
        const QByteArray good = encryptWith(input(20), key16);
        const QByteArray ivAndBlocks = good.mid(12);

        // Input that is no longer than the magic, or that stops inside the marker or checksum, is
        // refused as invalid data.
        QTest::newRow("magic alone") << QByteArray("TXENV01") << invalid;
        for (int extra = 0; extra < 4; ++extra)
            QTest::addRow("marker 01 and %d checksum bytes", extra)
                << QByteArray("TXENV01\x01") + QByteArray(extra, '\0') << invalid;
        // A header with a correct checksum but no IV is still invalid.
        QTest::newRow("checksum of nothing, no IV") << envelope(QByteArray()) << invalid;
        // 31 bytes after the header cannot hold an IV and one block, so the length check fails
        // even though the checksum is right.
        QTest::newRow("checked header, 31 bytes") << envelope(ivAndBlocks.left(31)) << invalid;
        QTest::newRow("marker 00, 31 bytes") << QByteArray("TXENV01") + char(0) + ivAndBlocks.left(31) << invalid;
        QTest::newRow("marker 00, nothing") << QByteArray("TXENV01") + char(0) << invalid;
        // With one byte cut, 47 bytes follow the header, which is not a whole number of blocks.
        // The checksum error still wins, so the checksum is compared before the block count.
        QTest::newRow("truncated block, checksum stale") << good.left(good.size() - 1) << checksum;
        QByteArray wrongSum = good;
        wrongSum[9] = char(wrongSum[9] ^ 0x01);
        // Flipping one bit of the stored checksum alone is enough for a checksum error.
        QTest::newRow("checksum field changed") << wrongSum << checksum;
    }

    void damagedEnvelopes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);

        // A container with output from a previous operation: an error must leave it untouched.
        const QByteArray previous = encryptWith(QByteArray("xyz"), key16);
        // A successful decrypt first leaves "xyz" in the output, so the test can show a failed
        // call does not clear or replace it.
        rpAesCipher cipher;
        cipher.setInput(previous.constData(), uint(previous.size()));
        QVERIFY(cipher.decrypt(key16.constData(), 16));

        // Bytes sit against an inaccessible page, so any read past the stated length ends the
        // test.
        GuardedBytes guarded(bytes);
        cipher.setInput(guarded.data(), uint(bytes.size()));
        QCOMPARE(decryptError(cipher, key16), error);
        QVERIFY(cipher.output());
        QCOMPARE(*cipher.output(), QByteArray("xyz"));
        // After an error the cipher stays ready, unlike after a success.
        QVERIFY(cipher.isReady());
    }

    void everyChangedBitIsCaught()
    {
        const QByteArray good = encryptWith(input(16), key16);
        // Starting at offset 12 flips every bit of IV and blocks: 48 bytes times 8 bits gives 384
        // cases, each caught by the checksum before any output is made.
        for (int byte = 12; byte < good.size(); ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bytes = good;
                bytes[byte] = char(bytes[byte] ^ (1 << bit));
                rpAesCipher cipher;
                cipher.setInput(bytes.constData(), uint(bytes.size()));
                QCOMPARE(decryptError(cipher, key16), QStringLiteral("Vexil 10: Checksum error."));
                QVERIFY(!cipher.output());
            }
        }
    }

    void nullInputWithLength()
    {
        rpAesCipher cipher;
        // A null pointer with a nonzero length is refused by a throw. Output stays null and the
        // cipher stays ready.
        cipher.setInput(nullptr, 5);
        try {
            cipher.encrypt(key16.constData(), 16);
            QFAIL("no error");
        } catch (const char* message) {
            QCOMPARE(QByteArray(message), QByteArray("Vexil 5: Invalid/corrupted data."));
        }
        QVERIFY(!cipher.output());
        QVERIFY(cipher.isReady());

        // Null with length 0 counts as empty input and gives a full 44-byte envelope with one
        // padding block.
        cipher.setInput(nullptr, 0);
        QVERIFY(cipher.encrypt(key16.constData(), 16));
        QCOMPARE(cipher.output()->size(), 44);
    }

    // A length whose envelope cannot be reserved in 32 bits: false before any
    // block is read. Only the first page, which the magic check reads, exists.
    void encryptLengthNearLimit()
    {
        // With header and padding added, this length no longer fits in 32 bits.
        const uint length = std::numeric_limits<uint>::max() - 20;
        void* base = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            QSKIP("no address space for the mapping");
        const auto unmap = qScopeGuard([&] { munmap(base, length); });
        // Only the first page is made readable; the cipher must return false without touching the
        // rest of the mapping.
        QVERIFY(mprotect(base, size_t(sysconf(_SC_PAGESIZE)), PROT_READ) == 0);

        rpAesCipher cipher;
        cipher.setInput(base, length);
        QVERIFY(!cipher.encrypt(key16.constData(), 16));
        QVERIFY(!cipher.output());
        QVERIFY(cipher.isReady());
    }

    void uncheckedMarkers_data()
    {
        QTest::addColumn<char>("marker");
        QTest::newRow("marker 00") << char(0x00);
        QTest::newRow("marker 02") << char(0x02);
        QTest::newRow("marker FF") << char(0xFF);
    }

    void uncheckedMarkers()
    {
        QFETCH(char, marker);
        const QByteArray plain = input(33);
        const QByteArray good = encryptWith(plain, key16);
        // The header is just magic and marker with no checksum field, so the IV starts at offset
        // 8.
        QByteArray bytes = QByteArray("TXENV01") + marker + good.mid(12);

        rpAesCipher cipher;
        cipher.setInput(bytes.constData(), uint(bytes.size()));
        QVERIFY(cipher.decrypt(key16.constData(), 16));
        QCOMPARE(*cipher.output(), plain);

        // No checksum to catch a changed IV: only the first block changes.
        bytes[8] = char(bytes[8] ^ 0x40);
        // In CBC the first plaintext block is its decrypted block XORed with the IV, so flipping
        // bit 0x40 of the IV flips the same bit of the first plaintext byte only.
        QByteArray expected = plain;
        expected[0] = char(expected[0] ^ 0x40);
        cipher.setInput(bytes.constData(), uint(bytes.size()));
        QVERIFY(cipher.decrypt(key16.constData(), 16));
        QCOMPARE(*cipher.output(), expected);
    }

    void passThrough_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isNull");
        QTest::newRow("plain UTF-16 text") << utf16le(QStringLiteral("Acon.,Bell.")) << false;
        QTest::newRow("text of 1 byte") << QByteArray("T") << false;
        // Input shorter than the magic, or not matching it byte for byte (case counts), is passed
        // through: true, no output, and the input counts as used.
        QTest::newRow("magic cut to 6 bytes") << QByteArray("TXENV0") << false;
        QTest::newRow("lower-case magic")
            << QByteArray("txenv01\x01xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("null") << QByteArray() << true;
    }

    void passThrough()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isNull);
        // The guard page proves the magic check reads no further than the given length, even for 1
        // or 6 bytes.
        GuardedBytes guarded(bytes);
        rpAesCipher cipher;
        cipher.setInput(isNull ? nullptr : guarded.data(), uint(bytes.size()));
        QVERIFY(cipher.decrypt(key16.constData(), 16));
        QVERIFY(!cipher.output());
        QVERIFY(!cipher.isReady());
    }

    void envelopeIsNotEncipheredTwice()
    {
        const QByteArray env = encryptWith(input(3), key16);
        rpAesCipher cipher;
        cipher.setInput(env.constData(), uint(env.size()));
        // Input that already starts with the magic is not wrapped again: success with no output,
        // and the input counts as used.
        QVERIFY(cipher.encrypt(key16.constData(), 16));
        QVERIFY(!cipher.output());
        QVERIFY(!cipher.isReady());
    }

    void bytesAfterLastBlock()
    {
        const QByteArray plain = input(20);
        const QByteArray good = encryptWith(plain, key16);
        for (int extra = 1; extra < 16; ++extra) {
            // 1 to 15 trailing bytes that do not make a whole block are ignored once the checksum
            // is rebuilt to include them.
            const QByteArray bytes = envelope(good.mid(12) + QByteArray(extra, char(0xC3)));
            rpAesCipher cipher;
            cipher.setInput(bytes.constData(), uint(bytes.size()));
            QVERIFY(cipher.decrypt(key16.constData(), 16));
            QCOMPARE(*cipher.output(), plain);

            // Appended without a new checksum: they count in the old one.
            const QByteArray stale = good + QByteArray(extra, char(0xC3));
            cipher.setInput(stale.constData(), uint(stale.size()));
            QCOMPARE(decryptError(cipher, key16), QStringLiteral("Vexil 10: Checksum error."));
        }
    }

    void wrongKeyKeepsAllButLastBlock()
    {
        // A fixed IV makes the wrongly decrypted last block, and so the rejected padding, the same
        // on every run.
        FixedRandom fixed(0x10);
        const QByteArray plain = input(40);
        const QByteArray env = encryptWith(plain, key16);
        const QByteArray otherKey = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");

        rpAesCipher cipher;
        cipher.setInput(env.constData(), uint(env.size()));
        bool result = true;
        QCOMPARE(decryptError(cipher, otherKey, &result), QString());
        QVERIFY(!result);
        QVERIFY(cipher.isReady());
        QVERIFY(cipher.output());
        // 40 bytes give three blocks. With the wrong key no error is thrown, decrypt returns false
        // and stays ready, and the first two raw decrypted blocks are kept while the bad last
        // block is dropped.
        const QByteArray expected = referenceCbc(otherKey, env.mid(12, 16), env.mid(28), false, false).left(32);
        QCOMPARE(*cipher.output(), expected);
    }

    // The schedule of the last key is kept between operations: every change of
    // key, key length or direction must still give what a fresh schedule gives.
    void alternatingKeysAndDirections()
    {
        const QByteArray key24 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
        const QByteArray otherKey = QByteArray::fromHex("ffeeddccbbaa99887766554433221100");
        // key16 plus eight zero bytes is a 24-byte AES-192 key that shares its first 16 bytes with
        // key16. The list starts and ends with key16.
        const QList<QByteArray> keys = {key16, otherKey, key16, key24, key16 + QByteArray(8, '\0'), key16};
        const QByteArray plain = input(70);
        // Each pass encrypts and then decrypts with the same key, so the direction changes at
        // every step; the second pass begins with the key that ended the first.
        for (int round = 0; round < 2; ++round) {
            for (const QByteArray& key : keys) {
                const QByteArray env = encryptWith(plain, key);
                QCOMPARE(referenceCbc(key, env.mid(12, 16), env.mid(28), false), plain);
                rpAesCipher cipher;
                cipher.setInput(env.constData(), uint(env.size()));
                QVERIFY(cipher.decrypt(key.constData(), int(key.size())));
                QCOMPARE(*cipher.output(), plain);
            }
        }
    }

    void padding_data()
    {
        QTest::addColumn<QByteArray>("lastBlock");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("output");
        const QByteArray first = input(16);
        const QByteArray head = QByteArray("0123456789ABCDEF").left(12);
        // A last byte of 0 is not valid padding; a failed unpad keeps only the first block.
        QTest::newRow("pad 0") << head + QByteArray("\x01\x02\x03", 3) + char(0) << false << first;
        // A pad count above 16 (here 17, and 0xFF below) is refused.
        QTest::newRow("pad 17") << QByteArray(16, char(17)) << false << first;
        QTest::newRow("pad FF") << QByteArray(16, char(0xFF)) << false << first;
        // Only the last three bytes must be 0x03; the 0x02 before them is data and is kept.
        QTest::newRow("pad 3 after a byte 02")
            << head + QByteArray("\x02\x03\x03\x03", 4) << true << first + head + char(0x02);
        // The last byte says 3, but one of the last three bytes is 0x04, so the padding is
        // refused.
        QTest::newRow("pad 3 wrong") << head + char(0x03) + QByteArray("\x04\x03\x03", 3) << false << first;
        QTest::newRow("pad 4, first pad byte differs") << head + QByteArray("\x05\x04\x04\x04", 4) << false << first;
        QTest::newRow("pad 16") << QByteArray(16, char(16)) << true << first;
        QTest::newRow("pad 1") << QByteArray("0123456789ABCDE") + char(1) << true
                               << first + QByteArray("0123456789ABCDE");
    }

    void padding()
    {
        QFETCH(QByteArray, lastBlock);
        QFETCH(bool, result);
        QFETCH(QByteArray, output);
        const QByteArray iv = QByteArray::fromHex("f0e0d0c0b0a090807060504030201000");
        const QByteArray blocks = referenceCbc(key16, iv, input(16) + lastBlock, true, false);
        const QByteArray bytes = envelope(iv + blocks);

        rpAesCipher cipher;
        cipher.setInput(bytes.constData(), uint(bytes.size()));
        // Starts as the opposite of the expected result, so the comparison only passes if decrypt
        // really set it.
        bool ok = !result;
        QCOMPARE(decryptError(cipher, key16, &ok), QString());
        QCOMPARE(ok, result);
        QCOMPARE(*cipher.output(), output);
        // The cipher stays ready after a padding failure and is no longer ready after a success.
        QCOMPARE(cipher.isReady(), !result);
    }

    void readyFlag()
    {
        const QByteArray plain = input(8);
        rpAesCipher cipher;
        QVERIFY(cipher.isReady());
        cipher.setInput(plain.constData(), uint(plain.size()));
        QVERIFY(cipher.encrypt(key16.constData(), 16));
        const QByteArray env = *cipher.output();
        QVERIFY(!cipher.isReady());
        // Once the input is used, both operations return false and leave the earlier output as it
        // was.
        QVERIFY(!cipher.encrypt(key16.constData(), 16));
        QVERIFY(!cipher.decrypt(key16.constData(), 16));
        QCOMPARE(*cipher.output(), env);

        // setInput makes the cipher ready again.
        cipher.setInput(env.constData(), uint(env.size()));
        QVERIFY(cipher.isReady());
        QVERIFY(cipher.decrypt(key16.constData(), 16));
        QCOMPARE(*cipher.output(), plain);
    }

    void outputBuffer()
    {
        rpAesCipher cipher;
        // Writing fails while no output buffer has been allocated.
        QVERIFY(!cipher.writeOutput("ab", 2, -1));
        QVERIFY(cipher.allocateOutput(10));
        QVERIFY(cipher.output()->isEmpty());
        QVERIFY(cipher.output()->capacity() >= 10);
        QVERIFY(cipher.writeOutput("abcd", 4, -1));
        // Offset 2 overwrites in place: "abcd" becomes "abXY".
        QVERIFY(cipher.writeOutput("XY", 2, 2));
        // Offset 3 plus 2 bytes would run past the current size of 4, so it is refused; any
        // negative offset other than -1 (append) is refused too.
        QVERIFY(!cipher.writeOutput("XY", 2, 3));
        QVERIFY(!cipher.writeOutput("X", 1, -2));
        QCOMPARE(*cipher.output(), QByteArray("abXY"));
        // Clearing drops the buffer itself, so output() returns null again.
        cipher.clearOutput();
        QVERIFY(!cipher.output());
        QCOMPARE(QByteArray(cipher.makeIv(16), 16).size(), 16);
    }

    void sha1KnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray::fromHex("a9993e364706816aba3e25717850c26c9cd0d89d");
        QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                    << QByteArray::fromHex("84983e441c3bd26ebaae4aa1f95129e5e54670f1");
        QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                     << QByteArray::fromHex("34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    }

    void sha1KnownAnswers()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, digest);
        uchar out[20];
        sha1(data.constData(), uint(data.size()), out);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 20), digest);

        // Fed in uneven pieces; asked twice.
        rpSha1 hash;
        // Fed in 7-byte pieces; for a million bytes that is 142857 full pieces and a last piece of
        // 1 byte.
        for (int at = 0; at < data.size(); at += 7)
            hash.update(data.constData() + at, uint(qMin<qsizetype>(7, data.size() - at)));
        const QByteArray first(reinterpret_cast<const char*>(hash.digest()), 20);
        QCOMPARE(first, digest);
        // Asking for the digest a second time must give the same value.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(hash.digest()), 20), digest);
    }

    void sha1NullData()
    {
        uchar out[20];
        // The 0x5A fill shows that a null pointer with a nonzero length writes nothing to the
        // output.
        memset(out, 0x5A, sizeof out);
        sha1(nullptr, 10, out);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 20), QByteArray(20, char(0x5A)));
    }

    void randomBytesCount_data()
    {
        QTest::addColumn<uint>("n");
        for (uint n : {0u, 1u, 16u, 19u, 20u, 21u, 40u, 101u})
            QTest::addRow("%u bytes", n) << n;
    }

    void randomBytesCount()
    {
        QFETCH(uint, n);
        QCOMPARE(uint(randomBytes(n).size()), n);

        int asked = 0;
        // Replaces the primary source with one that always fails and counts how often it is asked.
        const RandomSource previous = setPrimaryRandomSource([&asked](char*, uint) {
            ++asked;
            return false;
        });
        const QByteArray fallback = randomBytes(n);
        // Restored before the checks so a failure cannot leave the failing source installed.
        setPrimaryRandomSource(previous);
        QCOMPARE(uint(fallback.size()), n);
        // For n above zero the primary source is tried once before the fallback; for zero bytes it
        // is not asked at all.
        QCOMPARE(asked, n ? 1 : 0);
    }

    void fallbackVaries()
    {
        // With the primary source failing, 20 draws of 16 bytes from the fallback must not all be
        // equal.
        const RandomSource previous = setPrimaryRandomSource([](char*, uint) { return false; });
        QSet<QByteArray> seen;
        for (int i = 0; i < 20; ++i)
            seen.insert(randomBytes(16));
        setPrimaryRandomSource(previous);
        QVERIFY(seen.size() > 1);
    }

    void laggedRandomBounds_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("below");
        // A bound of 0 is treated as 1, so every value is 0.
        QTest::newRow("0 counts as 1") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("5") << 5 << 5;
        QTest::newRow("1000") << 1000 << 1000;
        QTest::newRow("65535") << 65535 << 65535;
    }

    void laggedRandomBounds()
    {
        QFETCH(int, bound);
        QFETCH(int, below);
        QSet<uint> values;
        for (int i = 0; i < 5000; ++i) {
            const uint value = laggedRandom(ushort(bound));
            QVERIFY(value < uint(below));
            // Each call reports how many steps it took, from 1 up to laggedRandomMaxSteps.
            QVERIFY(laggedRandomLastSteps() >= 1 && laggedRandomLastSteps() <= laggedRandomMaxSteps);
            values.insert(value);
        }
        // 5000 draws below 5 must reach each of the five values.
        if (bound == 5)
            QCOMPARE(values.size(), 5);
    }

    // A table fallen to zero mixed with a time term whose low bits are all ones
    // gives only rejected values: the call must still end.
    void laggedRandomEndsOnRejectedValues_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("bound 1") << 1 << qint64(0xFFFF);
        QTest::newRow("bound 5") << 5 << qint64(2 * 0xFFFF);
    }

    void laggedRandomEndsOnRejectedValues()
    {
        QFETCH(int, bound);
        QFETCH(qint64, seconds);
        // A table of 250 zero entries stands in for one that has fallen to zero.
        const uint zeros[250] = {};
        resetLaggedRandom(zeros);
        setLaggedRandomClock([seconds] { return seconds; });
        const uint value = laggedRandom(ushort(bound));
        const int steps = laggedRandomLastSteps();
        // Value and step count were read before clock and table are reset, and the checks come
        // after, so a failure never leaves the zero table or fixed clock in place.
        setLaggedRandomClock({});
        resetLaggedRandom();
        QVERIFY(value < uint(bound));
        QCOMPARE(steps, laggedRandomMaxSteps);
    }
};

// QtTest runs the private slots in order of declaration, after initTestCase.
QTEST_MAIN(tst_cipher)
#include "tst_cipher.moc"
