/*
 * Tests for the calculation table and the free ranking functions it relies on: turning remedy
 * lists into grade maps, ranking remedies by hits or by grade sum, filling the table's columns,
 * writing and reading its byte image, and exporting it as comma-separated text. Most tests build a
 * fresh rpCalculation, add symptom rows with addSymptom, call updateCalculation and compare the
 * visible texts through snapshot. init resets the settings and the recorded message boxes before
 * every test, so a value stored with setSetup holds for one test only. Bytes writes expected or
 * damaged images by hand, independent of QDataStream, so the exact format and the reader's
 * refusals can be checked. Export tests answer each file dialog and question through
 * answerNextModal and inspect the boxes rpMessageBox reports through count and last.
 */
#include "ranking.h"
#include "rpCalculation.h"
#include "rpMessageBox.h"
#include "testSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using Grades = QMap<QString, int>;
// Lets the grade map serve as a QTest data column type, for addColumn and QFETCH in the
// data-driven tests.
Q_DECLARE_METATYPE(Grades)

namespace
{
// Big-endian bytes of the image format, written without QDataStream.
class Bytes
{
public:
    // Appends the value most significant byte first by shifting 24, 16, 8 and 0, so 10 becomes 00
    // 00 00 0a. Returning *this lets calls chain into one expected image.
    Bytes& u32(quint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_data.append(char((v >> shift) & 0xff));
        return *this;
    }
    Bytes& u8(quint8 v)
    {
        // One raw byte, used for the null flag of a variant and for brush styles.
        m_data.append(char(v));
        return *this;
    }
    Bytes& string(const QString& s)
    {
        // A null string is the four bytes ff ff ff ff, which is how it stays distinct from an
        // empty string whose length is 0 (see imageTitle).
        if (s.isNull())
            return u32(0xffffffffu);
        // The length is a byte count, two per UTF-16 unit: "Ä" gives 00000002 and then 00 c4, the
        // start that imageTitle expects.
        u32(quint32(s.size() * 2));
        for (QChar c : s) {
            // Each UTF-16 unit goes high byte first, matching the big-endian length before it.
            m_data.append(char(c.unicode() >> 8));
            m_data.append(char(c.unicode() & 0xff));
        }
        return *this;
    }
    // A QVariant holding a text, in the Qt 4 form: type 10, not null, the text.
    Bytes& textVariant(const QString& s) { return u32(10).u8(0).string(s); }
    // A background value: a brush (Qt 4 type 66, the library's brush form), or
    // the invalid variant the item stores for an empty brush.
    Bytes& brushVariant(const QBrush& brush)
    {
        // An empty brush is written as the invalid variant: type 0, null flag 1, then a null
        // string.
        if (brush.style() == Qt::NoBrush)
            return u32(0).u8(1).string(QString());
        // Any other brush gets the type tag 66 and a not-null flag. The brush itself is streamed
        // into a separate buffer at Qt_4_6, so its bytes can be appended raw after the
        // hand-written prefix.
        u32(66).u8(0);
        QByteArray encoded;
        QDataStream stream(&encoded, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_4_6);
        stream << brush;
        m_data.append(encoded);
        return *this;
    }
    QByteArray data() const { return m_data; }

private:
    QByteArray m_data;
};

// Returns one line per row, header first and then each top-level row including the two summary
// rows, with cells joined by '|'. A trailing empty column shows up as a final '|', as in
// "Symptom|B|A|".
QStringList snapshot(const rpCalculation& table)
{
    QStringList lines;
    QStringList cells;
    for (int c = 0; c < table.columnCount(); ++c)
        cells << table.headerItem()->text(c);
    lines << cells.join('|');
    for (int r = 0; r < table.topLevelItemCount(); ++r) {
        cells.clear();
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.topLevelItem(r)->text(c);
        lines << cells.join('|');
    }
    return lines;
}

// The new row is parented to the invisible root, so it is appended after the rows already there,
// which are at least the two summary rows. The identifier defaults to a null string.
rpCalculationItem* addSymptom(rpCalculation& table, const QString& label, const QString& drugs,
                              const QString& oid = QString())
{
    return new rpCalculationItem(table.invisibleRootItem(), label, drugs, oid);
}

// dynamic_cast yields null when the top-level item is not an rpCalculationItem; several tests
// QVERIFY this pointer before they use it.
rpCalculationItem* row(const rpCalculation& table, int index)
{
    return dynamic_cast<rpCalculationItem*>(table.topLevelItem(index));
}

// The three symptoms where A has 2 hits and sum 4, B 3 hits and sum 3.
void fillAB(rpCalculation& table)
{
    // The header label is set before the rows are added, so column 0 reads "Symptom" and is the
    // first cell of every snapshot.
    table.setHeaderLabels({"Symptom"});
    addSymptom(table, "Eins", "A (3),B (1)", "{1}");
    addSymptom(table, "Zwei", "B (1)", "{2}");
    addSymptom(table, "Drei", "A (1),B (1)", "{3}");
}

// Stores the value under the "setup/" group of the default QSettings, where the table looks up
// sortOrder and maxNumDrugs; init resets it before the next test.
void setSetup(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue("setup/" + key, value);
}

// Brushes read from an image hold new pictures, so they are compared by content.
bool sameBackground(const QVariant& a, const QVariant& b)
{
    // A valid value never matches an invalid one. Two invalid values count as equal, which covers
    // the cells that have no background.
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    const QBrush x = a.value<QBrush>();
    const QBrush y = b.value<QBrush>();
    // Style and colour must match first. Only texture brushes compare their pictures, and both are
    // converted to ARGB32 so that pictures with the same pixels but different formats compare
    // equal.
    if (x.style() != y.style() || x.color() != y.color())
        return false;
    return x.style() != Qt::TexturePattern || x.textureImage().convertToFormat(QImage::Format_ARGB32) ==
                                                  y.textureImage().convertToFormat(QImage::Format_ARGB32);
}

// Collects writeCsv's output in a string, so a test can compare the whole text at once.
QString csvOf(rpCalculation& table)
{
    QString text;
    QTextStream stream(&text);
    table.writeCsv(stream);
    return text;
}

// The one box an export showed: no parent, the program's title.
void verifyExportBox(QMessageBox::Icon icon, const QString& text)
{
    // Exactly one box, since init cleared the recorded ones and each export shows a single result
    // box.
    QCOMPARE(rpMessageBox::count(), 1);
    QCOMPARE(rpMessageBox::last().icon, icon);
    QVERIFY(!rpMessageBox::last().hadParent);
    QCOMPARE(rpMessageBox::last().title, QString("Zavuzeduvad"));
    QCOMPARE(rpMessageBox::last().text, text);
}
} // namespace

