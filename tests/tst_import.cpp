/*
 * Qt Test cases for the repertory import. The first group checks single lines without widgets:
 * parseImportLine, normaliseRemedyField, importLineText and ImportNumberCheck. The second group
 * runs whole imports through an rpZavuzeduvad window. The import helper queues handlers for the
 * file dialog and the rpRepertoryVersion dialog, presets the answer on rpMessageBox, triggers the
 * import action, and records what the dialogs showed in a Run. Each case starts from fresh
 * databases in init and reads results back from T_Symptoms through the zavuzeduvad connection.
 * Failures are provoked with SQLite triggers, folder permissions, a page limit, deferred foreign
 * keys and a transaction left open.
 */
#include "TestDatabases.h"
#include "WithoutFileRights.h"
#include "databases.h"
#include "importLine.h"
#include "remedyListText.h"
#include "repertoryFixture.h"
#include "rpMessageBox.h"
#include "rpRepertoryVersion.h"
#include "rpZavuzeduvad.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUuid>

#include <memory>

namespace
{
QSqlDatabase repertory()
{
    // Every helper below queries through this named connection, so it sees the same database file
    // as the window.
    return QSqlDatabase::database(zavuzeduvadConnectionName);
}

int symptomCount()
{
    QSqlQuery query(repertory());
    // Returns -1 when the query fails, so a comparison with an expected count cannot pass by
    // accident on 0.
    if (!query.exec("SELECT COUNT(*) FROM T_Symptoms") || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The numbers of the stored rows, in number order.
QList<int> storedNumbers()
{
    QList<int> numbers;
    QSqlQuery query(repertory());
    // The ORDER BY makes the list comparable. Numbers from different repertories show up once per
    // row, as in {1, 1, 2}.
    query.exec("SELECT number FROM T_Symptoms ORDER BY number");
    while (query.next())
        numbers.append(query.value(0).toInt());
    return numbers;
}

void failOnRepertory(const QString& event, const QString& condition = QString())
{
    QSqlQuery query(repertory());
    // The trigger is named fail_<event>, and the condition goes between the table and BEGIN. For
    // example, ("INSERT", "WHEN NEW.number = 3") aborts only the insert of number 3. RAISE(ABORT)
    // fails that statement with 'refused by test', the text the error-box checks look for.
    QVERIFY2(query.exec(QStringLiteral("CREATE TRIGGER fail_%1 BEFORE %1 ON T_Symptoms %2 BEGIN "
                                       "SELECT RAISE(ABORT, 'refused by test'); END")
                            .arg(event, condition)),
             qPrintable(query.lastError().text()));
}

// How the deletion before an overwriting import is refused.
enum Refusal { Trigger, ReadOnlyFolder, OpenTransaction };

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write stops the whole test binary, so no case can run against a partial file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Lines 1..count of one repertory, each with its own remedy list.
QByteArray numberedLines(int count, const QByteArray& author = "Kent", const QByteArray& title = "Rep")
{
    QByteArray bytes;
    // Example for i = 5: "5|Kapitel|Rubrik 5|||||Acon. (1)|Kent|Rep" gives exactly ten fields. The
    // degree i % 4 cycles through 1, 2, 3 and 0.
    for (int i = 1; i <= count; ++i)
        bytes += QByteArray::number(i) + "|Kapitel|Rubrik " + QByteArray::number(i) + "|||||Acon. (" +
                 QByteArray::number(i % 4) + ")|" + author + "|" + title + "\n";
    return bytes;
}

// Every row a statement gives, column by column.
QList<QVariantList> rowsOf(const QString& statement)
{
    QList<QVariantList> rows;
    QSqlQuery query(repertory());
    // A statement that fails here is a bug in the test, not in the import, so it aborts the test
    // binary.
    if (!query.exec(statement))
        qFatal("%s", qPrintable(query.lastError().text()));
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i);
        rows << values;
    }
    return rows;
}

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}
} // namespace

class tst_import : public QObject
{
    Q_OBJECT

private:
    // cleanup resets m_window before this, so the window never outlives the databases it reads.
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<rpZavuzeduvad> m_window;
    // All cases share this one folder; files written under the same name replace the earlier ones.
    QTemporaryDir m_files;

    // What one import run showed besides message boxes.
    struct Run
    {
        // Each import case expects exactly one version dialog, even after a refused file dialog or
        // a failed import.
        int versionDialogs = 0;
        QWidget* versionParent = nullptr;
        QString fileDialogTitle;
        QString fileDialogFilter;
        QString fileDialogDirectory;
    };

    // Both accessors look the widget up again on each call, so no pointer is kept past the window
    // reset in cleanup.
    QComboBox* choice() { return part<QComboBox>(m_window.get(), "_zavuzeduvad"); }
    QTreeWidget* symptoms() { return part<QTreeWidget>(m_window.get(), "_twSymptoms"); }

    QStringList choiceTexts()
    {
        QStringList texts;
        for (int i = 0; i < choice()->count(); ++i)
            texts.append(choice()->itemText(i));
        return texts;
    }

    // What the window shows of the chosen repertory: title, current entry and
    // entries of the choice list, and the symptom tree.
    QStringList shownRepertory()
    {
        // The current index is turned into text so that one QStringList comparison covers all four
        // parts.
        return {m_window->windowTitle(), QString::number(choice()->currentIndex()), choiceTexts().join('|'),
                outline(symptoms()->invisibleRootItem())};
    }

