/*
 * Support routines for the cipher code: an Adler-style checksum, random bytes, a lagged-XOR
 * generator of small numbers, big-endian word access and error texts. Random bytes come from a
 * replaceable primary source, by default Qt's system generator. Only when that source reports
 * failure are they derived by repeated SHA-1 over a seed, with the lagged generator choosing how
 * often to rehash. The lagged generator keeps its table, cursor and last step count in file-level
 * state, filled lazily from the fixed table on first use. Tests can supply that state through
 * resetLaggedRandom and setLaggedRandomClock.
 */
#include "cipherSupport.h"
#include "rpSha1.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Shared by every cipherErrorText call; each call overwrites the text the previous one returned.
char s_errorText[64];

// Fixed start of the lagged table: every bit position is set in some word, so
// no bit of the XOR sequence stays zero for ever.
const uint s_lagInitial[250] = {
    0x9F52, 0x53CA, 0x371E, 0x49C3, 0x66D4, 0x4452, 0x6DA7, 0x3D06, 0x9B0D, 0xC9DB, 0xCC3A, 0x80F5, 0x9728, 0x562E,
    0x84CF, 0x7E47, 0x4D5E, 0xD810, 0xAB9A, 0x3B43, 0xE862, 0xEBBC, 0xF136, 0xFD0D, 0x1DD7, 0x233B, 0xCB59, 0x831E,
    0x385C, 0x7F53, 0x2993, 0xDC78, 0x97B3, 0x64ED, 0x38EF, 0x1FAE, 0xEE55, 0x492F, 0xB687, 0xDB30, 0xF1FB, 0x6D28,
    0x4628, 0x9417, 0xD675, 0x0EFC, 0xCF60, 0x9022, 0xA31F, 0x86D6, 0x1B7C, 0x0217, 0xF8F0, 0xE09D, 0x03B7, 0x397F,
    0x2AE2, 0x77D2, 0xD91C, 0xB6EA, 0x0D5C, 0x3499, 0x4210, 0x96B1, 0x9A0D, 0x8437, 0x148F, 0xF2C2, 0x60EE, 0xCCF4,
    0xA19D, 0xB949, 0x00A7, 0xF24B, 0xC26E, 0x8F66, 0xAC3C, 0x1FEE, 0xB22F, 0xCBC0, 0x9B35, 0x60BF, 0x05F6, 0x44B5,
    0xAB59, 0x69A6, 0x8EA8, 0x426A, 0x4F5F, 0xCD49, 0xF12E, 0xB266, 0x53C5, 0x9E59, 0xA2E1, 0x86F6, 0x54CC, 0xEC64,
    0xE535, 0x9C66, 0x8BB1, 0xC0B7, 0x2732, 0x19D1, 0x07A9, 0xFCDE, 0x24DD, 0xACFD, 0x6DF8, 0x14A8, 0x285B, 0x8CA9,
    0xD7D2, 0x4F13, 0x020D, 0x28A6, 0x0A6F, 0xF000, 0xB74D, 0x816A, 0x77E1, 0x897C, 0x6612, 0x15D4, 0xD32C, 0x09C6,
    0x41BD, 0xF5EB, 0x93BF, 0xE1BB, 0x71E7, 0x6139, 0xB661, 0x41F2, 0x7DF8, 0xD4E1, 0xEAB0, 0x7532, 0x6C1D, 0xB5BC,
    0x90F6, 0x015B, 0x20BD, 0x8D5B, 0xA79E, 0x78B4, 0xDAEC, 0x71AE, 0xC763, 0xE25C, 0x6F11, 0xF08A, 0x86D0, 0xB37B,
    0xE58D, 0xB626, 0x5BDC, 0xCEEB, 0x9CFC, 0xDCA4, 0xBCEF, 0x2C23, 0xFB50, 0xB7A6, 0x7E59, 0x574B, 0xB798, 0xC3B8,
    0x439B, 0x9A5A, 0x9047, 0xD3CB, 0x1035, 0xF287, 0x61FA, 0x36AE, 0xF089, 0xEE51, 0x24EA, 0xCFC5, 0x9671, 0x84D5,
    0x49CB, 0x7B68, 0x4673, 0xB282, 0xF62E, 0xFB95, 0xC6F4, 0xF593, 0x64FA, 0x9D74, 0x817F, 0xF15B, 0x0E41, 0xE19C,
    0xB64F, 0x6FAD, 0x5CF3, 0x97D0, 0xF0F3, 0x5A16, 0x0FA6, 0xD9C7, 0xE76C, 0xADDA, 0x8F19, 0xAAC7, 0x713C, 0x1390,
    0x41A2, 0x14EF, 0x56C8, 0x0098, 0x2BA3, 0x5A73, 0xBD12, 0xD325, 0xBC96, 0x6B73, 0xECB7, 0x3507, 0x5B90, 0xB40B,
    0xB46F, 0xE599, 0xA50C, 0x9192, 0x93AA, 0x802A, 0x1DE0, 0x145D, 0x7B26, 0xE537, 0x39C2, 0xD72C, 0xA616, 0x54DF,
    0x45BC, 0x71CA, 0x0547, 0xA2DC, 0x9FE0, 0xA7DA, 0xFD3C, 0xE4C4, 0x727F, 0xBC00, 0x8DEF, 0x5C22,
};

