/*
 * Qt Test cases for the date editor and the free function parseDate. The data-driven parseDate
 * rows pass a reference year of 2024, so the century chosen for a short year is fixed and does not
 * depend on the clock. parseDateUsesThisYear checks the one-argument form against the current year
 * instead. The remaining cases drive an rpDateEdit: value() rewriting the text to a padded display
 * form, setValue accepting several variant types and clearing undo, and input rules that keep
 * typed and inserted text to ten digits and points while setText stays unchecked.
 */
#include "rpDateEdit.h"
#include "testSupport.h"

#include <QtTest>

class tst_dateEdit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        const QDate invalid;
        // Against the year 2024.
        QTest::newRow("short year this year") << "1.2.24" << QDate(2024, 2, 1);
        // With reference year 2024, a short year above its last two digits falls in the past
        // century: 25 > 24 gives 1925, while 24 itself stays 2024.
        QTest::newRow("short year next year") << "1.2.25" << QDate(1925, 2, 1);
        QTest::newRow("short year 99") << "31.12.99" << QDate(1999, 12, 31);
        // A short year of 0 is expected to read as 00, giving 2000 rather than a year zero.
        QTest::newRow("short year 0") << "1.1.0" << QDate(2000, 1, 1);
        QTest::newRow("four-digit year") << "7.3.2008" << QDate(2008, 3, 7);
        QTest::newRow("display form") << "07.03.2008" << QDate(2008, 3, 7);
        // Three digits are taken as written, with no century added.
        QTest::newRow("three-digit year") << "1.2.150" << QDate(150, 2, 1);
        QTest::newRow("only the year counts") << "31.12.24" << QDate(2024, 12, 31);
        // The expected dates pin how a negative year is mapped; the rows for -1999 and -21321
        // below test the same mapping at its lower edge.
        QTest::newRow("negative year") << "1.2.-5" << QDate(1995, 2, 1);
        QTest::newRow("29 February of a leap year") << "29.2.2024" << QDate(2024, 2, 29);
        QTest::newRow("29 February otherwise") << "29.2.2023" << invalid;
        QTest::newRow("31 April") << "31.4.2020" << invalid;
        QTest::newRow("day 0") << "0.1.2020" << invalid;
        QTest::newRow("month 13") << "1.13.2020" << invalid;
        QTest::newRow("two pieces") << "1.2" << invalid;
        QTest::newRow("four pieces") << "1.2.2020." << invalid;
        QTest::newRow("empty piece") << "1..2020" << invalid;
        QTest::newRow("empty text") << "" << invalid;
        QTest::newRow("letters") << "1.Mai.2020" << invalid;
        // Four zeros are expected to behave like the short year 0 and give 2000.
        QTest::newRow("year 0000") << "1.1.0000" << QDate(2000, 1, 1);
        QTest::newRow("year 9999") << "31.12.9999" << QDate(9999, 12, 31);
        QTest::newRow("year above 9999") << "1.1.19800" << invalid; // ISO text can't carry it
        QTest::newRow("year below 1") << "2.3.-21321" << invalid;   // nor this: found by fuzzing
        // A negative year that maps exactly onto year 1 is still expected to be valid, unlike
        // -21321 above.
        QTest::newRow("year 1 from a negative one") << "2.3.-1999" << QDate(1, 3, 2);
    }

    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // The explicit reference year keeps every row independent of today's date.
        const QDate parsed = ::parseDate(text, 2024);
        QCOMPARE(parsed, date);
        QCOMPARE(parsed.isValid(), date.isValid());
    }

    void parseDateUsesThisYear()
    {
        // Worked example: in 2024, yy is 24 and next is 25; 2000 + 25 = 2025 exceeds 2024, so 1925
        // is expected. In 2099, next wraps to 0 and 2000 does not exceed 2099, so 2000 is
        // expected.
        const int year = QDate::currentDate().year();
        const int yy = year % 100;
        QCOMPARE(::parseDate(QString("1.2.%1").arg(yy)), QDate(year, 2, 1));
        const int next = (yy + 1) % 100;
        // This parses as (2000 + next) > year, which mirrors the century rule in the fixed-year
        // rows.
        const int expected = 2000 + next > year ? 1900 + next : 2000 + next;
        QCOMPARE(::parseDate(QString("1.2.%1").arg(next)), QDate(expected, 2, 1));
    }

    void valueNormalisesTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QDate>("date");
        QTest::newRow("display form untouched") << "01.02.2008"
                                                << "01.02.2008" << QDate(2008, 2, 1);
        // The short year 8 goes through the two-digit rule and becomes 2008; day and month are
        // padded to two digits.
        QTest::newRow("short form rewritten") << "1.2.8"
                                              << "01.02.2008" << QDate(2008, 2, 1);
        // A three-digit year is padded to four digits in the display form.
        QTest::newRow("small year padded") << "1.2.150"
                                           << "01.02.0150" << QDate(150, 2, 1);
        QTest::newRow("no date left as typed") << "1.2"
                                               << "1.2" << QDate();
        QTest::newRow("impossible date left as typed") << "31.4.2020"
                                                       << "31.4.2020" << QDate();
        QTest::newRow("empty") << ""
                               << "" << QDate();
        QTest::newRow("year above 9999 left as typed") << "1.1.19800"
                                                       << "1.1.19800" << QDate();
    }

    void valueNormalisesTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QDate, date);
        rpDateEdit editor;
        editor.setText(typed);
        // value() is read before text(), because this test expects that call to rewrite the shown
        // text.
        const QVariant value = editor.value();
        QCOMPARE(editor.text(), shown);
        QCOMPARE(value.isValid(), date.isValid());
        if (date.isValid()) {
            // A valid result must carry a QDate, not text or a QDateTime.
            QCOMPARE(value.metaType().id(), int(QMetaType::QDate));
            QCOMPARE(value.toDate(), date);
        }
    }

    void setValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("date") << QVariant(QDate(2008, 2, 1)) << "01.02.2008";
        // Only the date part of a QDateTime is expected to be shown.
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59))) << "31.12.1999";
        // ISO date text is accepted, while the dotted display form and plain numbers further down
        // leave the field empty.
        QTest::newRow("ISO text") << QVariant("2024-02-29") << "29.02.2024";
        QTest::newRow("invalid") << QVariant() << "";
        QTest::newRow("null date") << QVariant(QMetaType::fromType<QDate>()) << "";
        QTest::newRow("text that is no ISO date") << QVariant("01.02.2008") << "";
        QTest::newRow("number") << QVariant(qlonglong(20080201)) << "";
    }

    void setValue()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        rpDateEdit editor;
        // Setting text and typing one key leaves both content and undo history, so the checks
        // below show that setValue discards both.
        editor.setText("1.1.90");
        QTest::keyClicks(&editor, "9");
        editor.setValue(value);
        QCOMPARE(editor.text(), shown);
        // What the editor held before cannot be brought back.
        QVERIFY(!editor.isUndoAvailable());
        // Ctrl+Z is pressed anyway to prove that the key itself restores nothing.
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.text(), shown);
    }

    void typingIsLimitedToTenDigitsAndPoints_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("a date") << "1.2.2008"
                                << "1.2.2008";
        // The eleventh character is dropped, so typing never exceeds ten characters.
        QTest::newRow("eleventh character") << "01.02.20081"
                                            << "01.02.2008";
        // Each disallowed key is dropped on its own, and the digits and points around it are kept.
        QTest::newRow("letters") << "1a.b2.X08"
                                 << "1.2.08";
        QTest::newRow("blanks") << " 1. 2. 08 "
                                << "1.2.08";
        // Only points count as separators; slashes, hyphens and commas are dropped, so the digits
        // run together.
        QTest::newRow("other separators") << "1/2-08,3"
                                          << "12083";
    }

    void typingIsLimitedToTenDigitsAndPoints()
    {
        QFETCH(QString, keys);
        QFETCH(QString, text);
        rpDateEdit editor;
        QTest::keyClicks(&editor, keys);
        QCOMPARE(editor.text(), text);
    }

    void pastingIsValidatedToo()
    {
        rpDateEdit editor;
        // Unlike typing, where a bad character is dropped alone, an inserted string with any
        // disallowed character is expected to be rejected as a whole.
        editor.insert("1. Mai");
        QCOMPARE(editor.text(), QString());
        editor.insert("01.02.2008");
        // The text already holds ten characters, so this insertion is refused.
        editor.insert("9");
        QCOMPARE(editor.text(), QString("01.02.2008"));
        editor.setText("set by the program"); // not validated
        QCOMPARE(editor.text(), QString("set by the program"));
    }
};

QTEST_MAIN(tst_dateEdit)
#include "tst_dateEdit.moc"