    // A tree search for treeKey highlights the top-level node of that label,
    // and a full search for fullKey lists it under its path; neither reports
    // anything.
    void searchesFind(const QString& treeKey, const QStringList& fullPath)
    {
        // The message box count is taken first so the full search can be shown to add no box.
        const int boxes = rpMessageBox::count();
        auto* treeKeyEdit = part<QLineEdit>(m_window.get(), "_findKey");
        treeKeyEdit->setText(treeKey);
        QTest::keyClick(treeKeyEdit, Qt::Key_Return);
        QTreeWidgetItem* node = nodeAt(symptoms()->invisibleRootItem(), {treeKey});
        QVERIFY2(node, qPrintable("the tree shows no " + treeKey));
        // A node counts as highlighted when its first column has a background brush.
        QVERIFY2(node->background(0).style() != Qt::NoBrush, qPrintable(treeKey + " not highlighted"));

        auto* fullKeyEdit = part<QLineEdit>(m_window.get(), "_findKey2");
        // The full search is given only the last path element, and its hit must appear under the
        // whole path in _matches.
        fullKeyEdit->setText(fullPath.last());
        QTest::keyClick(fullKeyEdit, Qt::Key_Return);
        QVERIFY2(rpMessageBox::count() == boxes, qPrintable("full search: " + rpMessageBox::last().text));
        QVERIFY(nodeAt(part<QTreeWidget>(m_window.get(), "_matches")->invisibleRootItem(), fullPath));
    }

    // After an import that changed nothing, the window is as it was: it shows
    // what it showed, both searches work in the chosen repertory, and choosing
    // the repertory again shows it again.
    void windowAsBefore(const QStringList& before)
    {
        searchesFind("Geist", {"Geist", "Angst"});
        // A failed QVERIFY inside searchesFind returns only from that helper, so the failure is
        // checked here before comparing more.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(shownRepertory(), before);
        // Switching to the empty entry and back makes the window show the repertory again, which
        // must match what it showed before the import.
        choice()->setCurrentIndex(0);
        choice()->setCurrentIndex(1);
        QCOMPARE(shownRepertory(), before);
    }

    // Chooses path in the file dialog (none when empty), answers the overwrite
    // question, lets afterChoice run once the dialog has been answered, and
    // closes the version dialog with Cancel.
    Run import(const QString& path, QMessageBox::StandardButton answer, const std::function<void()>& afterChoice = {},
               int timeoutMs = 5000)
    {
        // The handlers run later, from inside the modal dialogs, so they share the Run through a
        // shared_ptr. The copy returned after trigger() holds only what they recorded during that
        // call.
        auto run = std::make_shared<Run>();
        answerNextModalWhere([](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; },
                             [run, path, afterChoice](QWidget* modal) {
                                 auto* dialog = static_cast<QFileDialog*>(modal);
                                 run->fileDialogTitle = dialog->windowTitle();
                                 run->fileDialogFilter = dialog->nameFilters().join(';');
                                 run->fileDialogDirectory = dialog->directory().absolutePath();
                                 // Rejecting the file dialog cancels the choice. oneLineAppended
                                 // shows that one version dialog still appears and that no
                                 // question is asked.
                                 if (path.isEmpty())
                                     dialog->reject();
                                 else
                                     chooseFile(path)(modal);
                                 // afterChoice runs after the file is chosen but before the import
                                 // opens it; fileProblems uses this to delete the file in between.
                                 if (afterChoice)
                                     afterChoice();
                             });
        answerNextModalWhere([](QWidget* modal) { return dynamic_cast<rpRepertoryVersion*>(modal) != nullptr; },
                             [run](QWidget* modal) {
                                 ++run->versionDialogs;
                                 run->versionParent = modal->parentWidget();
                                 static_cast<QDialog*>(modal)->reject();
                             },
                             timeoutMs);
        // NoButton presets no answer, for runs where the overwrite question is not expected.
        if (answer != QMessageBox::NoButton)
            rpMessageBox::setNextAnswer(answer);
        part<QAction>(m_window.get(), "_actionDataImport")->trigger();
        return *run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(m_files.isValid());
    }

    void init() { startFresh(m_databases); }

    void cleanup()
    {
        // The window goes first because it uses the database connections that m_databases owns.
        m_window.reset();
        m_databases.reset();
    }

    // One line, widget-free.

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("number");
        // "<null>" distinguishes a null level from an empty one, since empty fields are expected
        // to become null.
        QTest::addColumn<QStringList>("levels"); // "<null>" for a null text
        QTest::addColumn<QString>("drugs");
        QTest::addColumn<QStringList>("authorTitle");