uint s_lagTable[250] = {};
int s_lagCursor = 0;
int s_lagLastSteps = 0;
bool s_lagTableSet = false;
std::function<qint64()> s_lagClock;

RandomSource s_primaryRandom;

bool systemRandom(char* data, uint n)
{
    // Draws whole 32-bit words and copies only n bytes: for n = 5, two words (8 bytes) are drawn
    // and 3 bytes are dropped.
    std::vector<quint32> words((size_t(n) + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    std::memcpy(data, words.data(), n);
    return true;
}

void writeLittleEndian32(quint32 value, uchar* bytes)
{
    bytes[0] = uchar(value);
    bytes[1] = uchar(value >> 8);
    bytes[2] = uchar(value >> 16);
    bytes[3] = uchar(value >> 24);
}

void ensureLagTable()
{
    // Lazy fill: the first laggedRandom call without an earlier resetLaggedRandom starts from the
    // fixed table.
    if (!s_lagTableSet)
        resetLaggedRandom();
}

} // namespace

uint envelopeChecksum(const char* data, uint length, uint start)
{
    // Null data gives 1 whatever the start; an empty buffer returns the start unchanged, so
    // running sums can be chained.
    if (!data)
        return 1;
    if (length == 0)
        return start;
    // Low half is the byte sum, high half the sum of sums, as in Adler-32: for "a" (97) from start
    // 1, s1 = 98 and s2 = 98, giving 0x00620062.
    quint32 s1 = start & 0xFFFFu;
    quint32 s2 = start >> 16;
    const signed char* p = reinterpret_cast<const signed char*>(data);
    while (length > 0) {
        // Sums are reduced modulo 65521 after each block of at most 5552 bytes, the same block
        // length Adler-32 uses.
        uint chunk = qMin(length, 5552u);
        length -= chunk;
        // The stored envelopes were summed over signed bytes with 32-bit wrap-around.
        while (chunk--) {
            s1 += quint32(qint32(*p++));
            s2 += s1;
        }
        s1 %= 65521u;
        s2 %= 65521u;
    }
    return (s2 << 16) | s1;
}

QByteArray randomBytes(uint n)
{
    QByteArray result;
    result.reserve(qsizetype(n));
    if (n == 0)
        return result;

    QByteArray primary(qsizetype(n), Qt::Uninitialized);
    // The fallback below runs only when an installed primary source returns false; the default
    // system source always reports success.
    const bool filled = s_primaryRandom ? s_primaryRandom(primary.data(), n) : systemRandom(primary.data(), n);
    if (filled)
        return primary;

    const QTime now = QDateTime::currentDateTimeUtc().time();
    const quint32 timeWord = quint32(now.minute()) | quint32(now.second()) | quint32(now.msec());
    const quint32 processId = quint32(QCoreApplication::applicationPid());
    std::srand(processId);
    const quint32 drawn = quint32(std::rand());

    uchar seed[12];
    writeLittleEndian32(timeWord, seed);
    writeLittleEndian32(processId, seed + 4);
    writeLittleEndian32(drawn, seed + 8);
    uchar pool[20];
    sha1(seed, sizeof seed, pool);

    // Each 20-byte block rehashes the pool 1 to 4 times (a draw of 0 counts as 1), and the last
    // block is cut short: n = 45 takes 20, 20 and 5 bytes.
    while (uint(result.size()) < n) {
        uint k = laggedRandom(5);
        if (k == 0)
            k = 1;
        while (k--)
            sha1(pool, sizeof pool, pool);
        const uint missing = n - uint(result.size());
        result.append(reinterpret_cast<const char*>(pool), qsizetype(qMin(20u, missing)));
    }
    return result;
}

uint laggedRandom(ushort n)
{
    ensureLagTable();
    // n = 0 is treated as 1, so the result is then always 0.
    const uint bound = n == 0 ? 1 : n;
    // Values at or above the largest multiple of bound within 16 bits are redrawn so every
    // remainder is equally likely: for n = 5 the bound is 65535 and only 65535 is redrawn.
    const uint rejection = (65535u / bound) * bound;
    const qint64 seconds = s_lagClock ? s_lagClock() : QDateTime::currentSecsSinceEpoch();
    // The time term changes every max(n,2)/2 seconds: every 2 seconds for n = 5, every second for
    // n = 1 or 2.
    const quint32 timeTerm = quint32(quint64(seconds) / (qMax(bound, 2u) / 2));

    // The words and the mixed value stay within 16 bits, so most values lie below
    // the rejection bound; the step limit ends the call even from a table that
    // has fallen to a state whose values are all rejected.
    uint value = 0;
    int steps = 0;
    do {
        const int i = s_lagCursor;
        // Index i is XORed with the word 103 places ahead, wrapping at 250.
        const int lagged = i >= 147 ? i - 147 : i + 103;
        s_lagTable[i] ^= s_lagTable[lagged];
        value = (s_lagTable[i] ^ timeTerm) & 0xFFFFu;
        s_lagCursor = i == 249 ? 0 : i + 1;
        ++steps;
    } while (value >= rejection && steps < laggedRandomMaxSteps);
    s_lagLastSteps = steps;
    // If the step limit ended the loop, the last rejected value is still reduced and returned.
    return value % bound;
}

const char* cipherErrorText(int number)
{
    const char* text = "Unknown error.";
    // Only numbers 5 and 10 have their own text; any other gives "Unknown error.", so 10 yields
    // "Vexil 10: Checksum error.".
    switch (number) {
    case 5:
        text = "Invalid/corrupted data.";
        break;
    case 10:
        text = "Checksum error.";
        break;
    }
    std::snprintf(s_errorText, sizeof s_errorText, "Vexil %d: %s", number, text);
    return s_errorText;
}

uint readBigEndian32(const void* bytes)
{
    const uchar* b = static_cast<const uchar*>(bytes);
    // Bytes 01 02 03 04 read as 0x01020304; writeBigEndian32 is its exact inverse.
    return (uint(b[0]) << 24) | (uint(b[1]) << 16) | (uint(b[2]) << 8) | uint(b[3]);
}

void writeBigEndian32(uint value, void* bytes)
{
    uchar* b = static_cast<uchar*>(bytes);
    b[0] = uchar(value >> 24);
    b[1] = uchar(value >> 16);
    b[2] = uchar(value >> 8);
    b[3] = uchar(value);
}

RandomSource setPrimaryRandomSource(RandomSource source)
{
    // Returns the previous source so a caller can put it back afterwards.
    RandomSource previous = std::move(s_primaryRandom);
    s_primaryRandom = std::move(source);
    return previous;
}

void setLaggedRandomClock(std::function<qint64()> secondsSinceEpoch)
{
    s_lagClock = std::move(secondsSinceEpoch);
}

void resetLaggedRandom(const uint* words)
{
    const uint* from = words ? words : s_lagInitial;
    // Each word is masked to 16 bits, which laggedRandom's rejection bound relies on; the cursor
    // restarts at 0, so the same words give the same sequence for the same clock.
    for (int i = 0; i < 250; ++i)
        s_lagTable[i] = from[i] & 0xFFFFu;
    s_lagCursor = 0;
    s_lagTableSet = true;
}

int laggedRandomLastSteps()
{
    // The step count of the latest laggedRandom call, 1 when its first value was accepted.
    return s_lagLastSteps;
}
