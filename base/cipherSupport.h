#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// Adler-32's layout with start value and signed bytes as the stored envelopes
// need them: s1 and s2 are 32-bit sums of the sign-extended bytes, reduced
// mod 65521 after every 5552 bytes. Null data gives 1, no data the start value.
uint envelopeChecksum(const char* data, uint length, uint start);

// Exactly n random bytes: the system generator first, a SHA-1 pool seeded from
// the time and the process id when that fails.
QByteArray randomBytes(uint n);

// A value below n (0 counts as 1) from a lagged XOR table mixed with the time.
uint laggedRandom(ushort n);

// "Vexil <n>: <text>" in one static buffer that the next call overwrites.
const char* cipherErrorText(int number);

uint readBigEndian32(const void* bytes);
void writeBigEndian32(uint value, void* bytes);

// Seams for tests and for other platforms.

// The primary source of randomBytes: fills n bytes and says whether it could.
// Returns the previous source; an empty function restores the system generator.
using RandomSource = std::function<bool(char* data, uint n)>;
RandomSource setPrimaryRandomSource(RandomSource source);

// The clock of laggedRandom in seconds since 1970; an empty function restores
// the system clock.
void setLaggedRandomClock(std::function<qint64()> secondsSinceEpoch);
// Puts the table back to its fixed contents, or to the 250 given words (each
// taken below 65536), and the cursor to 0.
void resetLaggedRandom(const uint* words = nullptr);
// Steps the last call of laggedRandom took; a call never takes more than
// laggedRandomMaxSteps.
int laggedRandomLastSteps();
constexpr int laggedRandomMaxSteps = 250;