        // The six levels that a row which is not a symptom would carry, all null.
        const QStringList null6(6, "<null>");
        QTest::newRow("ten fields") << "1|Kopf|Schmerz|||||ACON (2)|Kent|Rep\n"
                                    << int(ImportLine::Symptom) << 1
                                    << QStringList{"Kopf", "Schmerz", "<null>", "<null>", "<null>", "<null>"}
                                    << "Acon (2)" << QStringList{"Kent", "Rep"};
        // Fields are trimmed, including tabs. A level of blanks only becomes null, the carriage
        // return before the eleventh field is dropped, and fields past the tenth are ignored.
        QTest::newRow("blanks, carriage return, an eleventh field")
            << "  7 | Kopf |  |\tStirn ||||bell(1)| Kent |Rep\r|ignored\r\n"
            << int(ImportLine::Symptom) << 7 << QStringList{"Kopf", "<null>", "Stirn", "<null>", "<null>", "<null>"}
            << "Bell(1)" << QStringList{"Kent", "Rep"};
        QTest::newRow("carriage return in the last field")
            << "1|a||||||x (1)|Kent|Rep\r\n"
            << int(ImportLine::Symptom) << 1 << QStringList{"a", "<null>", "<null>", "<null>", "<null>", "<null>"}
            << "X (1)" << QStringList{"Kent", "Rep"};
        // Ten empty fields still make a Symptom with number 0 and null levels. The remedy list is
        // expected to be empty rather than null, while author and title are null.
        QTest::newRow("nine pipes") << "|||||||||" << int(ImportLine::Symptom) << 0 << null6 << ""
                                    << QStringList{"<null>", "<null>"};
        // Nine fields are one too few, and the kind alone reports it.
        QTest::newRow("eight pipes") << "1|a|b|c|d|e|f|g|h\n"
                                     << int(ImportLine::TooFewFields) << 0 << null6 << ""
                                     << QStringList{"<null>", "<null>"};
        QTest::newRow("empty line") << "\n"
                                    << int(ImportLine::TooFewFields) << 0 << null6 << ""
                                    << QStringList{"<null>", "<null>"};
        // A leading '#' marks a comment even after blanks, but only when the line has ten fields:
        // the short comment below reports TooFewFields, so the field count is checked first.
        QTest::newRow("comment after blanks")
            << "  #1|a||||||x (1)|Kent|Rep\n"
            << int(ImportLine::Comment) << 0 << null6 << "" << QStringList{"<null>", "<null>"};
        QTest::newRow("short comment") << "# a comment\n"
                                       << int(ImportLine::TooFewFields) << 0 << null6 << ""
                                       << QStringList{"<null>", "<null>"};
        // A number that does not parse becomes 0, and the line is still a symptom.
        QTest::newRow("number not numeric") << "12a|a||||||x (1)|Kent|Rep" << int(ImportLine::Symptom) << 0
                                            << QStringList{"a", "<null>", "<null>", "<null>", "<null>", "<null>"}
                                            << "X (1)" << QStringList{"Kent", "Rep"};
        // 2^32 + 1 is expected to give 0 rather than wrap to 1.
        QTest::newRow("number beyond 32 bits") << "4294967297|a||||||x (1)|Kent|Rep" << int(ImportLine::Symptom) << 0
                                               << QStringList{"a", "<null>", "<null>", "<null>", "<null>", "<null>"}
                                               << "X (1)" << QStringList{"Kent", "Rep"};
    }

    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, number);
        QFETCH(QStringList, levels);
        QFETCH(QString, drugs);
        QFETCH(QStringList, authorTitle);

        const ImportLine line = parseImportLine(text);
        QCOMPARE(int(line.kind), kind);
        // Only symptom lines carry the other members, so the check stops here for the other kinds.
        if (line.kind != ImportLine::Symptom)
            return;
        auto shown = [](const QString& s) { return s.isNull() ? QStringLiteral("<null>") : s; };
        QStringList parsedLevels;
        for (const QString& level : line.levels)
            parsedLevels.append(shown(level));
        QCOMPARE(line.number, number);
        QCOMPARE(parsedLevels, levels);
        QCOMPARE(line.drugs, drugs);
        QCOMPARE(QStringList({shown(line.author), shown(line.title)}), authorTitle);
    }

    void remedyField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("normalised");
        // Each part is trimmed, its first letter raised and the rest lowered, so "ACON (2)" gives
        // "Acon (2)" and "bell(1)" gives "Bell(1)".
        QTest::newRow("example") << " ACON (2) , bell(1) "
                                 << "Acon (2),Bell(1)";
        // A part of blanks is kept as an empty part, while parts with no characters at all are
        // dropped.
        QTest::newRow("blank part stays an empty part") << "a, ,b"
                                                        << "A,,B";
        QTest::newRow("parts of length 0 dropped") << ",a,,b,"
                                                   << "A,B";
        QTest::newRow("umlauts") << "ÄRGER (1),über (2)"
                                 << "Ärger (1),Über (2)";
        // Case mapping must work past Latin-1, as with Greek letters and the ĳ ligature.
        QTest::newRow("beyond ISO 8859-1") << " ΑΒΓ (1) ,ĳsel"
                                           << "Αβγ (1),Ĳsel";
        QTest::newRow("only commas") << ",,,"
                                     << "";
        QTest::newRow("already normal") << "Merc-c. (3),Kali-bi. (1)"
                                        << "Merc-c. (3),Kali-bi. (1)";
        QTest::newRow("empty") << ""
                               << "";
    }

    void remedyField()
    {
        QFETCH(QString, field);
        QFETCH(QString, normalised);
        QCOMPARE(normaliseRemedyField(field), normalised);
    }

    void lineText()
    {
        // Bytes that are not valid UTF-8 are expected to read as Latin-1, so e4 f6 fc give äöü.
        QCOMPARE(importLineText(QByteArray("1|\xe4\xf6\xfc|x\n")), QString::fromUtf8("1|äöü|x\n"));
        // The explicit length keeps the NUL in the array, and the text is expected to end there.
        QCOMPARE(importLineText(QByteArray("ab\0cd\n", 6)), QStringLiteral("ab"));
    }

    void runningNumbers_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QList<qint64>>("expected"); // 0: no warning before that row
        // After 2, the check expects 3; the row 4 therefore warns with 3.
        QTest::newRow("gap") << QList<int>{1, 2, 4} << QList<qint64>{0, 0, 3};
        // 0 warns with the expected 6 and switches the check off, so 9 then gives no warning.
        QTest::newRow("0 switches the check off") << QList<int>{5, 0, 9} << QList<qint64>{0, 6, 0};
        QTest::newRow("first row") << QList<int>{7} << QList<qint64>{0};
        // Going back from 3 to 2 warns with the 4 that was expected.
        QTest::newRow("backwards") << QList<int>{3, 2} << QList<qint64>{0, 4};
        // The expected value is a qint64, so 2147483647 + 1 appears as 2147483648 instead of
        // overflowing an int.
        QTest::newRow("after the largest number") << QList<int>{2147483647, 1} << QList<qint64>{0, 2147483648LL};
    }

    void runningNumbers()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QList<qint64>, expected);
        // One check object is used across the whole sequence, because each result depends on the
        // number before it.
        ImportNumberCheck check;
        QList<qint64> warnings;
        for (int number : numbers)
            warnings.append(check.expectedBefore(number));
        QCOMPARE(warnings, expected);
    }

    // Through the window.

    void oneLineAppended()
    {
        // An existing Boericke row makes this import append beside another repertory.
        QVERIFY(insertSymptoms({{"Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)", {}}}));
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(1);
        const QString path = writeFile(m_files, "one.csv", "1|Kopf|Schmerz|||||  ACON (2) |Kent|Rep\n");

        // No keeps the existing rows and appends the file's rows.
        const Run run = import(path, QMessageBox::No);
        QCOMPARE(run.fileDialogTitle, QStringLiteral("Datei auswählen"));
        QCOMPARE(run.fileDialogFilter, QStringLiteral("*.csv"));
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(run.versionParent, m_window.get());

        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown question = rpMessageBox::last();
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.parent.data(), m_window.get());
        QCOMPARE(question.title, QStringLiteral("Zavuzeduvad"));
        QCOMPARE(question.text, QStringLiteral("Sollen die vorhandenen Daten überschrieben werden?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(question.defaultButton, QMessageBox::Cancel);

        QSqlQuery query(repertory());
        QVERIFY(query.exec("SELECT oid, number, chapter, category, subCategory1, subCategory2, subCategory3, "
                           "subCategory4, author, zavuzeduvad, drugs FROM T_Symptoms WHERE author = 'Kent'"));
        QVERIFY(query.next());
        // oid is expected to hold a UUID as text in braces.
        QVERIFY(!QUuid::fromString(query.value(0).toString()).isNull());
        QVERIFY(query.value(0).toString().startsWith('{'));
        QCOMPARE(query.value(1).toInt(), 1);
        QCOMPARE(query.value(2).toString(), QStringLiteral("Kopf"));
        QCOMPARE(query.value(3).toString(), QStringLiteral("Schmerz"));
        // subCategory1 to subCategory4 (columns 4 to 7) must be NULL, not empty text.
        for (int i = 4; i < 8; ++i)
            QVERIFY(query.isNull(i));
        QCOMPARE(query.value(9).toString(), QStringLiteral("Rep"));
        // The remedy list is stored encrypted under a key made from author and title, and it
        // decrypts to the normalised form of "  ACON (2) ".
        const QByteArray key = remedyKeyFor("Kent", "Rep");
        QCOMPARE(decryptRemedyList(query.value(10).toByteArray(), reinterpret_cast<const quint8*>(key.constData())),
                 QStringLiteral("Acon (2)"));
        QVERIFY(!query.next());
        // Two rows in total: the Boericke row and the new Kent row.
        QCOMPARE(symptomCount(), 2);

        // Refreshed: the new repertory listed, nothing chosen, the tree empty.
        QCOMPARE(choiceTexts(), QStringList({"", "Boericke - Materia", "Kent - Rep"}));
        QCOMPARE(choice()->currentIndex(), 0);
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Zavuzeduvad"));
        // A log file is created even when every line was imported; it is simply empty.
        QCOMPARE(readAll(path + ".log"), QString());

        // The next import starts where the last file was chosen.
        const Run again = import(QString(), QMessageBox::NoButton);
        QCOMPARE(again.fileDialogDirectory, QDir(m_files.path()).absolutePath());
        QCOMPARE(again.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 1);
    }

    // A file as a damaged disk or another program may leave it: a NUL byte
    // in a line (the line ends there), a line of a megabyte, the last line
    // without its line end. The rows already stored stay.
    void awkwardFile()
    {
        QVERIFY(insertSymptoms({{"Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)", {}}}));
        m_window = std::make_unique<rpZavuzeduvad>();
        const QByteArray huge(1024 * 1024, 'x');
        const QString path = writeFile(m_files, "awkward.csv",
                                       QByteArray("1|Kopf||||||Acon (1)|Kent|Rep\n") +
                                           QByteArray("2|Kopf\0|Schmerz|||||Bell (2)|Kent|Rep\n", 38) + "3|" + huge +
                                           "||||||Nux (3)|Kent|Rep\n" + "4|Magen||||||Sulph (1)|Kent|Rep");
        const Run run = import(path, QMessageBox::No);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 1); // the question alone

        QSqlQuery query(repertory());
        QVERIFY(query.exec("SELECT number, length(chapter), chapter FROM T_Symptoms WHERE author = 'Kent' "
                           "ORDER BY number"));
        QStringList stored;
        while (query.next())
            stored << QString("%1 %2").arg(query.value(0).toInt()).arg(query.value(1).toInt());
        QCOMPARE(stored, QStringList({"1 4", "3 1048576", "4 5"}));
        QCOMPARE(symptomCount(), 4);
        QVERIFY(readAll(path + ".log")
                    .startsWith("Zeile 2 wurde nicht importiert. Grund: Die Zeile enthält weniger "
                                "als 10 Spalten.\n2|Kopf\n"));
    }

    void logMessages()
    {
        m_window = std::make_unique<rpZavuzeduvad>();
        const QString path = writeFile(m_files, "log.csv",
                                       "1|a||||||x (1)|A|T\r\n"
                                       "2|too|few\r\n"
                                       " #3|b||||||x (1)|A|T\r\n"
                                       "4|c||||||x (1)|A|T\r\n"
                                       "abc|d||||||x (1)|A|T\r\n"
                                       "9|e||||||x (1)|A|T\r\n"
                                       "\r\n"
                                       "10|f||||||x (1)|A|T");
        const Run run = import(path, QMessageBox::No);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(readAll(path + ".log"),
                 QString::fromUtf8("Zeile 2 wurde nicht importiert. Grund: Die Zeile enthält weniger als 10 Spalten.\n"
                                   "2|too|few\r\n\n"
                                   "Zeile 3 wurde nicht importiert. Grund: Die Zeile beginnt mit dem "
                                   "Kommentarzeichen '#'.\n"
                                   "Warnung: Die laufende Nummer 2 wurde nicht gefunden.\n"
                                   "Warnung: Die laufende Nummer 5 wurde nicht gefunden.\n"
                                   "Zeile 7 wurde nicht importiert. Grund: Die Zeile enthält weniger als 10 Spalten.\n"
                                   "\r\n\n"));
        // The 0 is the line with "abc". Warned rows are still stored, while rejected lines are
        // not.
        QCOMPARE(storedNumbers(), QList<int>({0, 1, 4, 9, 10}));
        QSqlQuery titles(repertory());
        QVERIFY(titles.exec("SELECT DISTINCT zavuzeduvad FROM T_Symptoms"));
        QVERIFY(titles.next());
        QCOMPARE(titles.value(0).toString(), QStringLiteral("T"));
        QVERIFY(!titles.next());
    }

    void emptyRemedyField()
    {
        m_window = std::make_unique<rpZavuzeduvad>();
        import(writeFile(m_files, "empty.csv", "1|a||||||  |A|T\n"), QMessageBox::No);
        QSqlQuery query(repertory());
        QVERIFY(query.exec("SELECT drugs FROM T_Symptoms") && query.next());
        QVERIFY(!query.isNull(0));
        // An empty remedy list is still stored as a non-null encrypted value, here 44 bytes long.
        QCOMPARE(query.value(0).toByteArray().size(), 44);
    }

    // Yes deletes every repertory's rows; the tree search forgets the old tree.
    void overwrite()
    {
        // Rows of two repertories: Yes is expected to delete both before importing.
        QVERIFY(insertSymptoms(
            {{"Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)", {}}, {"Kent", "Rep", {"Alt"}, 1, "Acon. (1)", {}}}));
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(2);
        // A search made before the import highlights a node of the old tree, which the import must
        // forget.
        part<QLineEdit>(m_window.get(), "_findKey")->setText("1");
        QTest::keyClick(part<QLineEdit>(m_window.get(), "_findKey"), Qt::Key_Return);
        QVERIFY(symptoms()->topLevelItem(0)->background(0).style() != Qt::NoBrush);

        const Run run = import(writeFile(m_files, "new.csv", numberedLines(3)), QMessageBox::Yes);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(storedNumbers(), QList<int>({1, 2, 3}));
        QCOMPARE(choiceTexts(), QStringList({"", "Kent - Rep"}));

        choice()->setCurrentIndex(1);
        // The key is still "1". It now finds "Rubrik 1" under the new tree's first chapter,
        // without reporting anything.
        QTest::keyClick(part<QLineEdit>(m_window.get(), "_findKey"), Qt::Key_Return);
        QCOMPARE(rpMessageBox::count(), 1);
        QTreeWidgetItem* found = symptoms()->topLevelItem(0)->child(0);
        QCOMPARE(found->text(0), QStringLiteral("Rubrik 1"));
        QVERIFY(found->background(0).style() != Qt::NoBrush);
    }

    void cancelAtQuestion()
    {
        QVERIFY(insertSymptoms({{"Kent", "Rep", {"Alt"}, 1, "Acon. (1)", {}}}));
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(1);
        const QString path = writeFile(m_files, "cancel.csv", numberedLines(3));
        // The log is removed first, so its presence afterwards shows it was created even though
        // the question was cancelled.
        QFile::remove(path + ".log");
        const Run run = import(path, QMessageBox::Cancel);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(storedNumbers(), QList<int>({1}));
        QCOMPARE(symptoms()->topLevelItemCount(), 1);
        QCOMPARE(choice()->currentIndex(), 1);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Kent - Rep"));
        QVERIFY(QFile::exists(path + ".log"));
        QCOMPARE(readAll(path + ".log"), QString());
    }

    void fileProblems()
    {
        m_window = std::make_unique<rpZavuzeduvad>();

        // The file is gone by the time it is opened.
        const QString vanishing = writeFile(m_files, "vanishing.csv", numberedLines(1));
        // The file is deleted after the dialog is answered and before it is read. The only box is
        // the error, shown without a parent, and no question is asked.
        Run run = import(vanishing, QMessageBox::NoButton, [vanishing] { QFile::remove(vanishing); });
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QVERIFY(!rpMessageBox::last().hadParent);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        QCOMPARE(rpMessageBox::last().text, QStringLiteral("Die Datei kann nicht zum Lesen geöffnet werden."));
        QCOMPARE(symptomCount(), 0);

        // No log can be written: reported, and the import goes on.
        rpMessageBox::clear();
        const QString path = writeFile(m_files, "nolog.csv", numberedLines(2));
        // A folder under the log's name means the log cannot be opened as a file.
        QVERIFY(QDir(m_files.path()).mkpath("nolog.csv.log"));
        // Ok is queued for the log error box, which the test expects to be shown before the
        // overwrite question.
        rpMessageBox::setNextAnswer(QMessageBox::Ok);
        run = import(path, QMessageBox::No);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 2);
        const rpMessageBox::Shown logBox = rpMessageBox::shown().at(0);
        QCOMPARE(logBox.icon, QMessageBox::Critical);
        QVERIFY(!logBox.hadParent);
        QCOMPARE(logBox.text, QStringLiteral("Die Protokolldatei kann nicht zum Schreiben geöffnet werden."));
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Question);
        QCOMPARE(symptomCount(), 2);
    }

    void failingDelete_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused by a trigger") << int(Trigger) << "refused by test";
        QTest::newRow("read-only folder") << int(ReadOnlyFolder) << "readonly database";
        QTest::newRow("transaction cannot begin") << int(OpenTransaction) << "within a transaction";
    }

    // The deletion, or the transaction before it, fails: nothing is imported,
    // and the window shows the repertory as before.
    void failingDelete()
    {
        QFETCH(int, refusal);
        QFETCH(QString, error);
        QVERIFY(insertSymptoms({{"Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)", {}},
                                {"Boericke", "Materia", {"Geist", "Angst"}, 2, "Ign. (3)", {}},
                                {"Kent", "Rep", {"Alt"}, 1, "Acon. (1)", {}}}));
        // The trigger must exist before the window is built, so every row deletion is refused.
        if (refusal == Trigger)
            failOnRepertory("DELETE");
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(1);
        searchesFind("Geist", {"Geist", "Angst"});
        const QStringList before = shownRepertory();
        const QString csv = writeFile(m_files, "del.csv", numberedLines(2, "Neu", "Rep"));

        Run run;
        if (refusal == ReadOnlyFolder) {
            // The journal cannot be made beside the database.
            const QString folder = QFileInfo(repertory().databaseName()).absolutePath();
            const QFile::Permissions rights = QFile::permissions(folder);
            WithoutFileRights asAnyUser;
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            run = import(csv, QMessageBox::Yes);
            // The rights are restored before any further check, so later cases can write to the
            // folder again.
            QVERIFY(QFile::setPermissions(folder, rights));
        } else if (refusal == OpenTransaction) {
            // A transaction already open on the same connection makes the import's own transaction
            // fail to begin.
            QVERIFY(repertory().transaction());
            run = import(csv, QMessageBox::Yes);
            QVERIFY(repertory().rollback());
        } else {
            run = import(csv, QMessageBox::Yes);
        }

        QCOMPARE(run.versionDialogs, 1);
        // Two boxes: the overwrite question and then the error.
        QCOMPARE(rpMessageBox::count(), 2);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().parent.data(), m_window.get());
        QVERIFY2(rpMessageBox::last().text.contains(error), qPrintable(rpMessageBox::last().text));
        // {1, 1, 2} are the untouched Boericke rows 1 and 2 and the Kent row 1.
        QCOMPARE(storedNumbers(), QList<int>({1, 1, 2}));
        windowAsBefore(before);
    }

    // The rows before a failing one stay, committed before the message is shown.
    void failingRow()
    {
        QVERIFY(insertSymptoms({{"Kent", "Rep", {"Alt"}, 1, "Acon. (1)", {}}}));
        // Only the insert of number 3 is refused, so rows 1 and 2 of the file go in first.
        failOnRepertory("INSERT", "WHEN NEW.number = 3");
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(1);
        const Run run = import(writeFile(m_files, "fail.csv", numberedLines(5, "Neu", "Rep")), QMessageBox::Yes);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 2);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().parent.data(), m_window.get());
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        QVERIFY2(rpMessageBox::last().text.contains("refused by test"), qPrintable(rpMessageBox::last().text));
        // Yes deleted the old Kent row, and only the file's rows 1 and 2 before the refused 3
        // remain.
        QCOMPARE(storedNumbers(), QList<int>({1, 2}));
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
        QCOMPARE(choiceTexts(), QStringList({"", "Kent - Rep"}));

        // Another connection sees them: nothing was left uncommitted.
        {
            // A second connection sees only committed rows, so a count of 2 proves the rows were
            // committed.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(repertory().databaseName());
            QVERIFY(other.open());
            QSqlQuery count(other);
            QVERIFY(count.exec("SELECT COUNT(*) FROM T_Symptoms") && count.next());
            QCOMPARE(count.value(0).toInt(), 2);
        }
        // The block has ended, so no QSqlDatabase copy still refers to "other" when it is removed.
        QSqlDatabase::removeDatabase("other");
        // Being able to begin and roll back a transaction shows the import left none open.
        QVERIFY(repertory().transaction());
        QVERIFY(repertory().rollback());

        // A tree search after the failure touches no deleted node: it finds the rows
        // of the last imported pair, which the emptied tree does not show.
        part<QLineEdit>(m_window.get(), "_findKey")->setText("Rubrik");
        QTest::keyClick(part<QLineEdit>(m_window.get(), "_findKey"), Qt::Key_Return);
        QCOMPARE(rpMessageBox::count(), 2);
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
    }

    void storageFailure_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fullDisk"); // else the commit fails
        QTest::addColumn<QString>("error");
        QTest::newRow("full disk, overwriting") << int(QMessageBox::Yes) << true << "full";
        QTest::newRow("full disk, appending") << int(QMessageBox::No) << true << "full";
        QTest::newRow("failing commit, overwriting") << int(QMessageBox::Yes) << false << "FOREIGN KEY";
        QTest::newRow("failing commit, appending") << int(QMessageBox::No) << false << "FOREIGN KEY";
    }

    // A disk that fails part of the way through, or a commit that fails at the
    // end, leaves the repertory exactly as it was, and the user is told so;
    // the window shows and searches the repertory chosen before.
    void storageFailure()
    {
        QFETCH(int, answer);
        QFETCH(bool, fullDisk);
        QFETCH(QString, error);
        QVERIFY(insertSymptoms({{"Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)", {}},
                                {"Boericke", "Materia", {"Geist", "Angst"}, 2, "Ign. (3)", {}},
                                {"Kent", "Rep", {"Alt"}, 1, "Acon. (1)", {}}}));
        // Ordering by oid keeps the row lists comparable.
        const QString everything =
            "SELECT oid, number, chapter, category, subCategory1, subCategory2, "
            "subCategory3, subCategory4, author, zavuzeduvad, drugs FROM T_Symptoms ORDER BY oid";
        const QList<QVariantList> before = rowsOf(everything);
        QSqlQuery setup(repertory());
        if (fullDisk) {
            // The file may grow by a few pages only: the disk is full long before the end.
            QVERIFY(setup.exec("PRAGMA page_count") && setup.next());
            const int pages = setup.value(0).toInt();
            QVERIFY(setup.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 3)));
        } else {
            // Every new row breaks a deferred foreign key, which only the commit checks.
            QVERIFY2(setup.exec("ALTER TABLE T_Symptoms ADD COLUMN parent REFERENCES T_Parents (id) "
                                "DEFERRABLE INITIALLY DEFERRED DEFAULT 'none'"),
                     qPrintable(setup.lastError().text()));
            QVERIFY(setup.exec("CREATE TABLE T_Parents (id TEXT PRIMARY KEY)"));
            QVERIFY(setup.exec("PRAGMA foreign_keys = ON"));
        }
        m_window = std::make_unique<rpZavuzeduvad>();
        choice()->setCurrentIndex(1);
        searchesFind("Geist", {"Geist", "Angst"});
        const QStringList shownBefore = shownRepertory();
        // Five thousand lines exceed the three-page limit, and ten lines are enough to reach the
        // failing commit.
        const QString path = writeFile(m_files, "failing.csv", numberedLines(fullDisk ? 5000 : 10, "Neu", "Rep"));
        const Run run = import(path, QMessageBox::StandardButton(answer), {}, 30000);

        QCOMPARE(rowsOf(everything).size(), before.size());
        // Whole rows are compared, oid and encrypted drugs included, so any change or leftover row
        // fails.
        QVERIFY(rowsOf(everything) == before);
        QVERIFY(setup.exec("PRAGMA integrity_check") && setup.next());
        QCOMPARE(setup.value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 2);
        const rpMessageBox::Shown shown = rpMessageBox::last();
        QCOMPARE(shown.icon, QMessageBox::Critical);
        QCOMPARE(shown.parent.data(), m_window.get());
        QVERIFY2(shown.text.contains(error) &&
                     shown.text.endsWith("Der Datenimport wurde rückgängig gemacht. Die Daten sind unverändert."),
                 qPrintable(shown.text));
        // Nothing left open for the version dialog or later writes to fall into.
        QVERIFY(repertory().transaction());
        QVERIFY(repertory().rollback());
        windowAsBefore(shownBefore);
    }

    // The progress dialog as specified; cancelling keeps the rows read before.
    void progressAndCancel()
    {
        m_window = std::make_unique<rpZavuzeduvad>();
        const int lines = 20000;
        const QString path = writeFile(m_files, "long.csv", numberedLines(lines));
        // The dialog's properties are copied while it is shown, because no progress dialog remains
        // afterwards (see the last check).
        struct Seen
        {
            QString label, cancelText, title;
            int maximum = 0;
            Qt::WindowModality modality = Qt::NonModal;
            Qt::WindowFlags flags;
            QWidget* parent = nullptr;
        };
        auto seen = std::make_shared<Seen>();
        answerNextModalWhere([](QWidget* modal) { return qobject_cast<QProgressDialog*>(modal) != nullptr; },
                             [seen](QWidget* modal) {
                                 auto* progress = static_cast<QProgressDialog*>(modal);
                                 seen->label = progress->labelText();
                                 if (auto* button = progress->findChild<QPushButton*>())
                                     seen->cancelText = button->text();
                                 seen->title = progress->windowTitle();
                                 seen->maximum = progress->maximum();
                                 seen->modality = progress->windowModality();
                                 seen->flags = progress->windowFlags();
                                 seen->parent = progress->parentWidget();
                                 // Cancelling at the first show stops the import early in the
                                 // 20000 lines.
                                 progress->cancel();
                             },
                             30000);
        const Run run = import(path, QMessageBox::No, {}, 30000);
        QCOMPARE(seen->label, QStringLiteral("Datenimport ..."));
        QCOMPARE(seen->cancelText, QStringLiteral("Abbruch"));
        QCOMPARE(seen->title, QStringLiteral("Zavuzeduvad"));
        // The maximum equals the file size in bytes, so progress is counted in bytes read.
        QCOMPARE(seen->maximum, int(QFileInfo(path).size()));
        QCOMPARE(seen->modality, Qt::ApplicationModal);
        QVERIFY(seen->flags.testFlag(Qt::WindowTitleHint) && seen->flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!seen->flags.testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(seen->parent, m_window.get());
        QCOMPARE(run.versionDialogs, 1);

        const QList<int> numbers = storedNumbers();
        QVERIFY2(!numbers.isEmpty() && numbers.size() < lines, qPrintable(QString::number(numbers.size())));
        // The last number equals the count, so the stored rows are 1 to n without gaps: a prefix
        // of the file.
        QCOMPARE(numbers.last(), numbers.size());
        QCOMPARE(choiceTexts(), QStringList({"", "Kent - Rep"}));
        QCOMPARE(choice()->currentIndex(), 0);
        QVERIFY(m_window->findChildren<QProgressDialog*>().isEmpty());
    }

    // The real Kent repertory through the window, then every symptom as the file has it.
    void realRepertory()
    {
        // The environment variable takes precedence over the path compiled into the test.
        const QString dataDir = qEnvironmentVariableIsSet("ZV_SHARED_DATA_DIR")
                                    ? qEnvironmentVariable("ZV_SHARED_DATA_DIR")
                                    : QStringLiteral(ZV_SHARED_DATA_DIR);
        const QString source = dataDir + "/kent-de/kent-de.csv";
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("the Kent repertory is not beside the project");
        // Expected per number: the levels down to the deepest non-empty one, and the remedy list.
        QHash<QString, QStringList> expected;
        while (!file.atEnd()) {
            // The file is read as Latin-1 and split on pipes, field by field as the import sees
            // it.
            const QStringList fields = QString::fromLatin1(file.readLine()).split('|');
            QStringList levels;
            for (int i = 1; i <= 6; ++i)
                levels.append(fields.at(i).trimmed());
            // Trailing empty levels are removed, so a rubric two levels deep expects two labels.
            while (!levels.isEmpty() && levels.last().isEmpty())
                levels.removeLast();
            // Keyed by the number text; the remedy list is appended after the levels.
            expected.insert(fields.at(0).trimmed(), levels << fields.at(7).trimmed());
        }
        // The import writes its log beside the file: give it a folder of its own.
        const QString copy = m_files.filePath("kent-de.csv");
        QFile::remove(copy);
        // A symbolic link puts the file in the temporary folder, so the log lands there and not
        // beside the source.
        QVERIFY(QFile::link(source, copy));

        m_window = std::make_unique<rpZavuzeduvad>();
        const Run run = import(copy, QMessageBox::Yes, {}, 300000);
        QCOMPARE(run.versionDialogs, 1);
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(symptomCount(), 68738);
        QCOMPARE(choiceTexts(), QStringList({"", QString::fromUtf8("Kent - Homöopathisches Repertorium (deutsch)")}));
        QCOMPARE(readAll(copy + ".log"), QString());

        choice()->setCurrentIndex(1);
        int numbered = 0;
        QStringList wrong;
        for (QTreeWidgetItem* child : descendants(symptoms()->invisibleRootItem())) {
            if (child->text(1).isEmpty())
                continue;
            ++numbered;
            // << binds tighter than !=, so the node's label path plus its column-2 text is
            // compared with the expected list. Only the first five mismatches are kept for the
            // message.
            if (labelPath(child) << child->text(2) != expected.value(child->text(1)) && wrong.size() < 5)
                wrong.append(child->text(1));
        }
        // Equal counts together with no mismatch mean every file number appears as exactly one
        // numbered node.
        QCOMPARE(numbered, expected.size());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    }
};

QTEST_MAIN(tst_import)
#include "tst_import.moc"
