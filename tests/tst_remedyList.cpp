/*
 * Exercises the key that protects stored remedy lists, and the envelope that wraps them. keyOf
 * runs buildRemedyListKey over a 16-byte buffer that starts filled with 0x55, so any byte the
 * builder leaves alone keeps that value. bytes() gives the raw pointer that encryptRemedyList and
 * decryptRemedyList expect. The cases cover the key positions, the author/title cache in
 * updateRemedyListKey, start and stride read from QSettings with defaults, envelope round trips,
 * values stored without an envelope, damaged envelopes, a wrong key, and text whose bytes already
 * look like an envelope.
 */
#include "remedyListKey.h"
#include "remedyListText.h"
#include "testSupport.h"

#include <QSettings>
#include <QTest>

namespace
{
using Key = QByteArray;

// The key is taken by value and filled in place through data(), so the caller's prefill survives
// wherever the builder writes nothing. Each test can then compare all 16 bytes against an exact
// expectation.
Key keyOf(const QString& text, RemedyKeyParameters parameters, Key key = Key(16, '\x55'))
{
    buildRemedyListKey(text, parameters, reinterpret_cast<quint8*>(key.data()));
    return key;
}

// Gives a read-only byte view of the key without copying it. The view stays valid only as long as
// the QByteArray it came from.
const quint8* bytes(const Key& key)
{
    return reinterpret_cast<const quint8*>(key.constData());
}
} // namespace