// Each private slot is a test case; the ones ending in _data supply rows to the slot of the same
// name. m_home is a temporary folder that stands in for the user's home while the tests run.
class tst_calculation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    // HOME is pointed at the temporary folder before initTestEnvironment runs, so the documents
    // location that the export dialog opens in resolves inside it.
    void initTestCase()
    {
        // A home of our own, with a documents folder for the export to start in.
        QVERIFY(m_home.isValid());
        QVERIFY(QDir(m_home.path()).mkdir("Documents"));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        initTestEnvironment();
    }

    // Runs before every test: settings reset, recorded boxes cleared, and the Documents folder
    // made again, because exportDialog removes it in some of its rows.
    void init()
    {
        resetTestSettings();
        rpMessageBox::clear();
        QDir(m_home.path()).mkpath("Documents");
    }

    // --- remedy lists -----------------------------------------------------

    void parsesRemedyList_data()
    {
        // The rows pin down the parser's rules: names are trimmed, only the first character after
        // the first '(' is read as a digit and anything else gives 0, parts without '(' are
        // dropped, a repeated name keeps its last grade, and names keep their case.
        QTest::addColumn<QString>("drugs");
        QTest::addColumn<Grades>("grades");
        QTest::newRow("two remedies") << "Acon. (3),Bell. (2)" << Grades{{"Acon.", 3}, {"Bell.", 2}};
        QTest::newRow("name trimmed") << " Acon. (3)" << Grades{{"Acon.", 3}};
        QTest::newRow("first digit only") << "Acon.(12)" << Grades{{"Acon.", 1}};
        QTest::newRow("no digit") << "Acon. (x)" << Grades{{"Acon.", 0}};
        QTest::newRow("empty parentheses") << "Acon. ()" << Grades{{"Acon.", 0}};
        QTest::newRow("nothing after parenthesis") << "Acon. (" << Grades{{"Acon.", 0}};
        QTest::newRow("no parenthesis ignored") << "Acon.,Bell. (2)" << Grades{{"Bell.", 2}};
        QTest::newRow("empty parts") << ",," << Grades{};
        QTest::newRow("null list") << QString() << Grades{};
        QTest::newRow("last grade wins") << "Acon. (3),Acon. (1)" << Grades{{"Acon.", 1}};
        QTest::newRow("case kept") << "acon. (2),Acon. (2)" << Grades{{"Acon.", 2}, {"acon.", 2}};
        QTest::newRow("empty name") << "(4)" << Grades{{"", 4}};
        QTest::newRow("first parenthesis") << "Acon. (2) (3)" << Grades{{"Acon.", 2}};
    }

    void parsesRemedyList()
    {
        QFETCH(QString, drugs);
        QFETCH(Grades, grades);
        QCOMPARE(parseRemedyList(drugs), grades);
    }

    // The count is 3 because a new table already holds the two summary rows, so the added symptom
    // lands at index 2.
    void rowKeepsLabelIdentifierAndGrades()
    {
        rpCalculation table;
        rpCalculationItem* item = addSymptom(table, "Kopf (1)", "Acon. (3),Bell. (2)", "{abc}");
        QCOMPARE(table.topLevelItemCount(), 3);
        QCOMPARE(table.topLevelItem(2), item);
        // The row uses the plain QTreeWidgetItem type and no user type value.
        QCOMPARE(item->type(), int(QTreeWidgetItem::Type));
        QCOMPARE(item->text(0), QString("Kopf (1)"));
        QCOMPARE(item->oid(), QString("{abc}"));
        QCOMPARE(item->grades(), (Grades{{"Acon.", 3}, {"Bell.", 2}}));
        // grades() returns a reference into the item: writing through it changes the stored map,
        // which the next line reads back.
        item->grades()["Nux-v."] = 1;
        QCOMPARE(item->grades().value("Nux-v."), 1);
    }

    // --- construction -----------------------------------------------------

    void newTableHasTheTwoSummaryRows()
    {
        // A new table holds only the two summary rows, hit count first and grade sum second. Both
        // are rpCalculationItem with a null identifier and no grades, and the title stays null
        // until it is set.
        rpCalculation table;
        QCOMPARE(table.topLevelItemCount(), 2);
        QCOMPARE(table.columnCount(), 1);
        QCOMPARE(table.topLevelItem(0)->text(0), QString("Anzahl der Treffer"));
        QCOMPARE(table.topLevelItem(1)->text(0), QString("Summe der Grade"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(row(table, i));
            QVERIFY(row(table, i)->oid().isNull());
            QVERIFY(row(table, i)->grades().isEmpty());
        }
        QVERIFY(table.title().isNull());
        QVERIFY(!table.hasResults());
        table.setTitle("Kent - Repertorium");
        QCOMPARE(table.title(), QString("Kent - Repertorium"));
    }

    void summaryBackgroundsAreTheScaledPictures()
    {
        // The summary backgrounds are resource pictures. Without them the checks below would only
        // compare empty brushes, so the test is skipped.
        if (QImage(":/images/bgmatchcnt.png").isNull() || QImage(":/images/bgrating.png").isNull())
            QSKIP("the pictures are not compiled in");
        rpCalculation table;
        const QBrush matchCount = table.topLevelItem(0)->background(0);
        const QBrush rating = table.topLevelItem(1)->background(0);
        QCOMPARE(matchCount.style(), Qt::TexturePattern);
        QCOMPARE(rating.style(), Qt::TexturePattern);
        const QRect rect = table.visualItemRect(table.topLevelItem(0));
        // The picture is scaled to the height of the row's rectangle in the view, and the two
        // summary rows use different pictures.
        QCOMPARE(matchCount.textureImage().height(), rect.height());
        QVERIFY(matchCount.textureImage() != rating.textureImage());
    }

    // --- ranking arithmetic -----------------------------------------------

    void rankingKeyPadsNumbersAndPutsTheNameLast()
    {
        // Both numbers are padded to five digits with zeros. The flag puts the second number
        // first, and a number over five digits is written in full. "%1" shows that the name is
        // kept literally and never used as a format.
        QCOMPARE(rankingKey(3, 7, "Acon.", false), QString("00003|00007|Acon."));
        QCOMPARE(rankingKey(3, 7, "Acon.", true), QString("00007|00003|Acon."));
        QCOMPARE(rankingKey(123456, 0, "%1", false), QString("123456|00000|%1"));
    }

    // Sums beyond five digits and beyond int keep the numbers' order (an int
    // sum of 2147483647 and 1 wrapped to a negative, lowest key).
    void wideSumsKeepTheOrder_data()
    {
        // Traced with the sum order: in "beyond int" A sums 2147483647 + 1 = 2147483648 and stays
        // ahead of B's 9. In "six digits" 100000 beats 99999 although the key field is five wide.
        // In "five digits" B's 99999 beats A's 99998.
        QTest::addColumn<QList<Grades>>("symptoms");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<qint64>("firstSum");
        QTest::newRow("beyond int") << QList<Grades>{{{"A", 2147483647}}, {{"A", 1}, {"B", 9}}} << QStringList{"A", "B"}
                                    << qint64(2147483648LL);
        QTest::newRow("six digits") << QList<Grades>{{{"A", 100000}}, {{"B", 99999}}} << QStringList{"A", "B"}
                                    << qint64(100000);
        QTest::newRow("five digits") << QList<Grades>{{{"A", 99998}}, {{"B", 99999}}} << QStringList{"B", "A"}
                                     << qint64(99999);
    }

    void wideSumsKeepTheOrder()
    {
        QFETCH(QList<Grades>, symptoms);
        QFETCH(QStringList, order);
        QFETCH(qint64, firstSum);
        // The second argument chooses the sum order and the third is the limit on remedies kept.
        // 30 is enough for every case here.
        const rpRanking ranking = rankRemedies(symptoms, true, 30);
        QCOMPARE(ranking.remedies, order);
        QCOMPARE(ranking.sum(0), firstSum);
    }

    void ranksByHitsThenSum()
    {
        // By hits, B has 3 hits and sum 3 and ranks before A with 2 hits and sum 4. rowCount 5 is
        // the two summary rows plus three symptoms, and entry(1, r) reads A's grade in row r: 3 in
        // "Eins", 0 in "Zwei", 1 in "Drei".
        const QList<Grades> symptoms = {{{"A", 3}, {"B", 1}}, {{"B", 1}}, {{"A", 1}, {"B", 1}}};
        const rpRanking byHits = rankRemedies(symptoms, false, 30);
        QCOMPARE(byHits.rowCount, 5);
        QCOMPARE(byHits.remedies, QStringList({"B", "A"}));
        QCOMPARE(byHits.hits(0), 3);
        QCOMPARE(byHits.sum(0), 3);
        QCOMPARE(byHits.hits(1), 2);
        QCOMPARE(byHits.sum(1), 4);
        QCOMPARE(byHits.entry(1, 2), 3);
        QCOMPARE(byHits.entry(1, 3), 0);
        QCOMPARE(byHits.entry(1, 4), 1);

        // By sum, A's 4 beats B's 3.
        const rpRanking bySum = rankRemedies(symptoms, true, 30);
        QCOMPARE(bySum.remedies, QStringList({"A", "B"}));
        QCOMPARE(bySum.sum(0), 4);
    }

    void tiesGoToTheLaterName_data()
    {
        // Equal hits and sums leave the name to decide, and the later name ranks first: Sulph.
        // before Nux-v., lower-case acon. before Zinc., and Ärg. before Zinc. A limit of -1 keeps
        // every remedy.
        QTest::addColumn<QString>("drugs");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Sulph. before Nux-v.") << "Nux-v. (2),Sulph. (2)" << QStringList{"Sulph.", "Nux-v."};
        QTest::newRow("lower case before upper") << "Zinc. (1),acon. (1)" << QStringList{"acon.", "Zinc."};
        QTest::newRow("umlaut before Z") << "Zinc. (1),Ärg. (1)" << QStringList{QString::fromUtf8("Ärg."), "Zinc."};
    }

    void tiesGoToTheLaterName()
    {
        QFETCH(QString, drugs);
        QFETCH(QStringList, order);
        QCOMPARE(rankRemedies({parseRemedyList(drugs)}, false, -1).remedies, order);
    }

    void gradeZeroIsNoHitButTakesPart()
    {
        // A grade of 0 counts neither as a hit nor toward the sum, yet Acon. still gets a column,
        // after Bell. with its 1 hit.
        const rpRanking ranking = rankRemedies({{{"Acon.", 0}, {"Bell.", 2}}, {{"Acon.", 0}}}, false, 30);
        QCOMPARE(ranking.remedies, QStringList({"Bell.", "Acon."}));
        QCOMPARE(ranking.hits(1), 0);
        QCOMPARE(ranking.sum(1), 0);
        QCOMPARE(ranking.entry(1, 2), 0);
    }

    void noSymptomsGiveNoRemedies()
    {
        // Without symptoms only the two summary rows remain and no remedy is ranked.
        const rpRanking ranking = rankRemedies({}, false, 30);
        QCOMPARE(ranking.rowCount, 2);
        QVERIFY(ranking.remedies.isEmpty());
    }

    // --- ranking into the table -------------------------------------------

    void rankingFillsTheTable()
    {
        rpCalculation table;
        fillAB(table);
        // The spy shows that filling the cells emits no itemChanged, and the next check that the
        // override cursor set during the ranking is restored.
        QSignalSpy changed(&table, &QTreeWidget::itemChanged);
        table.updateCalculation();

        QCOMPARE(changed.count(), 0);
        QVERIFY(!QApplication::overrideCursor());
        // Column 3 is the empty trailing column that follows the last remedy.
        QCOMPARE(snapshot(table), QStringList({"Symptom|B|A|", "Anzahl der Treffer|3|2|", "Summe der Grade|3|4|",
                                               "Eins|1|3|", "Zwei|1|0|", "Drei|1|1|"}));
        QVERIFY(table.hasResults());

        const QTreeWidgetItem* header = table.headerItem();
        for (int c = 1; c <= 2; ++c) {
            // The alignment is stored as a plain int and not as Qt::Alignment flags, which decides
            // its bytes in the image (see rankedImageStoresAlignmentAsInteger).
            QCOMPARE(header->data(c, Qt::TextAlignmentRole).typeId(), int(QMetaType::Int));
            QCOMPARE(header->data(c, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
        }
        QVERIFY(!header->data(3, Qt::TextAlignmentRole).isValid());
        // The trailing column holds an empty text, not a null one, both in the header and in every
        // row.
        QVERIFY(!header->text(3).isNull());
        for (int r = 0; r < table.topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = table.topLevelItem(r);
            QVERIFY(!item->data(0, Qt::TextAlignmentRole).isValid());
            QVERIFY(!item->data(3, Qt::TextAlignmentRole).isValid());
            QVERIFY(!item->text(3).isNull());
            for (int c = 1; c <= 2; ++c) {
                QCOMPARE(item->data(c, Qt::TextAlignmentRole).typeId(), int(QMetaType::Int));
                QCOMPARE(item->data(c, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
                // Remedy cells of the two summary rows repeat the background of column 0, while
                // symptom cells have none.
                if (r < 2)
                    QCOMPARE(item->data(c, Qt::BackgroundRole), item->data(0, Qt::BackgroundRole));
                else
                    QVERIFY(!item->data(c, Qt::BackgroundRole).isValid());
            }
            QVERIFY(!item->data(3, Qt::BackgroundRole).isValid());
        }
    }

    void sortOrderSetting_data()
    {
        // Only 1, given as an int or as the text "1", selects the sum order and puts A first.
        // Absent, 0, 2 and a non-number all keep the hit order with B first.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("first");
        QTest::newRow("absent") << QVariant() << "B";
        QTest::newRow("0") << QVariant(0) << "B";
        QTest::newRow("1") << QVariant(1) << "A";
        QTest::newRow("text 1") << QVariant("1") << "A";
        QTest::newRow("2") << QVariant(2) << "B";
        QTest::newRow("no number") << QVariant("x") << "B";
    }

    void sortOrderSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, first);
        if (value.isValid())
            setSetup("sortOrder", value);
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        QCOMPARE(table.headerItem()->text(1), first);
    }

    void maxNumDrugsSetting_data()
    {
        // With no setting 30 remedies are kept, 0 keeps none, a negative number keeps all, and
        // text that is no number keeps none, like 0.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("remedies");
        QTest::addColumn<int>("kept");
        QTest::newRow("absent keeps 30") << QVariant() << 35 << 30;
        QTest::newRow("0 keeps none") << QVariant(0) << 5 << 0;
        QTest::newRow("negative keeps all") << QVariant(-1) << 35 << 35;
        QTest::newRow("number") << QVariant(3) << 5 << 3;
        QTest::newRow("more than there are") << QVariant(10) << 5 << 5;
        QTest::newRow("no number keeps none") << QVariant("viele") << 5 << 0;
    }

    void maxNumDrugsSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(int, remedies);
        QFETCH(int, kept);
        if (value.isValid())
            setSetup("maxNumDrugs", value);
        QStringList parts;
        for (int i = 0; i < remedies; ++i)
            parts << QString("R%1 (%2)").arg(i, 2, 10, QLatin1Char('0')).arg(1 + i % 9);
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", parts.join(','));
        table.updateCalculation();
        // The kept remedies plus the label column and the empty trailing column.
        QCOMPARE(table.columnCount(), kept + 2);
        QCOMPARE(table.headerItem()->text(kept + 1), QString(""));
        QCOMPARE(table.topLevelItem(2)->text(kept + 1), QString(""));
    }

    void cutDropsTheLastOfTheOrder()
    {
        // All six remedies have one hit, so the sums decide: 9, 8, 7, 6, then a tie at 1 that the
        // later name wins. Sulph. ranks fifth, and Nux-v., sixth, is the one cut.
        setSetup("maxNumDrugs", 5);
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", "A (9),B (8),C (7),D (6),Nux-v. (1),Sulph. (1)");
        table.updateCalculation();
        QCOMPARE(snapshot(table).first(), QString("Symptom|A|B|C|D|Sulph.|"));
    }

    void cellOfAbsentRemedyReadsZero()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", "Acon. (3)");
        addSymptom(table, "Zwei", "Bell. (2)");
        table.updateCalculation();
        // mid(3) skips the header and the two summary rows. Each remedy is missing from one
        // symptom, and those cells read "0", never empty.
        QCOMPARE(snapshot(table).mid(3), QStringList({"Eins|3|0|", "Zwei|0|2|"}));
    }

    // Ranking an already ranked table gives the same texts and the same image bytes, so nothing
    // from the first run adds up or stays behind.
    void rankingAgainGivesTheSameTable()
    {
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        const QStringList first = snapshot(table);
        const QByteArray image = table.toByteArray();
        table.updateCalculation();
        QCOMPARE(snapshot(table), first);
        QCOMPARE(table.toByteArray(), image);
    }

    void fewerRemediesRemoveSurplusColumns()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", "A (1),B (2),C (3)");
        addSymptom(table, "Zwei", "D (1)");
        table.updateCalculation();
        // Four remedies give six columns. After "Eins" is deleted only D remains, and ranking
        // again removes the columns A to C left over from the first run.
        QCOMPARE(table.columnCount(), 6);
        delete table.topLevelItem(2);
        table.updateCalculation();
        QCOMPARE(snapshot(table),
                 QStringList({"Symptom|D|", "Anzahl der Treffer|1|", "Summe der Grade|1|", "Zwei|1|"}));
    }

    // The ranking and the image reader size the columns themselves, measuring
    // each distinct text once: the widths must be the ones the view's own
    // resizeColumnToContents gives, shown or not, header wider or cells wider.
    void columnsSizedAsTheViewSizesThem_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("fromImage");
        QTest::newRow("ranked, hidden") << false << false;
        QTest::newRow("ranked, shown") << true << false;
        QTest::newRow("read from an image, shown") << true << true;
    }

    void columnsSizedAsTheViewSizesThem()
    {
        QFETCH(bool, shown);
        QFETCH(bool, fromImage);
        // -1 keeps all twelve remedies, so every kind of name gets a column.
        setSetup("maxNumDrugs", -1);
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        table.resize(900, 400);
        if (shown) {
            table.show();
            QVERIFY(QTest::qWaitForWindowExposed(&table));
        }
        // Grades, sums of several digits, short and long remedy names, long and short labels.
        for (int s = 0; s < 60; ++s) {
            QStringList drugs;
            for (int r = 0; r < 12; ++r)
                drugs << QString("%1 (%2)")
                             .arg(r % 3 ? QString("R%1").arg(r) : QString("Remedium-%1.").arg(r))
                             .arg((s + r) % 10);
            addSymptom(table, QString("Kopf - Schmerz - %1").arg(QString(s % 7, 'W')), drugs.join(','));
        }
        table.updateCalculation();
        // Reading the image back into the same table puts the reader's own column sizing to the
        // test in place of the ranking's.
        if (fromImage) {
            const QByteArray image = table.toByteArray();
            QDataStream in(image);
            in >> table;
        }
        QVector<int> widths;
        for (int c = 0; c < table.columnCount(); ++c)
            widths << table.columnWidth(c);
        // The trailing empty column is left out of the comparison.
        for (int c = 0; c + 1 < table.columnCount(); ++c) {
            table.resizeColumnToContents(c);
            QCOMPARE(widths.at(c), table.columnWidth(c));
        }
    }

    // The view's own pass looks at no more than a thousand rows around the
    // visible ones; the table's columns fit every row, the last ones included.
    void columnsFitEveryRowOfALargeCalculation()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        // 1101 rows, and the widest label is added last of all.
        for (int s = 0; s < 1100; ++s)
            addSymptom(table, QString("Symptom %1").arg(s), "A (9)");
        const QString longest = "Ein sehr langes letztes Symptom, das breiter ist als alle anderen";
        addSymptom(table, longest, "A (9)");
        table.updateCalculation();
        // Column 0 is wider than the longest label's text, so that row was measured too.
        QVERIFY(table.columnWidth(0) > QFontMetrics(table.font()).horizontalAdvance(longest));
    }

    // --- results, deletion and clearing -----------------------------------

    void clearResultsEmptiesOnlyTheSummaryCells()
    {
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        // Only the summary rows' remedy cells lose their text. Their alignment and background
        // stay, and the header and symptom cells keep their values.
        table.clearResults();
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(snapshot(table), QStringList({"Symptom|B|A|", "Anzahl der Treffer|||", "Summe der Grade|||",
                                               "Eins|1|3|", "Zwei|1|0|", "Drei|1|1|"}));
        QCOMPARE(table.topLevelItem(0)->data(1, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
        QVERIFY(table.topLevelItem(0)->data(1, Qt::BackgroundRole) ==
                table.topLevelItem(0)->data(0, Qt::BackgroundRole));
        QVERIFY(!table.hasResults());
    }

    void hasResults()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        QVERIFY(!table.hasResults());
        // With no symptom rows the ranking leaves column 1 as the empty trailing column, so there
        // are still no results.
        table.updateCalculation(); // no symptom: two columns, no rows to rank
        QVERIFY(!table.hasResults());
        addSymptom(table, "Eins", "Acon. (2)");
        // Adding a row does not count as results until the table is ranked again.
        QVERIFY(!table.hasResults());
        table.updateCalculation();
        QVERIFY(table.hasResults());
        setSetup("maxNumDrugs", 0);
        table.updateCalculation(); // column 1 is the empty trailing column
        QVERIFY(!table.hasResults());
    }

    void deleteKey_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("results");
        // Delete on a symptom row removes it and clears the results. On a summary row, or with
        // nothing selected, no row goes and the results stay. itemDeleted fires once in every row.
        const QStringList all = {"Anzahl der Treffer", "Summe der Grade", "Eins", "Zwei", "Drei"};
        QTest::newRow("symptom row") << 3 << QStringList({"Anzahl der Treffer", "Summe der Grade", "Eins", "Drei"})
                                     << false;
        QTest::newRow("first summary row") << 0 << all << true;
        QTest::newRow("second summary row") << 1 << all << true;
        QTest::newRow("nothing selected") << -1 << all << true;
    }

    void deleteKey()
    {
        QFETCH(int, selected);
        QFETCH(QStringList, labels);
        QFETCH(bool, results);
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        if (selected >= 0)
            table.topLevelItem(selected)->setSelected(true);
        QSignalSpy deleted(&table, &rpCalculation::itemDeleted);
        QTest::keyClick(&table, Qt::Key_Delete);
        QCOMPARE(deleted.count(), 1);
        QStringList shown;
        for (int r = 0; r < table.topLevelItemCount(); ++r)
            shown << table.topLevelItem(r)->text(0);
        QCOMPARE(shown, labels);
        QCOMPARE(table.hasResults(), results);
    }

    void otherKeysMoveTheCurrentRow()
    {
        rpCalculation table;
        fillAB(table);
        table.setCurrentItem(table.topLevelItem(2));
        QSignalSpy deleted(&table, &rpCalculation::itemDeleted);
        // Keys other than Delete keep the view's normal handling: Down moves from row 2 to row 3,
        // emits no itemDeleted and removes nothing.
        QTest::keyClick(&table, Qt::Key_Down);
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(table.currentItem(), table.topLevelItem(3));
        QCOMPARE(table.topLevelItemCount(), 5);
    }

    void clearCalculation_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rows");
        // The answer the recorder will return for the confirmation box, and the row count expected
        // after clearing.
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << 5;
        QTest::newRow("yes") << int(QMessageBox::Yes) << 2;
    }

    void clearCalculation()
    {
        QFETCH(int, answer);
        QFETCH(int, rows);
        rpCalculation table;
        table.resize(400, 300);
        fillAB(table);
        table.setTitle("A - X");
        table.updateCalculation();
        const QStringList before = snapshot(table);
        // The next rpMessageBox call returns this answer and does not wait for the user.
        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        table.clearCalculation();

        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        // The box is parented to the table, unlike the export boxes, which have no parent.
        QCOMPARE(box.parent.data(), &table);
        QCOMPARE(box.title, QString("Berechnung löschen"));
        QCOMPARE(box.text, QString("Sind Sie sicher?"));
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);

        QCOMPARE(table.topLevelItemCount(), rows);
        // The title survives clearing, whatever the answer was.
        QCOMPARE(table.title(), QString("A - X"));
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(snapshot(table), before);
        } else {
            QCOMPARE(snapshot(table), QStringList({"Symptom", "Anzahl der Treffer", "Summe der Grade"}));
            // After Yes only the summary rows remain, and column 0 takes the whole widget width,
            // 400 after the resize above.
            QCOMPARE(table.columnWidth(0), table.width());
        }
    }

    // --- byte image -------------------------------------------------------

    void imageMatchesTheFormat()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        table.setTitle("A - X");
        addSymptom(table, "Kopf (1)", "Acon. (3),Bell. (2)", "{k}");

        Bytes expected;
        // The expected layout: the title, the header item, and then each top-level row as its item
        // data followed by the row's identifier and grade map.
        expected.string("A - X");
        // Header: the column's number text that the widget stores itself, then "Symptom".
        expected.u32(1).u32(1).u32(0).textVariant("1");
        expected.u32(1).textVariant("Symptom");
        const char* labels[] = {"Anzahl der Treffer", "Summe der Grade"};
        for (int r = 0; r < 2; ++r) {
            // Each summary row holds one column with one entry, role 8 for its background, and a
            // display list with its label. A null identifier and a grade count of 0 follow.
            expected.u32(1).u32(1).u32(8).brushVariant(table.topLevelItem(r)->background(0));
            expected.u32(1).textVariant(labels[r]);
            expected.string(QString()).u32(0);
        }
        // The symptom row holds one column with no role entries and its label as the only display
        // value.
        expected.u32(1).u32(0);
        expected.u32(1).textVariant("Kopf (1)");
        expected.string("{k}");
        // A grade count of 2, then name and grade pairs with Bell. written before Acon.
        expected.u32(2).string("Bell.").u32(2).string("Acon.").u32(3);

        // Comparing the hex forms makes a mismatch readable in the failure message.
        QCOMPARE(table.toByteArray().toHex(), expected.data().toHex());

        // A row written on its own, on a stream of the library's default
        // version, comes out as it stands in the table's image.
        QByteArray summaryRow;
        QDataStream rowStream(&summaryRow, QIODevice::WriteOnly);
        rowStream << *row(table, 0);
        QVERIFY(table.toByteArray().contains(summaryRow));
    }

    void imageTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("start");
        // A null title writes ff ff ff ff and an empty one writes 00000000. "Ä" is length 2
        // followed by its single UTF-16 unit.
        QTest::newRow("null") << QString() << QByteArray::fromHex("ffffffff");
        QTest::newRow("empty") << QString("") << QByteArray::fromHex("00000000");
        QTest::newRow("text") << QString("Ä") << QByteArray::fromHex("0000000200c4");
    }

    void imageTitle()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, start);
        rpCalculation table;
        table.setTitle(title);
        QVERIFY(table.toByteArray().startsWith(start));
        rpCalculation read;
        // The preset title shows that reading replaces it, back to a null title when the image
        // holds one.
        read.setTitle("alt");
        QDataStream stream(table.toByteArray());
        stream >> read;
        QCOMPARE(read.title(), title);
        QCOMPARE(read.title().isNull(), title.isNull());
    }

    void rankedImageStoresAlignmentAsInteger()
    {
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        // role 7, QVariant type int (2), not null, value 4
        QVERIFY(table.toByteArray().contains(QByteArray::fromHex("00000007000000020000000004")));
    }

    void imageRoundTrip()
    {
        rpCalculation table;
        fillAB(table);
        table.setTitle("Kent - Repertorium");
        table.updateCalculation();
        const QByteArray image = table.toByteArray();

        rpCalculation read;
        // The target already holds a ranked table with four other remedies and a different title,
        // so reading has to replace columns, rows and title, not merge with them.
        read.setHeaderLabels({"Symptom"});
        addSymptom(read, "Alt", "X (1),Y (1),Z (1),W (1)", "{alt}");
        read.setTitle("Anderes");
        read.updateCalculation();
        QDataStream stream(image);
        stream >> read;

        QCOMPARE(read.title(), table.title());
        QCOMPARE(read.columnCount(), table.columnCount());
        // The header view's section count must follow the column count read.
        QCOMPARE(read.header()->count(), table.columnCount());
        QCOMPARE(read.topLevelItemCount(), table.topLevelItemCount());
        for (int c = 0; c < table.columnCount(); ++c) {
            QCOMPARE(read.headerItem()->text(c), table.headerItem()->text(c));
            QCOMPARE(read.headerItem()->data(c, Qt::TextAlignmentRole),
                     table.headerItem()->data(c, Qt::TextAlignmentRole));
        }
        for (int r = 0; r < table.topLevelItemCount(); ++r) {
            rpCalculationItem* original = row(table, r);
            rpCalculationItem* copy = row(read, r);
            QVERIFY(copy);
            for (int c = 0; c < table.columnCount(); ++c) {
                QCOMPARE(copy->text(c), original->text(c));
                QCOMPARE(copy->data(c, Qt::TextAlignmentRole), original->data(c, Qt::TextAlignmentRole));
                QVERIFY(sameBackground(copy->data(c, Qt::BackgroundRole), original->data(c, Qt::BackgroundRole)));
            }
            QCOMPARE(copy->oid(), original->oid());
            QCOMPARE(copy->oid().isNull(), original->oid().isNull());
            QCOMPARE(copy->grades(), original->grades());
        }
        // Writing the copy gives the original bytes, and ranking it again gives the original
        // texts.
        QCOMPARE(read.toByteArray(), image);

        const QStringList ranked = snapshot(table);
        read.updateCalculation();
        QCOMPARE(snapshot(read), ranked);
    }

    void imageOfEmptyTableHasTwoRows()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        rpCalculation read;
        // The symptom already in the target has to disappear: an image without symptoms reads back
        // as the header and the two summary rows only.
        addSymptom(read, "Alt", "X (1)");
        QDataStream stream(table.toByteArray());
        stream >> read;
        QCOMPARE(snapshot(read), QStringList({"Symptom", "Anzahl der Treffer", "Summe der Grade"}));
        QVERIFY(row(read, 1)->oid().isNull());
    }

    void imageCutOffKeepsTheRowBegun()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", "Acon. (3)", "{1}");
        addSymptom(table, "Zwei", "Bell. (2),Nux-v. (1)", "{2}");
        const QByteArray image = table.toByteArray();
        // Cut inside the last grade pair: the row keeps its text and identifier,
        // the map reader leaves the grades empty.
        rpCalculation read;
        // Dropping the last three bytes cuts into the grade of Zwei's last pair, so the stream
        // runs out while Zwei's grade map is read.
        QDataStream stream(image.left(image.size() - 3));
        stream >> read;
        // Two summary rows, the complete Eins, and the row Zwei that was begun.
        QCOMPARE(read.topLevelItemCount(), 4);
        QCOMPARE(row(read, 3)->text(0), QString("Zwei"));
        QCOMPARE(row(read, 3)->oid(), QString("{2}"));
        QVERIFY(row(read, 3)->grades().isEmpty());
        QCOMPARE(row(read, 2)->grades(), (Grades{{"Acon.", 3}}));
    }

    // A damaged image (a value of a type nobody knows) made the reader go on
    // past the damage and turn whatever followed into rows.
    void damagedImageStopsReading()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Eins", "Acon. (3)", "{1}");

        Bytes damaged;
        // A row whose background value is a variant of type 127 carrying the name "Nope!",
        // followed by five well-formed "Folgt" rows.
        damaged.u32(1).u32(1).u32(8).u32(127).u8(0).u32(5).u8('N').u8('o').u8('p').u8('e').u8('!');
        damaged.u32(0).string(QString()).u32(0);
        for (int i = 0; i < 5; ++i)
            damaged.u32(1).u32(0).u32(1).textVariant("Folgt").string("{f}").u32(0);

        rpCalculation read;
        QDataStream stream(table.toByteArray() + damaged.data());
        stream >> read;
        QCOMPARE(stream.status(), QDataStream::ReadCorruptData);
        // Only four rows stand: the two summary rows, Eins, and the row begun at the damage. None
        // of the five rows after it is added.
        QCOMPARE(read.topLevelItemCount(), 4);
        QCOMPARE(row(read, 2)->text(0), QString("Eins"));
        QCOMPARE(row(read, 2)->grades(), (Grades{{"Acon.", 3}}));
    }

    // Damaged stored images, each refused through the stream's status before
    // the library reads a value the table never writes, and without taking
    // memory by a count the data cannot hold. Rows read before stay.
    void damagedImageIsRefused_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QDataStream::Status>("status");
        QTest::addColumn<int>("rows");

        rpCalculation empty;
        empty.setHeaderLabels({"Symptom"});
        // The image of an empty table, which is title, header and the two summary rows. The rows
        // column is 3 when a case fails in a row added after them.
        const QByteArray summary = empty.toByteArray(); // title, header, the two summary rows
        // A symptom row of one column with no role entries and the label as its display value;
        // each caller appends the identifier and grades.
        auto symptom = [](const QString& label) { return Bytes().u32(1).u32(0).u32(1).textVariant(label); };
        // A one-column row whose column-0 role data is the given variant bytes.
        auto rowWith = [](const QByteArray& variant) {
            // A row of one column holding a single role 8 entry with the given variant bytes, then
            // no display values, the identifier "{r}" and no grades.
            return Bytes().u32(1).u32(1).u32(8).data() + variant + Bytes().u32(0).string("{r}").u32(0).data();
        };
        const QByteArray colour = QByteArray::fromHex("01ffff000000000000 0000");
        const QByteArray identity = QByteArray::fromHex("3ff0000000000000 0000000000000000 0000000000000000"
                                                        "0000000000000000 3ff0000000000000 0000000000000000"
                                                        "0000000000000000 0000000000000000 3ff0000000000000");
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");

        // A header of 65,535 display values, the first a Qt 4 QPolygonF (type
        // 183) of 0xb7b7ff00 points: the library's reader loops for the count.
        QTest::newRow("polygon of 3 billion points")
            << QByteArray::fromHex("00000000 00000000 0000ffff 000000b7 b7 b7b7ff00") << QDataStream::ReadCorruptData
            << 0;
        // A variant of type 127 naming a type the library knows is still refused, because the
        // table never writes it.
        QTest::newRow("user type by name") << summary + rowWith(Bytes().u32(127).u8(0).u32(9).data() + "QPolygonF")
                                           << QDataStream::ReadCorruptData << 3;
        // A gradient brush whose stop count is 0xffffffff with no stops after it.
        QTest::newRow("gradient of 4 billion stops")
            << summary + rowWith(Bytes().u32(66).u8(0).u8(Qt::LinearGradientPattern).data() + colour +
                                 Bytes().u32(0xffffffffu).data())
            << QDataStream::ReadCorruptData << 3;
        // A texture whose picture data does not start as a PNG.
        QTest::newRow("texture no PNG") << summary +
                                               rowWith(Bytes().u32(66).u8(0).u8(Qt::TexturePattern).data() + colour +
                                                       Bytes().u32(1).data() + "GIF89a" + QByteArray(64, 0))
                                        << QDataStream::ReadCorruptData << 3;
        // A PNG whose header declares 65536 by 65536 pixels.
        QTest::newRow("texture of 65536 x 65536 pixels")
            << summary + rowWith(Bytes().u32(66).u8(0).u8(Qt::TexturePattern).data() + colour + Bytes().u32(1).data() +
                                 png + Bytes().u32(13).data() + "IHDR" +
                                 Bytes().u32(65536).u32(65536).u8(8).u8(6).u8(0).u8(0).u8(0).u32(0).data())
            << QDataStream::ReadCorruptData << 3;
        // A chunk length far beyond the remaining bytes ends in ReadPastEnd and not in corrupt
        // data.
        QTest::newRow("texture chunk longer than the data")
            << summary + rowWith(Bytes().u32(66).u8(0).u8(Qt::TexturePattern).data() + colour + Bytes().u32(1).data() +
                                 png + Bytes().u32(0x7ffffff0).data() + "IHDR")
            << QDataStream::ReadPastEnd << 3;
        QTest::newRow("transformation not a number")
            << summary + rowWith(Bytes().u32(66).u8(0).u8(Qt::SolidPattern).data() + colour +
                                 QByteArray::fromHex("7ff8000000000000") + identity.mid(8))
            << QDataStream::ReadCorruptData << 3;
        QTest::newRow("colour of an unknown kind")
            << summary + rowWith(Bytes().u32(66).u8(0).u8(Qt::SolidPattern).data() + QByteArray::fromHex("7f") +
                                 colour.mid(1) + identity)
            << QDataStream::ReadCorruptData << 3;
        // Three bytes cannot hold a whole number of UTF-16 units.
        QTest::newRow("text of an odd length")
            << summary + rowWith(Bytes().u32(10).u8(0).u32(3).data() + "abc") << QDataStream::ReadCorruptData << 3;
        QTest::newRow("text longer than the data")
            << summary + rowWith(Bytes().u32(10).u8(0).u32(0x7ffffff0).data() + "ab") << QDataStream::ReadPastEnd << 3;
        // A display count of 0xffffffff in the header with a single value behind it.
        QTest::newRow("display count beyond the data")
            << QByteArray::fromHex("00000000 00000000 ffffffff") + Bytes().textVariant("x").data()
            << QDataStream::ReadPastEnd << 0;
        QTest::newRow("column count beyond the data")
            << QByteArray::fromHex("00000000 fffffff0 00000000") << QDataStream::ReadPastEnd << 0;
        // The grade count is 0xffffffff, but only one name and grade pair follows.
        QTest::newRow("grade count beyond the data")
            << summary + symptom("Eins").string("{1}").u32(0xffffffffu).string("A").u32(1).data()
            << QDataStream::ReadPastEnd << 3;
        // Grades no remedy list gives; their int sum overflowed in the ranking.
        QTest::newRow("grade sum beyond int")
            << summary + symptom("Eins").string("{1}").u32(1).string("A").u32(2147483647).data() +
                   symptom("Zwei").string("{2}").u32(1).string("A").u32(1).data()
            << QDataStream::ReadCorruptData << 3;
        // 0xffffffff read as a signed grade is -1, outside the range that parsing a single digit
        // gives.
        QTest::newRow("negative grade") << summary +
                                               symptom("Eins").string("{1}").u32(1).string("A").u32(0xffffffffu).data()
                                        << QDataStream::ReadCorruptData << 3;
    }

    void damagedImageIsRefused()
    {
        QFETCH(QByteArray, image);
        QFETCH(QDataStream::Status, status);
        QFETCH(int, rows);
        rpCalculation read;
        // The target starts with a symptom of its own, so every case also shows that reading
        // replaces the old rows even when it fails.
        addSymptom(read, "Alt", "X (1)", "{alt}");
        QDataStream stream(image);
        stream >> read;
        QCOMPARE(stream.status(), status);
        QCOMPARE(read.topLevelItemCount(), rows);
        for (int r = 0; r < rows; ++r) {
            QVERIFY(row(read, r));
            // Every grade kept after a refusal lies between 0 and 9, the only range a remedy list
            // can produce.
            for (int grade : row(read, r)->grades())
                QVERIFY(grade >= 0 && grade <= 9);
        }
        // What was kept can be ranked and written again.
        read.updateCalculation();
        QVERIFY(!read.toByteArray().isEmpty());
    }

    // A texture picture with a chunk of an invalid type (found by fuzzing):
    // the library's picture reader, reading straight from the stream, left
    // it in the middle of the picture, so that what followed was read as
    // values of any type and as counts of billions. The picture is read on
    // its own now: it is refused, and nothing after it is read as values.
    void damagedTexturePictureIsRefused()
    {
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        QByteArray image = table.toByteArray();
        // Finds the texture picture's "pHYs" chunk in the image of a ranked table and changes the
        // chunk type's second byte, making the type invalid while its length stays as it was.
        const qsizetype chunk = image.indexOf("pHYs");
        QVERIFY(chunk > 0);
        image[chunk + 1] = char(0xd1);

        // The test fails if the library logs one of these warnings, so the reader has to refuse
        // the picture before any later bytes are taken for values.
        QTest::failOnWarning(QRegularExpression("invalid type|unknown user type"));
        rpCalculation read;
        QDataStream stream(image);
        stream >> read;
        QCOMPARE(stream.status(), QDataStream::ReadCorruptData);
        // The header stands; the row begun at the picture is the only one.
        QCOMPARE(read.headerItem()->text(1), table.headerItem()->text(1));
        // The only row left is the first summary row, whose background holds the picture.
        QCOMPARE(read.topLevelItemCount(), 1);
    }

    // A sound image keeps being read after a damaged one in the same table.
    void soundImageAfterDamagedOne()
    {
        rpCalculation table;
        fillAB(table);
        table.updateCalculation();
        rpCalculation read;
        // The same polygon header as in damagedImageIsRefused, read on its own stream first.
        QDataStream damaged(QByteArray::fromHex("00000000 00000000 0000ffff 000000b7 b7 b7b7ff00"));
        damaged >> read;
        QDataStream sound(table.toByteArray());
        sound >> read;
        // The failed read leaves nothing in the table that stops the next image from reading with
        // Ok status and matching the source.
        QCOMPARE(sound.status(), QDataStream::Ok);
        QCOMPARE(snapshot(read), snapshot(table));
    }

    // --- comma-separated export -------------------------------------------

    void csvOfRankedTable()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        // The comma in the label becomes a semicolon, so it cannot split the cell. Bell. leads
        // with 2 hits against Acon.'s 1, although both sum to 3.
        addSymptom(table, "Kopf, Stirn", "Acon. (3),Bell. (2)");
        addSymptom(table, "Bauch", "Bell. (1)");
        table.updateCalculation();
        // Each line ends with a comma for the empty trailing column.
        QCOMPARE(csvOf(table), QString("Symptom,Bell.,Acon.,\n"
                                       "Anzahl der Treffer,2,1,\n"
                                       "Summe der Grade,3,3,\n"
                                       "Kopf; Stirn,2,3,\n"
                                       "Bauch,1,0,\n"));
    }

    void csvOfUnrankedTable()
    {
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Kopf", "Acon. (3)");
        // Unranked, the table has only the label column, so each line is a single cell with no
        // trailing comma.
        QCOMPARE(csvOf(table), QString("Symptom\nAnzahl der Treffer\nSumme der Grade\nKopf\n"));
    }

    void exportWritesTheChosenFile()
    {
        QTemporaryDir dir;
        // The static remembers the last export path across tables; clearing it makes the dialog
        // start in the documents folder.
        rpCalculation::s_exportFile.clear();
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, QString::fromUtf8("Übelkeit"), "Acon. (3)");
        table.updateCalculation();

        // Cancelled: nothing written, the dialog started in the documents folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QString caption;
        QStringList filters;
        bool saving = false;
        // answerNextModal hands the next modal widget to this callback. Here it records the
        // dialog's caption, filters and mode, then rejects it to cancel.
        answerNextModal([&](QWidget* modal) {
            if (auto dialog = qobject_cast<QFileDialog*>(modal)) {
                caption = dialog->windowTitle();
                filters = dialog->nameFilters();
                saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            }
            qobject_cast<QDialog*>(modal)->reject();
        });
        table.exportToCsv();
        QCOMPARE(caption, QString("Datei auswählen"));
        QCOMPARE(filters, QStringList({"*.csv"}));
        QVERIFY(saving);
        QCOMPARE(rpMessageBox::count(), 0);
        // A cancel writes nothing and shows no box, but the remembered path becomes the documents
        // folder.
        QCOMPARE(rpCalculation::s_exportFile, documents);

        const QString path = dir.filePath("berechnung.csv");
        // chooseFile gives a callback that picks this path in the next dialog.
        answerNextModal(chooseFile(path));
        table.exportToCsv();
        QCOMPARE(rpCalculation::s_exportFile, path);
        verifyExportBox(QMessageBox::Information, "Die Berechnung wurde erfolgreich exportiert.");
        QVERIFY(!QApplication::overrideCursor());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is written in the system encoding, so the expected bytes are encoded the same
        // way, "Übelkeit" included.
        QStringEncoder encoder(QStringConverter::System);
        const QByteArray expected = encoder(QString::fromUtf8("Symptom,Acon.,\nAnzahl der Treffer,1,\n"
                                                              "Summe der Grade,3,\nÜbelkeit,3,\n"));
        QCOMPARE(file.readAll(), expected);
        file.close();

        // The next dialog starts at the file chosen last; a cancel keeps it.
        QString started;
        // The dialog's preselected file shows where it started, and rejecting it keeps the
        // remembered path.
        answerNextModal([&started](QWidget* modal) {
            auto dialog = qobject_cast<QFileDialog*>(modal);
            started = dialog->selectedFiles().value(0);
            dialog->reject();
        });
        table.exportToCsv();
        QCOMPARE(QFileInfo(started).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(rpCalculation::s_exportFile, path);
    }

    // Qt's own dialog took a documents folder that did not exist for a file
    // name in the folder above, and wrote a name typed without ".csv" as typed.
    void exportDialog_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("existed");
        // A typed name without a suffix gets ".csv", while a name with ".csv" or any other suffix
        // stays as typed. Without a Documents folder the dialog opens in the home folder, and an
        // existing target with the added suffix raises an overwrite question naming it.
        QTest::newRow("name without suffix") << true << "Berechnung-Müller"
                                             << "Berechnung-Müller.csv" << false;
        QTest::newRow("name with the suffix") << true << "Berechnung.csv"
                                              << "Berechnung.csv" << false;
        QTest::newRow("other suffix kept") << true << "Berechnung.txt"
                                           << "Berechnung.txt" << false;
        QTest::newRow("no documents folder: the home folder") << false << "Berechnung"
                                                              << "Berechnung.csv" << false;
        QTest::newRow("suffixed name of an existing file asked first") << true << "Berechnung"
                                                                       << "Berechnung.csv" << true;
    }
    void exportDialog()
    {
        QFETCH(bool, documents);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, existed);
        QDir home(m_home.path());
        const QString documentsPath = home.filePath("Documents");
        // Removes the Documents folder and the files in the home folder, so the last check can
        // require that the written file is the only one in the folder.
        QVERIFY(QDir(documentsPath).removeRecursively());
        for (const QString& name : home.entryList(QDir::Files))
            QVERIFY(home.remove(name));
        if (documents)
            QVERIFY(home.mkpath("Documents"));
        const QString folder = documents ? documentsPath : home.path();
        const QString target = folder + "/" + written;
        if (existed)
            QVERIFY(QFile(target).open(QIODevice::WriteOnly));

        rpCalculation::s_exportFile.clear();
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Kopf", "Acon. (3)");
        table.updateCalculation();
        QString directory;
        // The marker stays in place if no file dialog appears, and the check below expects an
        // empty name field.
        QString proposed = "(no dialog)";
        bool asked = false;
        answerNextModal([&](QWidget* modal) {
            auto dialog = qobject_cast<QFileDialog*>(modal);
            // Any other modal is closed so that the export does not block.
            if (!dialog) {
                modal->close();
                return;
            }
            directory = dialog->directory().absolutePath();
            proposed = modal->findChild<QLineEdit*>("fileNameEdit")->text();
            // The answer to the overwrite question is queued before the name is chosen, since the
            // question appears while the dialog accepts.
            if (existed)
                answerNextModal([&asked](QWidget* box) {
                    auto question = qobject_cast<QMessageBox*>(box);
                    asked = question && question->text().contains("Berechnung.csv");
                    if (question)
                        question->button(QMessageBox::Yes)->click();
                });
            chooseFile(typed)(modal);
        });
        table.exportToCsv();
        QCOMPARE(directory, folder);
        // The dialog opens in the expected folder with an empty file name.
        QCOMPARE(proposed, QString());
        QCOMPARE(asked, existed);
        verifyExportBox(QMessageBox::Information, "Die Berechnung wurde erfolgreich exportiert.");
        QCOMPARE(rpCalculation::s_exportFile, target);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("Symptom,Acon.,\n"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList(written));
    }

    void exportReportsFileThatCannotBeOpened()
    {
        QTemporaryDir dir;
        // The subfolder does not exist, so opening the file for writing fails.
        const QString path = dir.filePath("fehlt/berechnung.csv");
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        answerNextModal(chooseFile(path));
        table.exportToCsv();
        verifyExportBox(QMessageBox::Critical, "Die Datei kann nicht zum Schreiben geöffnet werden.");
        // The chosen path is remembered even though the file could not be opened, and no file is
        // created.
        QCOMPARE(rpCalculation::s_exportFile, path);
        QVERIFY(!QFile::exists(path));
    }

    // A file that opened but could not take the data (a full device) was
    // reported as a successful export.
    void exportReportsAFailedWrite()
    {
        // Writes to /dev/full fail for lack of space, while opening it succeeds.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");
        // Named with the suffix, so that the dialog takes the name as it is.
        QTemporaryDir dir;
        const QString path = dir.filePath("voll.csv");
        // A link named with the suffix points at /dev/full, so the export opens it and then fails
        // to write.
        QVERIFY(QFile::link("/dev/full", path));
        rpCalculation table;
        table.setHeaderLabels({"Symptom"});
        addSymptom(table, "Kopf", "Acon. (3)");
        table.updateCalculation();
        // The link already exists, so the dialog asks before replacing it; the inner callback
        // answers Yes.
        answerNextModal([path](QWidget* modal) {
            // The dialog asks before it replaces an existing file.
            answerNextModal([](QWidget* box) {
                if (auto question = qobject_cast<QMessageBox*>(box))
                    question->button(QMessageBox::Yes)->click();
            });
            chooseFile(path)(modal);
        });
        table.exportToCsv();
        verifyExportBox(QMessageBox::Critical, "Die Datei konnte nicht vollständig geschrieben werden.");
        // The override cursor is restored on this failure path too.
        QVERIFY(!QApplication::overrideCursor());
    }
};

// Creates the application object, runs every private slot of the test class, and returns the
// result as the process exit code. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(tst_calculation)
#include "tst_calculation.moc"
