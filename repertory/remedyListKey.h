#pragma once

#include <QString>
#include <QtGlobal>

// The remedy lists of a repertory are enciphered with a 16-byte key taken from
// the characters of author + title: the first at the start index, each further
// one the stride further on. Databases can only be read with the values they
// were written with, so the defaults must never change.
constexpr int defaultRemedyKeyStart = 5;
constexpr int defaultRemedyKeyStride = 7;

struct RemedyKeyParameters
{
    int start = defaultRemedyKeyStart;
    int stride = defaultRemedyKeyStride;
};

// Read from the group "zavuzeduvad" ("remedyKeyStart", "remedyKeyStride");
// an absent or unusable value (no number, start below 0, stride below 1)
// gives the default.
RemedyKeyParameters remedyKeyParameters();

// Builds the key for the text author + title. The first position is not
// reduced (beyond the text it gives 0); every later one is reduced modulo the
// text's length. Characters above U+00FF give 0. An empty text sets only the
// first byte, to 0.
void buildRemedyListKey(const QString& text, const RemedyKeyParameters& parameters, quint8 key[16]);

// Rebuilds key unless it was last built for this author and title (a null and
// an empty text count as equal); the pair is remembered in keyAuthor and
// keyTitle. Returns whether the key was rebuilt.
bool updateRemedyListKey(const QString& author, const QString& title, QString& keyAuthor, QString& keyTitle,
                         const RemedyKeyParameters& parameters, quint8 key[16]);