class tst_remedyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stride");
        QTest::addColumn<QByteArray>("expected");
        // Worked example for "ABCDEFGH", start 2, stride 3: the positions run 2, 5, 8→0, 3, 6,
        // 9→1, 4, 7, 10→2 and so on. That gives C F A D G B E H, and the pattern repeats to fill
        // 16 bytes.
        QTest::newRow("positions wrap modulo the length") << "ABCDEFGH" << 2 << 3 << QByteArray("CFADGBEHCFADGBEH");
        // The first position is taken as it is: beyond the text it gives 0.
        QTest::newRow("text no longer than the start index") << "ABC" << 3 << 2 << QByteArray("\0CBACBACBACBACBA", 16);
        // Start 5 lies beyond "AB", so byte 0 is 0. The next position is 5+3=8, reduced modulo 2
        // to 0 (A), then 0+3=3, reduced to 1 (B), and so the bytes alternate from there.
        QTest::newRow("start index beyond, then reduced") << "AB" << 5 << 3 << QByteArray("\0ABABABABABABABA", 16);
        // A character that does not fit in one byte contributes 0, so with stride 1 the bytes
        // alternate between 'A' and 0.
        QTest::newRow("character above U+00FF gives 0")
            << QString("A") + QChar(0x20AC) << 0 << 1 << QByteArray("A\0A\0A\0A\0A\0A\0A\0A\0", 16);
        // U+00E4 still fits in one byte, so its code is taken as the byte value in all 16
        // positions.
        QTest::newRow("U+00E4 gives 0xE4") << QString(QChar(0xE4)) << 0 << 1 << QByteArray(16, '\xE4');
    }

    void key()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, stride);
        QFETCH(QByteArray, expected);
        // The braces build RemedyKeyParameters from start and stride in declaration order. The
        // whole 16-byte key is compared, not only its written prefix.
        QCOMPARE(keyOf(text, {start, stride}), expected);
    }

    void emptyTextSetsOnlyTheFirstByte()
    {
        // With empty text and default parameters, only byte 0 is written (as 0). The other fifteen
        // letters of the prefill must come back untouched.
        QCOMPARE(keyOf(QString(), {}, Key("ABCDEFGHIJKLMNOP")), Key("\0BCDEFGHIJKLMNOP", 16));
    }

    // updateRemedyListKey keeps lastAuthor and lastTitle as a cache. It returns true only when it
    // rebuilt the key, and the key it builds equals keyOf of author followed by title.
    void pairCache()
    {
        const RemedyKeyParameters parameters{1, 3};
        Key key(16, '\0');
        auto* k = reinterpret_cast<quint8*>(key.data());
        // Both start as null strings. This is the cache state carried from call to call.
        QString lastAuthor, lastTitle;

        // The null pair at start matches an empty author and title: the key stays all zero.
        QVERIFY(!updateRemedyListKey(QString(""), QString(""), lastAuthor, lastTitle, parameters, k));
        QCOMPARE(key, Key(16, '\0'));

        // A new pair triggers a rebuild. The key then matches keyOf("ABC"), which shows that the
        // concatenation is what gets keyed.
        QVERIFY(updateRemedyListKey("AB", "C", lastAuthor, lastTitle, parameters, k));
        const Key first = key;
        QCOMPARE(first, keyOf("ABC", parameters));
        // The identical pair returns false and leaves the key as it is.
        QVERIFY(!updateRemedyListKey("AB", "C", lastAuthor, lastTitle, parameters, k));

        // Same concatenation, another pair: rebuilt all the same, to the same key.
        QVERIFY(updateRemedyListKey("A", "BC", lastAuthor, lastTitle, parameters, k));
        QCOMPARE(key, first);

        // Back to an empty pair: only the first byte changes.
        QVERIFY(updateRemedyListKey(QString(), QString(), lastAuthor, lastTitle, parameters, k));
        // Expected result: the previous key with only byte 0 cleared, as an empty text writes
        // nothing else.
        Key expected = first;
        expected[0] = 0;
        QCOMPARE(key, expected);
    }

    // Invalid values fall back to the defaults, and a value of 0 for start is accepted. The
    // out-of-range row sets start -1 and stride 0 together, and both fall back.
    void parametersFromSettings_data()
    {
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QVariant>("stride");
        QTest::addColumn<int>("expectedStart");
        QTest::addColumn<int>("expectedStride");
        QTest::newRow("absent") << QVariant() << QVariant() << defaultRemedyKeyStart << defaultRemedyKeyStride;
        QTest::newRow("set") << QVariant(0) << QVariant(11) << 0 << 11;
        QTest::newRow("no numbers") << QVariant("x") << QVariant("") << defaultRemedyKeyStart << defaultRemedyKeyStride;
        QTest::newRow("out of range") << QVariant(-1) << QVariant(0) << defaultRemedyKeyStart << defaultRemedyKeyStride;
    }

    void parametersFromSettings()
    {
        QFETCH(QVariant, start);
        QFETCH(QVariant, stride);
        QFETCH(int, expectedStart);
        QFETCH(int, expectedStride);
        // Clears the stored settings, so a value left by an earlier row cannot leak into this one.
        resetTestSettings();
        {
            QSettings settings;
            if (start.isValid())
                settings.setValue("zavuzeduvad/remedyKeyStart", start);
            if (stride.isValid())
                settings.setValue("zavuzeduvad/remedyKeyStride", stride);
        }
        const RemedyKeyParameters parameters = remedyKeyParameters();
        QCOMPARE(parameters.start, expectedStart);
        QCOMPARE(parameters.stride, expectedStride);
    }

    // Two blocks exactly: 16 characters are 32 bytes in UTF-16, which is two 16-byte blocks.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString("");
        QTest::newRow("latin") << QString("Acon. (3),Bell. (2),Älter (1)");
        QTest::newRow("above U+00FF") << QString("Ωμέγα (2),€ (1),") + QChar(0xD83D) + QChar(0xDE00);
        QTest::newRow("two blocks exactly") << QString("0123456789abcdef");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        // A key built from a text with a character above U+00FF, using default parameters.
        const Key key = keyOf("Kent" + QString(QChar(0x3A9)) + "Repertorium", {});
        const QByteArray stored = encryptRemedyList(text, bytes(key));
        QVERIFY(stored.startsWith("TXENV01"));
        // Size rule: 44 bytes plus 16 for each whole 16-byte block of UTF-16 text. For example,
        // the 29-character latin row is 58 bytes, 58/16 gives 3 blocks, so 44+48=92. The empty row
        // gives 44, and 16 characters give 76.
        QCOMPARE(stored.size(), 44 + 16 * (text.size() * 2 / 16));
        QCOMPARE(decryptRemedyList(stored, bytes(key)), text);
    }

    void storedWithoutEnvelope_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("expected");
        // Without the envelope prefix, the stored bytes are read as UTF-16LE and the key plays no
        // part. An odd last byte is ignored, so a single byte gives empty text.
        QTest::newRow("plain UTF-16LE") << remedyListBytes("Acon. (3)") << QString("Acon. (3)");
        QTest::newRow("odd last byte dropped") << remedyListBytes("Bell. (2)") + 'x' << QString("Bell. (2)");
        QTest::newRow("one byte") << QByteArray("x") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void storedWithoutEnvelope()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        // Any key works here, because none of these values carries an envelope.
        QCOMPARE(decryptRemedyList(stored, bytes(Key(16, 'k'))), expected);
    }

    void damagedEnvelopeGivesEmptyText_data()
    {
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<int>("flipAt");
        // flipAt and cutTo select the damage: -1 disables that kind. Byte 30 is flipped, the value
        // is cut to 40 bytes, or it is cut to the 7 bytes of the envelope marker.
        QTest::newRow("checksum mismatch") << -1 << 30;
        QTest::newRow("truncated") << 40 << -1;
        QTest::newRow("magic alone") << 7 << -1;
    }

    void damagedEnvelopeGivesEmptyText()
    {
        QFETCH(int, cutTo);
        QFETCH(int, flipAt);
        const Key key = keyOf("AuthorTitle", {});
        QByteArray stored = encryptRemedyList("Acon. (3),Bell. (2)", bytes(key));
        if (cutTo >= 0)
            stored.truncate(cutTo);
        if (flipAt >= 0)
            stored[flipAt] = char(stored[flipAt] ^ 0x01);
        // Any damage gives an empty string, not partial text.
        QCOMPARE(decryptRemedyList(stored, bytes(key)), QString());
        // The next value reads normally.
        QCOMPARE(decryptRemedyList(encryptRemedyList("Nux-v. (1)", bytes(key)), bytes(key)), QString("Nux-v. (1)"));
    }

    // The text is 40 characters, which is 80 bytes of UTF-16.
    void otherKeyGivesAllBlocksButTheLast()
    {
        const QString text = QString(40, QChar('a'));
        const Key key = keyOf("Author"
                              "Title",
                              {});
        const Key other = keyOf("Other"
                                "Title",
                                {});
        bool partialSeen = false;
        // The pad byte is random under a wrong key; about one envelope in 256 passes the check.
        for (int attempt = 0; attempt < 8 && !partialSeen; ++attempt) {
            const QString read = decryptRemedyList(encryptRemedyList(text, bytes(key)), bytes(other));
            // A wrong key must never give back the original text.
            QVERIFY(read != text);
            partialSeen = read.size() == 40; // 80 bytes: five whole blocks, the padding block dropped
        }
        QVERIFY(partialSeen);
    }

    // Encrypting such text returns its plain bytes as they are, with no envelope added around
    // them.
    void textAlreadyAnEnvelopeIsKept()
    {
        // UTF-16LE of these characters is "TXENV01" followed by a marker byte.
        const QString text = QString(QChar(0x5854)) + QChar(0x4E45) + QChar(0x3056) + QChar(0x0131);
        const Key key = keyOf("AT", {});
        QCOMPARE(encryptRemedyList(text, bytes(key)), remedyListBytes(text));
    }
};

// QTEST_MAIN supplies main() and runs every private slot in order. The .moc include is needed
// because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_remedyList)
#include "tst_remedyList.moc"
