/*
 * Tests the main repertory window rpZavuzeduvad against fresh test databases. Each test inserts
 * symptom rows, opens a window owned by the test object, picks an entry in the repertory choice to
 * load the symptom tree, and emits double clicks to gather symptoms into the calculation table. It
 * then checks the table, the actions and the message boxes. rpMessageBox records each box and
 * returns a prepared answer, so errors and questions are checked without waiting on a modal.
 * Further cases cover settings saved when the window is destroyed, the patient label, values read
 * as Qt's SQLite driver reads them, damaged files and remedy lists, and saving and restoring
 * calculation images.
 */
#include "SymptomRowReader.h"
#include "TestDatabases.h"
#include "databases.h"
#include "remedyListText.h"
#include "repertoryFixture.h"
#include "rpCalculation.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpSetup.h"
#include "rpZavuzeduvad.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUuid>

#include <memory>

namespace
{
// The same as symptomRow, but with one remedy as the default list.
SymptomRow row(const QString& author, const QString& title, const QStringList& levels, int number,
               const QString& drugs = QStringLiteral("Acon. (3)"))
{
    return symptomRow(author, title, levels, number, drugs);
}

// The example repertory "Kent - Repertorium" and a second one.
QList<SymptomRow> exampleRows()
{
    // The rows are deliberately inserted out of tree order (200 before 100 and 101), so the tests
    // show that the window sorts them. The first row has an empty middle level, which becomes a
    // node with an empty label.
    return {
        row("Kent", "Repertorium", {"Magen", "", "Druck"}, 200, "Nux-v. (3)"),
        row("Kent", "Repertorium", {"Kopf", "Schmerz", "Stirn"}, 102, "Bell. (3),Acon. (2)"),
        row("Kent", "Repertorium", {"Kopf"}, 100, "Acon. (1)"),
        row("Kent", "Repertorium", {"Kopf", "Schmerz"}, 101, "Bell. (2)"),
        row("Boericke", "Materia", {"Geist"}, 1, "Sulph. (2)"),
    };
}
} // namespace

class tst_repertoryWindow : public QObject
{
    Q_OBJECT

private:
    // Declared before m_window. cleanup resets the window explicitly first, so it never outlives
    // the databases it reads.
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<rpZavuzeduvad> m_window;

    // Assigning a new window destroys one opened earlier, and that destruction writes its
    // settings.
    rpZavuzeduvad* openWindow()
    {
        m_window = std::make_unique<rpZavuzeduvad>();
        return m_window.get();
    }
    // Destroying the window is what writes its settings. Several tests close it and then read
    // QSettings.
    void closeWindow() { m_window.reset(); }

    // part<> looks up a child by object name. The helpers fetch it again on every call, because
    // m_window can be replaced.
    QComboBox* choice() { return part<QComboBox>(m_window.get(), "_zavuzeduvad"); }
    QTreeWidget* symptoms() { return part<QTreeWidget>(m_window.get(), "_twSymptoms"); }
    rpCalculation* calculation() { return part<rpCalculation>(m_window.get(), "_twCalculation"); }
    QAction* action(const char* name) { return part<QAction>(m_window.get(), name); }
    QString drugs() { return part<QLabel>(m_window.get(), "_drugs")->text(); }
    QString patient() { return part<QLabel>(m_window.get(), "_patient")->text(); }

    // Picks an entry by its exact text. The index must be above 0, because entry 0 is the empty
    // entry that loads nothing.
    void choose(const QString& text)
    {
        const int index = choice()->findText(text);
        QVERIFY2(index > 0, qPrintable(text));
        choice()->setCurrentIndex(index);
    }

    // Follows the labels downward from the root. For example, {"Kopf", "Schmerz"} finds the
    // second-level node under Kopf.
    QTreeWidgetItem* node(const QStringList& labels) { return nodeAt(symptoms()->invisibleRootItem(), labels); }

    // Emits the tree's signal directly instead of simulating a mouse click. This also lets a test
    // pass a null item.
    void doubleClick(QTreeWidgetItem* item) { Q_EMIT symptoms()->itemDoubleClicked(item, 0); }

    QStringList calculationLabels() { return symptomLabels(calculation()); }

    // Checks, in this order: calculate, delete, print and save.
    void compareActions(bool calculate, bool remove, bool print, bool save)
    {
        QCOMPARE(action("_actionCalculate")->isEnabled(), calculate);
        QCOMPARE(action("_actionDeleteCalculation")->isEnabled(), remove);
        QCOMPARE(action("_actionPrint")->isEnabled(), print);
        QCOMPARE(action("_actionSaveCalculation")->isEnabled(), save);
    }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init() { startFresh(m_databases); }

    // The window is destroyed first, and the singleton pointer must be null afterwards. Only then
    // are the databases dropped.
    void cleanup()
    {
        m_window.reset();
        QCOMPARE(rpZavuzeduvad::instance(), nullptr);
        m_databases.reset();
    }

    void form()
    {
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(window->objectName(), QStringLiteral("rpZavuzeduvad"));
        QVERIFY(window->isWindow());
        QVERIFY(!window->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!window->windowIcon().isNull());
        QVERIFY(!window->menuWidget());

        struct Expected
        {
            const char* name;
            const char* text;
            const char* iconText;
            const char* toolTip;
            const char* shortcut;
            bool enabled;
        };
        // A null iconText or toolTip skips that comparison. An empty shortcut string compares
        // against an empty key sequence.
        const Expected actions[] = {
            {"_actionPrint", "Berechnung drucken ...", "Aktuelle Berechnung drucken",
             "Aktuelle Berechnung drucken (Strg+P)", "Ctrl+P", false},
            {"_actionDataImport", "Datenimport ...", nullptr, "Datenimport (Strg+I)", "Ctrl+I", true},
            {"_actionExportCsv", "Berechnung exportieren ...", "Aktuelle Berechnung nach Excel exportieren",
             "Aktuelle Berechnung nach Excel  exportieren", "", true},
            {"_actionCalculate", "Berechnen", nullptr, "Berechnen (Strg+B)", "Ctrl+B", false},
            {"_actionDeleteCalculation", "Berechnung löschen ...", nullptr, "Berechnung löschen", "", false},
            {"_actionSaveCalculation", "Berechnung speichern", nullptr, "Berechnung speichern (Strg+S)", "Ctrl+S",
             false},
            {"_actionSetup", "Einstellungen ...", nullptr, nullptr, "", true},
            {"_actionOpenPatientManagement", "Zur Patientenverwaltung wechseln", nullptr,
             "Zur Patientenverwaltung wechseln (F4)", "F4", true},
        };
        QStringList created;
        // Only direct children whose names start with "_action" are collected, in creation order.
        // That order must match the table's order.
        for (QAction* a : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (a->objectName().startsWith("_action"))
                created.append(a->objectName());
        }
        QStringList expectedOrder;
        for (const Expected& e : actions) {
            expectedOrder.append(e.name);
            QAction* a = action(e.name);
            QCOMPARE(a->parent(), window);
            QCOMPARE(a->text(), QString::fromUtf8(e.text));
            if (e.iconText)
                QCOMPARE(a->iconText(), QString::fromUtf8(e.iconText));
            if (e.toolTip)
                QCOMPARE(a->toolTip(), QString::fromUtf8(e.toolTip));
            QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(e.shortcut)));
            QCOMPARE(a->isEnabled(), e.enabled);
            QVERIFY2(!a->icon().isNull(), e.name);
        }
        QCOMPARE(created, expectedOrder);

        auto* toolBar = part<QToolBar>(window, "_toolBar");
        QCOMPARE(toolBar->windowTitle(), QStringLiteral("toolBar"));
        QCOMPARE(window->toolBarArea(toolBar), Qt::TopToolBarArea);
        // Separators are recorded as "|", so the toolbar's grouping is checked as well as its
        // order.
        QStringList order;
        for (QAction* a : toolBar->actions())
            order.append(a->isSeparator() ? QStringLiteral("|") : a->objectName());
        // The export stands beside printing, the other way out of a calculation.
        QCOMPARE(order, QStringList({"_actionDataImport", "_actionSaveCalculation", "|", "_actionCalculate",
                                     "_actionDeleteCalculation", "|", "_actionPrint", "_actionExportCsv", "|",
                                     "_actionSetup", "|", "_actionOpenPatientManagement"}));

        QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("centralwidget"));
        QCOMPARE(window->statusBar()->objectName(), QStringLiteral("statusbar"));
        QLabel* patientLabel = part<QLabel>(window, "_patient");
        QCOMPARE(patientLabel->text(), QStringLiteral("Patient:"));
        QVERIFY(patientLabel->font().bold());
        QCOMPARE(patientLabel->font().pointSize(), 10);
        QCOMPARE(patientLabel->styleSheet(), QStringLiteral("color:#dd0000"));
        QCOMPARE(part<QLabel>(window, "label")->text(), QStringLiteral("Verwendetes Zavuzeduvad:"));
        QCOMPARE(choice()->sizePolicy().horizontalStretch(), 1);
        QCOMPARE(choice()->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

        auto* splitter = part<QSplitter>(window, "_splitter");
        QCOMPARE(splitter->orientation(), Qt::Horizontal);
        QVERIFY(!splitter->childrenCollapsible());
        QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("_tabWidget"));
        QCOMPARE(splitter->widget(1)->objectName(), QStringLiteral("tabWidget_2"));
        auto* tabs = part<QTabWidget>(window, "_tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Symptome"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Suche"));
        QCOMPARE(part<QTabWidget>(window, "tabWidget_2")->tabText(0), QStringLiteral("Berechnungen"));
        QCOMPARE(part<QLineEdit>(window, "_findKey")->toolTip(),
                 QStringLiteral("Bitte geben Sie einen Suchbegriff oder eine Symptomnummer ein"));
        QCOMPARE(part<QLineEdit>(window, "_findKey2")->toolTip(), part<QLineEdit>(window, "_findKey")->toolTip());
        QCOMPARE(part<QToolButton>(window, "_btnFindPrevious")->text(), QStringLiteral("..."));
        QCOMPARE(part<QToolButton>(window, "_btnFindNext")->text(), QStringLiteral("..."));

        QCOMPARE(symptoms()->columnCount(), 2);
        QCOMPARE(symptoms()->headerItem()->text(0), QStringLiteral("Symptome"));
        QCOMPARE(symptoms()->headerItem()->text(1), QStringLiteral("Nr."));
        QCOMPARE(symptoms()->indentation(), 15);
        QVERIFY(symptoms()->allColumnsShowFocus());
        auto* matches = part<QTreeWidget>(window, "_matches");
        QCOMPARE(matches->columnCount(), 2);
        QCOMPARE(matches->headerItem()->text(0), QStringLiteral("Symptom"));
        QCOMPARE(matches->headerItem()->text(1), QStringLiteral("Nr"));
        QCOMPARE(calculation()->headerItem()->text(0), QStringLiteral("Symptom"));
        QCOMPARE(calculation()->autoExpandDelay(), 0);
        QVERIFY(!calculation()->rootIsDecorated());
        QVERIFY(part<QLabel>(window, "_drugs")->wordWrap());
        QCOMPARE(drugs(), QString());
    }

    // With no stored settings, the window shows at 400×300 on the empty entry, with no tree and
    // every action disabled.
    void firstStartWithoutSettings()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(rpZavuzeduvad::instance(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(400, 300));
        QCOMPARE(choice()->currentIndex(), 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("Zavuzeduvad"));
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
        compareActions(false, false, false, false);
    }

    // Writes the window's size, choice and splitter at destruction, then checks that a second
    // window restores all three.
    void settingsWrittenAtDestructionAndRestored()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        window->resize(640, 420);
        choose("Kent - Repertorium");
        auto* splitter = part<QSplitter>(window, "_splitter");
        splitter->setSizes({150, 300});
        // The sizes are read back, because the splitter may adjust the requested 150/300.
        const QList<int> sizes = splitter->sizes();
        closeWindow();

        QSettings settings;
        QCOMPARE(settings.value("zavuzeduvad/title").toString(), QStringLiteral("Kent - Repertorium"));
        // The two splitter sizes are stored as the width and height of a QSize.
        QCOMPARE(settings.value("zavuzeduvad/splitter").toSize(), QSize(sizes.at(0), sizes.at(1)));
        QVERIFY(!settings.value("zavuzeduvad/geometry").toByteArray().isEmpty());

        window = openWindow();
        QCOMPARE(window->size(), QSize(640, 420));
        QCOMPARE(part<QSplitter>(window, "_splitter")->sizes(), sizes);
        QCOMPARE(choice()->currentText(), QStringLiteral("Kent - Repertorium"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kent - Repertorium"));
        QVERIFY(node({"Kopf", "Schmerz", "Stirn"}));
    }

    // Index 2 is the exact entry: entry 0 is empty, and entry 1 is the other repertory, which
    // sorts before it. A title that differs in letter case, or is unknown, leaves index -1 with no
    // selection. An empty title selects entry 0.
    void storedTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("windowTitle");
        QTest::newRow("exact") << "Kent - Repertorium" << 2 << "Kent - Repertorium";
        QTest::newRow("letter case differs") << "kent - repertorium" << -1 << "Zavuzeduvad";
        QTest::newRow("unknown") << "Hering - Guiding" << -1 << "Zavuzeduvad";
        QTest::newRow("empty entry") << "" << 0 << "Zavuzeduvad";
    }

    void storedTitle()
    {
        QFETCH(QString, title);
        QFETCH(int, index);
        QFETCH(QString, windowTitle);
        QVERIFY(insertSymptoms(exampleRows()));
        QSettings().setValue("zavuzeduvad/title", title);
        // Bytes that cannot be restored as a geometry, so the form's own size of 752×439 stays.
        QSettings().setValue("zavuzeduvad/geometry", QByteArray("no geometry"));
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(choice()->currentIndex(), index);
        QCOMPARE(window->windowTitle(), windowTitle);
        // A loaded entry gives the two top-level chapters of the example rows.
        QCOMPARE(symptoms()->topLevelItemCount(), index > 0 ? 2 : 0);
        // A geometry that cannot be restored leaves the form's size.
        QCOMPARE(window->size(), QSize(752, 439));
    }

    // Closing only hides the window: the instance, the loaded tree and the gathered symptoms all
    // survive a later show().
    void closingOnlyHides()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Kent - Repertorium");
        doubleClick(node({"Kopf"}));
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(rpZavuzeduvad::instance(), window);
        window->show();
        QCOMPARE(choice()->currentText(), QStringLiteral("Kent - Repertorium"));
        QVERIFY(node({"Kopf", "Schmerz", "Stirn"}));
        QCOMPARE(calculationLabels(), QStringList({"Kopf (100)"}));
    }

    void patientLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("female");
        QTest::addColumn<QString>("expected");
        QTest::newRow("man") << "Muster, Max" << false << "Patient: Muster, Max";
        QTest::newRow("woman") << "Muster, Erika" << true << "Patientin: Muster, Erika";
        QTest::newRow("none") << "" << true << "Es ist kein Patient ausgewählt!";
    }

    void patientLabel()
    {
        QFETCH(QString, name);
        QFETCH(bool, female);
        QFETCH(QString, expected);
        rpZavuzeduvad* window = openWindow();
        window->setPatientLabel(name, female);
        QCOMPARE(patient(), expected);
    }

    // Only the exact text "weiblich" gives "Patientin". Any other value, including "Weiblich" or
    // an empty string, gives "Patient". Without a patient, the message stays.
    void patientGender_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("genders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("weiblich") << "Patient: Max" << QStringList{"weiblich"} << "Patientin: Max";
        QTest::newRow("twice") << "Patient: Max" << QStringList{"weiblich", "weiblich"} << "Patientin: Max";
        QTest::newRow("back") << "Patientin: Eva" << QStringList{"männlich"} << "Patient: Eva";
        QTest::newRow("empty") << "Patientin: Eva" << QStringList{""} << "Patient: Eva";
        QTest::newRow("letter case") << "Patientin: Eva" << QStringList{"Weiblich"} << "Patient: Eva";
        QTest::newRow("no patient") << "" << QStringList{"weiblich", "männlich"} << "Es ist kein Patient ausgewählt!";
    }

    void patientGender()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, genders);
        QFETCH(QString, expected);
        rpZavuzeduvad* window = openWindow();
        // section(": ", 1) takes the name after the colon, which is empty for an empty start. The
        // second argument is the gender, read from the label's prefix.
        window->setPatientLabel(start.section(": ", 1), start.startsWith("Patientin"));
        for (const QString& gender : genders)
            window->setPatientGender(gender);
        QCOMPARE(patient(), expected);
    }

    // Adds a 250-character title, an author containing '|', an empty author and a NULL author, to
    // test how the choice list builds its texts and data.
    void choiceList()
    {
        const QString longTitle(250, 'T');
        QList<SymptomRow> rows = exampleRows();
        rows << row("Long", longTitle, {"x"}, 1) << row("Pipe|d", "Title", {"x"}, 1) << row("", "Empty", {"x"}, 1);
        SymptomRow nullAuthor = row("", "Null", {"x"}, 1);
        nullAuthor.author = QVariant();
        rows << nullAuthor;
        QVERIFY(insertSymptoms(rows));
        rpZavuzeduvad* window = openWindow();

        QStringList texts, data;
        for (int i = 0; i < choice()->count(); ++i) {
            texts.append(choice()->itemText(i));
            data.append(choice()->itemData(i).toString());
        }
        QCOMPARE(texts.first(), QString());
        QVERIFY(!choice()->itemData(0).isValid());
        // "Long - " has 7 characters, so together with 250 'T's the entry text is 257 long.
        // left(200) keeps the prefix and 193 'T's.
        const QString longText = QString("Long - " + longTitle).left(200);
        QCOMPARE(texts, QStringList({"", " - Null", " - Empty", "Boericke - Materia", "Kent - Repertorium", longText,
                                     "Pipe|d - Title"}));
        // The item data joins author and title with '|' and no escaping, so "Pipe|d|Title" cannot
        // be split back unambiguously.
        QCOMPARE(data, QStringList({"", "|Null", "|Empty", "Boericke|Materia", "Kent|Repertorium", "Long|" + longTitle,
                                    "Pipe|d|Title"}));

        // The title is not cut; the settings keep the cut entry text.
        choose(longText);
        QCOMPARE(window->windowTitle(), "Long - " + longTitle);
        QCOMPARE(symptoms()->topLevelItemCount(), 1);

        // These three entries load no tree and reset the title to the program's name.
        for (const QString& text :
             {QStringLiteral("Pipe|d - Title"), QStringLiteral(" - Empty"), QStringLiteral(" - Null")}) {
            choose(text);
            QCOMPARE(window->windowTitle(), QStringLiteral("Zavuzeduvad"));
            QCOMPARE(symptoms()->topLevelItemCount(), 0);
        }
        choose(longText);
        closeWindow();
        // The settings keep the shortened entry text, not the full title.
        QCOMPARE(QSettings().value("zavuzeduvad/title").toString(), longText);
    }

    void emptyDatabase()
    {
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(choice()->count(), 1);
        QCOMPARE(window->windowTitle(), QStringLiteral("Zavuzeduvad"));
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // Without the symptoms table, only the empty entry is listed, and a single critical box naming
    // the table is shown on the window.
    void failingQueries()
    {
        QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName)).exec("DROP TABLE T_Symptoms");
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(choice()->count(), 1);
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.parent.data(), window);
        QCOMPARE(box.title, QStringLiteral("Zavuzeduvad"));
        QVERIFY2(box.text.contains("T_Symptoms"), qPrintable(box.text));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // The renamed column breaks only the load, not the choice list. The box is shown on choosing,
    // the title still changes, and the wait cursor is removed again.
    void failingLoad()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        QVERIFY(QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName))
                    .exec("ALTER TABLE T_Symptoms RENAME COLUMN drugs TO remedies"));
        rpZavuzeduvad* window = openWindow();
        QCOMPARE(rpMessageBox::count(), 0);
        choose("Kent - Repertorium");
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        QVERIFY2(rpMessageBox::last().text.contains("drugs"), qPrintable(rpMessageBox::last().text));
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
        QCOMPARE(window->windowTitle(), QStringLiteral("Kent - Repertorium"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // The repertory file cut short while the program runs (a drive pulled, a
    // copy gone wrong): the rows that can no longer be read end the load and
    // the full search with the driver's error, and the program goes on.
    void fileCutShortWhileRunning()
    {
        // 2000 rows of 40 remedies each make the file larger than 1 MiB, so cutting it in half
        // removes rows the load still needs.
        QList<SymptomRow> rows;
        const QString remedies = QStringList(40, "Bell. (2)").join(',');
        for (int i = 0; i < 2000; ++i)
            rows.append(row("A", "T", {QString("Kapitel %1").arg(i, 4, 10, QChar('0'))}, i + 1, remedies));
        QVERIFY(insertSymptoms(rows));
        openWindow(); // reads the choice list, not yet the rows
        QFile file(m_databases->dataPath() + "/zavuzeduvad.db");
        QVERIFY(file.size() > 1024 * 1024);
        // Halves the file on disk while the window's connection stays open.
        QVERIFY(file.resize(file.size() / 2));

        choose("A - T");
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        // The message carries the driver's error text, which proves the load stopped on the error
        // instead of treating the cut as the end of the rows.
        QVERIFY2(rpMessageBox::last().text.contains("Unable to fetch row"), qPrintable(rpMessageBox::last().text));
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
        QVERIFY(!QApplication::overrideCursor());

        part<QLineEdit>(m_window.get(), "_findKey2")->setText("Kapitel");
        // Calls the window's find slot by name. invokeMethod returns false if no such invokable
        // exists.
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), "find"));
        QCOMPARE(rpMessageBox::count(), 2);
        QVERIFY2(rpMessageBox::last().text.contains("Unable to fetch row"), qPrintable(rpMessageBox::last().text));
        QCOMPARE(part<QTreeWidget>(m_window.get(), "_matches")->topLevelItemCount(), 0);
    }

    // A file that goes bad while its rows are read (a drive pulled during a
    // load) ends the rows with the error Qt's driver gives, instead of
    // ending them as if all had been read.
    void rowsEndWithTheErrorOfAFileGoneBad()
    {
        QList<SymptomRow> rows;
        const QString remedies = QStringList(40, "Bell. (2)").join(',');
        for (int i = 0; i < 2000; ++i)
            rows.append(row("A", "T", {"Kapitel"}, i + 1, remedies));
        QVERIFY(insertSymptoms(rows));
        // Reopened, so that no page of the file is held in memory.
        closeDatabases();
        QVERIFY(openDatabases());
        QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
        // Forward-only, so each next() fetches from the file instead of from rows already
        // buffered.
        query.setForwardOnly(true);
        QVERIFY(query.exec("SELECT number, drugs FROM T_Symptoms ORDER BY rowid"));
        SymptomRowReader reader(query);
        // The first row is read before the cut. That is why the count below starts at 1.
        QVERIFY(reader.next());
        QFile file(m_databases->dataPath() + "/zavuzeduvad.db");
        QVERIFY(file.size() > 1024 * 1024);
        QVERIFY(file.resize(file.size() / 2));
        int read = 1;
        while (reader.next())
            ++read;
        // Fewer rows than were written, and the reader exposes the driver's error instead of
        // ending quietly.
        QVERIFY2(read < rows.size(), qPrintable(QString::number(read)));
        QVERIFY2(reader.errorText().contains("Unable to fetch row"), qPrintable(reader.errorText()));
    }

    // outline prints "[label] (number)" for each node, indenting two spaces per level. A node
    // without its own row has no number, and an empty level becomes "[]".
    void exampleTree()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        openWindow();
        choose("Kent - Repertorium");
        QCOMPARE(
            outline(symptoms()->invisibleRootItem()),
            QStringLiteral("[Kopf] (100)\n  [Schmerz] (101)\n    [Stirn] (102)\n[Magen]\n  []\n    [Druck] (200)\n"));
        QTreeWidgetItem* stirn = node({"Kopf", "Schmerz", "Stirn"});
        // Column 2 holds the decrypted remedy list, and column 3 the row's oid as a UUID.
        QCOMPARE(stirn->text(2), QStringLiteral("Bell. (3),Acon. (2)"));
        QVERIFY(QUuid::fromString(stirn->text(3)).isNull() == false);
        QTreeWidgetItem* magen = node({"Magen"});
        // Nodes created only as part of a path carry a single column.
        QCOMPARE(magen->columnCount(), 1);

        choose("Boericke - Materia");
        QCOMPARE(outline(symptoms()->invisibleRootItem()), QStringLiteral("[Geist] (1)\n"));
        QCOMPARE(symptoms()->topLevelItem(0)->text(2), QStringLiteral("Sulph. (2)"));
        // Entry 0 clears the tree.
        choice()->setCurrentIndex(0);
        QCOMPARE(symptoms()->topLevelItemCount(), 0);
    }

    void databaseOrder()
    {
        // Eight rows whose single chapter labels test the sort order. The row with no levels has a
        // NULL chapter.
        QVERIFY(insertSymptoms({
            row("A", "T", {"b"}, 1),
            row("A", "T", {"10"}, 2),
            row("A", "T", {"B"}, 3),
            row("A", "T", {"9"}, 4),
            row("A", "T", {"Ä"}, 5),
            row("A", "T", {"z", "x"}, 6),
            row("A", "T", {"z"}, 7),
            row("A", "T", {}, 8),
        }));
        openWindow();
        choose("A - T");
        // NULL first, then byte order: numerals (kept as texts), upper case, lower case, umlauts.
        QCOMPARE(outline(symptoms()->invisibleRootItem()),
                 QStringLiteral("[] (8)\n[10] (2)\n[9] (4)\n[B] (3)\n[b] (1)\n[z] (7)\n  [x] (6)\n[Ä] (5)\n"));
    }

    // The load reads its rows from SQLite's statement itself and takes its order
    // from an index: every value must read as Qt's driver gives it, whatever
    // SQLite stored (texts, bytes, numbers in the number column), and the tree
    // must be the one the sorting query builds.
    void loadReadsRowsAsTheDriverDoes()
    {
        // Texts that look like numbers, hex, exponents, padded values, an embedded NUL, a DEL
        // character and an empty string. None of them may be converted while loading.
        QList<SymptomRow> rows;
        const QStringList texts{"Kopf",    "12",  "1.5",  "1e3", "0.1",  "1e-7", "12345678901234567890",
                                "-0",      " 7 ", "0x1A", "Ä",   "kopf", "",     QString::fromLatin1("Ko\0pf", 5),
                                "Kopf\x7f"};
        int number = 1;
        for (const QString& chapter : texts) {
            // Each text yields three rows: a leaf, a child whose remedies include a character
            // above U+00FF, and a row whose empty category is followed by "1.25".
            rows.append(row("A", "T", {chapter}, number++));
            rows.append(row("A", "T", {chapter, "Schmerz"}, number++, QString("Bell. (2),") + QChar(0x3A9) + " (1)"));
            rows.append(row("A", "T", {chapter, "", "1.25"}, number++));
        }
        // Same levels as an earlier row. It must give a second node rather than being merged.
        rows.append(row("A", "T", {"Kopf"}, number++, "Nux-v. (3)")); // a second node with the same levels
        rows.append(row("A", "T", {"Kopf", "Schmerz"}, 0, QString()));
        QVERIFY(insertSymptoms(rows));
        QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName);
        QSqlQuery insert(db);
        // Raw rows inserted as SQLite values of other types: a chapter and category stored as
        // bytes with a NULL number, a real number with integer remedies, and remedies stored as
        // bytes with an inner zero byte.
        QVERIFY(insert.exec("INSERT INTO T_Symptoms (oid, number, chapter, category, author, zavuzeduvad, drugs) "
                            "VALUES ('{blob}', NULL, X'4b6f7066', X'c3a4', 'A', 'T', 'plain text'), "
                            "('{real}', 2.5, 'Zahn', NULL, 'A', 'T', 7), "
                            "('{odd}', 99, 'Zahn', 'Wurzel', 'A', 'T', X'410042')"));

        // What Qt's driver gives for each row, in the query's order.
        const QString load = "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, "
                             "number, drugs, oid FROM T_Symptoms WHERE author='A' and zavuzeduvad='T' "
                             "ORDER BY chapter, category, subCategory1, subCategory2, subCategory3, subCategory4";
        // The key derived from this author and title, used to decrypt the remedies exactly as the
        // window does.
        const QByteArray key = remedyKeyFor("A", "T");
        QHash<QString, QStringList> expected;
        QSqlQuery query(db);
        QVERIFY(query.exec(load));
        while (query.next()) {
            QString label;
            // The label is the last non-empty of the six levels. For example, {"Kopf", "", "1.25"}
            // gives "1.25".
            for (int i = 0; i < 6; ++i)
                if (!query.value(i).toString().isEmpty())
                    label = query.value(i).toString();
            expected.insert(
                query.value(8).toString(),
                {label, query.value(6).toString(),
                 decryptRemedyList(query.value(7).toByteArray(), reinterpret_cast<const quint8*>(key.constData()))});
        }
        // Keyed by oid, so every row must have its own oid: the written rows plus the three raw
        // ones.
        QCOMPARE(expected.size(), rows.size() + 3);

        openWindow();
        choose("A - T");
        const QString indexed = outline(symptoms()->invisibleRootItem());
        QHash<QString, QStringList> loaded;
        for (QTreeWidgetItem* child : descendants(symptoms()->invisibleRootItem())) {
            // Only nodes with four columns come from a row. Path-only nodes are skipped.
            if (child->columnCount() == 4)
                loaded.insert(child->text(3), {child->text(0), child->text(1), child->text(2)});
        }
        QCOMPARE(loaded, expected);
        // The category stored as bytes is read as UTF-8 text, and the NULL number reads as an
        // empty string.
        QCOMPARE(loaded.value("{blob}").mid(0, 2), QStringList({QString::fromUtf8("ä"), QString()}));
        QCOMPARE(loaded.value("{real}").at(1), QString("2.5"));

        // The same tree from the sorting query, as in a file without the index.
        QVERIFY(QSqlQuery(db).exec("DROP INDEX T_Symptoms_tree"));
        choice()->setCurrentIndex(0);
        choose("A - T");
        QCOMPARE(outline(symptoms()->invisibleRootItem()), indexed);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void textsOfEveryEncoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("UTF-8") << "UTF-8";
        QTest::newRow("UTF-16le") << "UTF-16le";
        QTest::newRow("UTF-16be") << "UTF-16be";
    }

    // A repertory file may keep its texts in any of SQLite's encodings. The
    // load gives each text as Qt's driver reads it; in a UTF-16 file that is
    // the text as stored, an unpaired surrogate included.
    void textsOfEveryEncoding()
    {
        QFETCH(QString, encoding);
        const QString path = m_databases->dataPath() + "/zavuzeduvad.db";
        // The file is removed and recreated, so its text encoding can be chosen before any table
        // exists.
        closeDatabases();
        QVERIFY(QFile::remove(path));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "encoding");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QString("PRAGMA encoding='%1'").arg(encoding)));
            // The first table fixes the file's encoding.
            QVERIFY(QSqlQuery(db).exec("CREATE TABLE probe (a)"));
            QVERIFY(QSqlQuery(db).exec("DROP TABLE probe"));
        }
        // The connection's handle goes out of scope in the block above. Only then can Qt remove
        // the connection without it still being in use.
        QSqlDatabase::removeDatabase("encoding");
        QVERIFY(openDatabases());
        QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName);
        QSqlQuery stored(db);
        QVERIFY(stored.exec("PRAGMA encoding") && stored.next());
        QCOMPARE(stored.value(0).toString(), encoding);

        // A high and a low surrogate, used alone and as a pair.
        const QChar high(0xD83D), low(0xDC78);
        const QStringList texts{QString("Lone") + high + "x", QString(low) + " Schmerz", QString("Paar ") + high + low,
                                QString("Lone") + high + "y", "Kopf", QString::fromUtf8("Äußeres"), QString(high)};
        QList<SymptomRow> rows;
        int number = 1;
        for (const QString& text : texts) {
            rows.append(row("A", "T", {text}, number++));
            rows.append(row("A", "T", {text, text + "-"}, number++)); // the path repeats the row before
            rows.append(row("A", "T", {text, "Stirn", text}, number++));
        }
        QVERIFY(insertSymptoms(rows));

        QHash<QString, QStringList> driver; // oid: the levels as Qt's driver reads them
        // Each number's levels as the driver reads them, for comparing against what was written.
        QHash<int, QStringList> byNumber;
        QSqlQuery query(db);
        QVERIFY(query.exec("SELECT oid, number, chapter, category, subCategory1 FROM T_Symptoms"));
        while (query.next()) {
            const QStringList levels{query.value(2).toString(), query.value(3).toString(), query.value(4).toString()};
            driver.insert(query.value(0).toString(), levels);
            byNumber.insert(query.value(1).toInt(), levels);
        }
        QCOMPARE(driver.size(), rows.size());

        openWindow();
        choose("A - T");
        int checked = 0;
        for (QTreeWidgetItem* child : descendants(symptoms()->invisibleRootItem())) {
            if (child->columnCount() != 4)
                continue;
            QStringList levels;
            // Builds the node's path by walking up through its parents.
            for (QTreeWidgetItem* node = child; node; node = node->parent())
                levels.prepend(node->text(0));
            const QStringList expected = driver.value(child->text(3));
            // Only as many levels as the node's path has are compared. Deeper levels the driver
            // reads are empty.
            QCOMPARE(levels, expected.mid(0, levels.size()));
            ++checked;
        }
        QCOMPARE(checked, rows.size());
        // Only a UTF-16 file keeps unpaired surrogates as written. Empty levels are removed before
        // comparing against the written levels.
        if (encoding != "UTF-8") {
            for (const SymptomRow& written : rows) {
                QStringList levels = byNumber.value(written.number);
                levels.removeAll(QString());
                QCOMPARE(levels, written.levels);
            }
        }
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // The real Kent repertory: every row becomes one numbered node carrying its own remedy list.
    void realRepertory()
    {
        // The environment variable overrides the directory compiled into the test. If the file is
        // missing, the test is skipped instead of failing.
        const QString dataDir = qEnvironmentVariableIsSet("ZV_SHARED_DATA_DIR")
                                    ? qEnvironmentVariable("ZV_SHARED_DATA_DIR")
                                    : QStringLiteral(ZV_SHARED_DATA_DIR);
        QFile file(dataDir + "/kent-de/kent-de.csv");
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("the Kent repertory is not beside the project");
        QList<SymptomRow> rows;
        QHash<QString, QString> drugsByNumber;
        while (!file.atEnd()) {
            // Each line is read as Latin-1 and split on '|': number, six levels, remedies, author
            // and title.
            const QStringList fields = QString::fromLatin1(file.readLine()).split('|');
            QVERIFY(fields.size() >= 10);
            SymptomRow symptom;
            symptom.number = fields.at(0).trimmed().toInt();
            for (int i = 1; i <= 6; ++i)
                symptom.levels.append(fields.at(i).trimmed());
            symptom.drugs = fields.at(7).trimmed();
            symptom.author = fields.at(8).trimmed();
            symptom.title = fields.at(9).trimmed();
            drugsByNumber.insert(QString::number(symptom.number), symptom.drugs);
            rows.append(symptom);
        }
        QVERIFY(insertSymptoms(rows));
        openWindow();
        choose(QString::fromUtf8("Kent - Homöopathisches Repertorium (deutsch)"));

        int numbered = 0;
        int wrong = 0;
        for (QTreeWidgetItem* child : descendants(symptoms()->invisibleRootItem())) {
            // Nodes without a number are path nodes. Each numbered node must carry the remedy list
            // of the row with that number.
            if (child->text(1).isEmpty())
                continue;
            ++numbered;
            if (child->text(2) != drugsByNumber.value(child->text(1)))
                ++wrong;
        }
        // As many numbered nodes as rows: each row gave exactly one node.
        QCOMPARE(numbered, rows.size());
        QCOMPARE(wrong, 0);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void storedRemedyLists()
    {
        SymptomRow plain = row("A", "T", {"plain"}, 1);
        // UTF-16LE bytes with an odd byte at the end, stored without an envelope. They read as
        // "Acon.".
        QVERIFY(insertRawSymptom(plain, QByteArray("A\0c\0o\0n\0.\0", 10) + 'x'));
        SymptomRow damaged = row("A", "T", {"damaged"}, 2);
        // These fixed bytes are stored as the remedy list as they are. The load must show them as
        // empty text and raise no error.
        QByteArray envelope = QByteArray::fromHex("5458454e56303101") + QByteArray(40, '\x11');
        QVERIFY(insertRawSymptom(damaged, envelope));
        QVERIFY(insertSymptoms({row("A", "T", {"good"}, 3, QString("Nux-v. (3),") + QChar(0x3A9) + " (1)")}));
        QVERIFY(insertRawSymptom(row("A", "T", {"null"}, 4), QByteArray("x")));
        QSqlQuery null(QSqlDatabase::database(zavuzeduvadConnectionName));
        // A NULL remedy list reads as empty text.
        QVERIFY(null.exec("UPDATE T_Symptoms SET drugs = NULL WHERE number = 4"));
        openWindow();
        choose("A - T");
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(node({"plain"})->text(2), QStringLiteral("Acon."));
        QCOMPARE(node({"damaged"})->text(2), QString());
        QCOMPARE(node({"null"})->text(2), QString());
        // Gathering either is refused as for a node without remedies.
        rpMessageBox::setNextAnswer(QMessageBox::Ok);
        doubleClick(node({"null"}));
        QCOMPARE(rpMessageBox::last().text, QStringLiteral("Für diesen Eintrag sind keine Arzneien definiert"));
        // Only the two summary rows remain, so nothing was gathered.
        QCOMPARE(calculation()->topLevelItemCount(), 2);
        QCOMPARE(node({"good"})->text(2), QString("Nux-v. (3),") + QChar(0x3A9) + " (1)");
    }

    // The key material has one home: the defaults, or the settings when they name other values.
    void keyParameters_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("inSettings");
        QTest::newRow("defaults") << defaultRemedyKeyStart << defaultRemedyKeyStride << false;
        QTest::newRow("from settings") << 1 << 4 << true;
    }

    void keyParameters()
    {
        QFETCH(int, start);
        QFETCH(int, stride);
        QFETCH(bool, inSettings);
        if (inSettings) {
            QSettings().setValue("zavuzeduvad/remedyKeyStart", start);
            QSettings().setValue("zavuzeduvad/remedyKeyStride", stride);
        }
        QVERIFY(insertSymptoms({row("Kent", "Repertorium", {"Kopf"}, 1, "Acon. (3),Bell. (1)")}, {start, stride}));
        QVERIFY(insertSymptoms({row("Kent", "Repertorium", {"Other"}, 2, "Acon. (3),Bell. (1)")},
                               {defaultRemedyKeyStart + 1, defaultRemedyKeyStride}));
        openWindow();
        choose("Kent - Repertorium");
        QCOMPARE(node({"Kopf"})->text(2), QStringLiteral("Acon. (3),Bell. (1)"));
        QVERIFY(node({"Other"})->text(2) != QStringLiteral("Acon. (3),Bell. (1)"));
    }

    // Selecting a tree node shows its remedies in the label. A node without remedies, or an empty
    // choice, clears it, and a click on a match row shows that row's column 2.
    void remedyDisplay()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Kent - Repertorium");
        symptoms()->setCurrentItem(node({"Kopf", "Schmerz"}));
        QCOMPARE(drugs(), QStringLiteral("Bell. (2)"));
        symptoms()->setCurrentItem(node({"Magen"}));
        QCOMPARE(drugs(), QString());
        symptoms()->setCurrentItem(node({"Kopf"}));
        QCOMPARE(drugs(), QStringLiteral("Acon. (1)"));
        choice()->setCurrentIndex(0);
        QCOMPARE(drugs(), QString());

        auto* matches = part<QTreeWidget>(window, "_matches");
        auto* result = new QTreeWidgetItem(matches);
        result->setText(0, "Kopf");
        result->setText(2, "Sulph. (1)");
        Q_EMIT matches->itemClicked(result, 1);
        QCOMPARE(drugs(), QStringLiteral("Sulph. (1)"));
    }

    // A long remedy list scrolls beneath the calculation: readable to its end, and
    // the table keeps its room (a word-wrapped label alone squeezed it to two rows).
    void longRemedyList()
    {
        QStringList remedies;
        // 491 remedies make a list far taller than the window.
        for (int i = 0; i < 491; ++i)
            remedies.append(QStringLiteral("Remedium-%1. (%2)").arg(i).arg(i % 3 + 1));
        const QString longList = remedies.join(',');
        QVERIFY(insertSymptoms({row("Kent", "Repertorium", {"Extremitäten"}, 1, longList),
                                row("Kent", "Repertorium", {"Kopf"}, 2, remedies.mid(0, 10).join(','))}));
        rpZavuzeduvad* window = openWindow();
        window->resize(752, 439);
        choose("Kent - Repertorium");
        // Several passes of the event loop let the deferred layout requests settle before heights
        // are measured.
        auto settle = [] {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        };
        settle();
        const int emptyHeight = calculation()->height();
        auto* label = part<QLabel>(window, "_drugs");
        auto* view = part<QScrollArea>(window, "_drugsView");
        // The tolerance: with the long list shown, the calculation table may shrink by at most six
        // text lines.
        const int sixLines = 6 * label->fontMetrics().lineSpacing();

        symptoms()->setCurrentItem(node({"Kopf"}));
        settle();
        // A few lines: shown whole, without scrolling, as tall as they need.
        QVERIFY(label->height() > 2 * label->fontMetrics().lineSpacing());
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        // Without scrolling, the view is exactly as tall as the label needs at its current width.
        QCOMPARE(view->height(), label->heightForWidth(label->width()));
        QVERIFY(calculation()->height() < emptyHeight);

        symptoms()->setCurrentItem(node({"Extremitäten"}));
        settle();
        QCOMPARE(label->text(), longList);
        QVERIFY2(calculation()->height() >= emptyHeight - sixLines,
                 qPrintable(QStringLiteral("%1 of %2").arg(calculation()->height()).arg(emptyHeight)));
        // All of the label is laid out, and scrolling reaches its last line.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        settle();
        // Scrolled to the end, the label's bottom edge meets the bottom of the viewport.
        QCOMPARE(label->mapTo(view->viewport(), QPoint(0, label->height())).y(), view->viewport()->height());

        // Wider, the list needs fewer lines and still ends in view.
        window->resize(1400, 700);
        settle();
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(calculation()->height() > emptyHeight);
    }

    void gathering()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        openWindow();
        choose("Kent - Repertorium");
        // A null item is ignored. The table keeps only its two summary rows.
        doubleClick(nullptr);
        QCOMPARE(calculation()->topLevelItemCount(), 2);

        // A path node without remedies: refused, but the first symptom's repertory is recorded.
        doubleClick(node({"Magen", ""}));
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        QCOMPARE(rpMessageBox::last().text, QStringLiteral("Für diesen Eintrag sind keine Arzneien definiert"));
        // The refusal still records the repertory of the first symptom as the calculation's title.
        QCOMPARE(calculation()->title(), QStringLiteral("Kent - Repertorium"));
        QCOMPARE(calculation()->topLevelItemCount(), 2);
        compareActions(false, false, false, false);

        doubleClick(node({"Kopf", "Schmerz", "Stirn"}));
        doubleClick(node({"Magen", "", "Druck"}));
        // The label joins the levels with " - " and appends the number. An empty level leaves two
        // blanks between its neighbours.
        QCOMPARE(calculationLabels(), QStringList({"Kopf - Schmerz - Stirn (102)", "Magen -  - Druck (200)"}));
        // Index 2 is the first gathered symptom, because rows 0 and 1 are the summary rows. Its
        // grades come from its remedy list, so "Bell. (3)" gives 3.
        auto* gathered = static_cast<rpCalculationItem*>(calculation()->topLevelItem(2));
        QCOMPARE(gathered->oid(), node({"Kopf", "Schmerz", "Stirn"})->text(3));
        QCOMPARE(gathered->grades().value("Bell."), 3);
        // Gathered symptoms enable calculating and deleting. Printing and saving wait for a
        // ranking.
        compareActions(true, true, false, false);

        // Already gathered, also when the label differs only in letter case: silently ignored.
        rpMessageBox::clear();
        doubleClick(node({"Kopf", "Schmerz", "Stirn"}));
        // Renaming the top node lets the test check that the duplicate check ignores letter case.
        node({"Kopf"})->setText(0, "KOPF");
        doubleClick(node({"KOPF", "Schmerz", "Stirn"}));
        QCOMPARE(calculationLabels().size(), 2);
        QCOMPARE(rpMessageBox::count(), 0);

        action("_actionCalculate")->trigger();
        QVERIFY(calculation()->hasResults());
        compareActions(true, true, true, true);

        // Adding after a ranking empties the results.
        doubleClick(node({"KOPF", "Schmerz"}));
        QVERIFY(!calculation()->hasResults());
        compareActions(true, true, false, false);
        QVERIFY(calculation()->columnCount() > 1);

        // A symptom of another repertory is refused with the calculation's repertory named.
        choose("Boericke - Materia");
        doubleClick(symptoms()->topLevelItem(0));
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Symptom hinzufügen"));
        QCOMPARE(rpMessageBox::last().text,
                 QStringLiteral("Bitte verwenden Sie das Zavuzeduvad \"Kent - Repertorium\""));
        QCOMPARE(calculationLabels().size(), 3);
    }

    void searchResultsAreGatheredToo()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Boericke - Materia");
        auto* matches = part<QTreeWidget>(window, "_matches");
        // A hit is a child of a chapter node in the match list. Its label is built from both, with
        // its number from column 1 and its remedies from column 2.
        auto* chapter = new QTreeWidgetItem(matches);
        chapter->setText(0, "Geist");
        auto* hit = new QTreeWidgetItem(chapter);
        hit->setText(0, "Angst");
        hit->setText(1, "7");
        hit->setText(2, "Acon. (2)");
        Q_EMIT matches->itemDoubleClicked(hit, 0);
        QCOMPARE(calculationLabels(), QStringList({"Geist - Angst (7)"}));
    }

    void deleteAndCalculateActions()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        openWindow();
        choose("Kent - Repertorium");
        doubleClick(node({"Kopf"}));
        action("_actionCalculate")->trigger();
        compareActions(true, true, true, true);
        // The Yes answer confirms the delete question. Afterwards only the two summary rows are
        // left.
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        action("_actionDeleteCalculation")->trigger();
        QCOMPARE(calculation()->topLevelItemCount(), 2);
        compareActions(false, false, false, false);

        // Deleting a row with the Delete key re-evaluates the actions as well.
        doubleClick(node({"Kopf"}));
        action("_actionCalculate")->trigger();
        calculation()->setCurrentItem(calculation()->topLevelItem(2));
        calculation()->topLevelItem(2)->setSelected(true);
        // Removes the selected symptom row with the Delete key. The actions are re-evaluated as
        // with the delete action.
        QTest::keyClick(calculation(), Qt::Key_Delete);
        QCOMPARE(calculation()->topLevelItemCount(), 2);
        compareActions(false, false, false, false);
    }

    // The export is offered on the toolbar and writes the working calculation.
    void exportFromToolbar()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Kent - Repertorium");
        doubleClick(node({"Kopf", "Schmerz", "Stirn"}));
        action("_actionCalculate")->trigger();
        QTemporaryDir dir;
        const QString path = dir.filePath("berechnung.csv");
        // Prepares an answer to the modal file dialog, so the export writes to a path the test
        // chose.
        answerNextModal(chooseFile(path));
        auto* button =
            qobject_cast<QToolButton*>(part<QToolBar>(window, "_toolBar")->widgetForAction(action("_actionExportCsv")));
        QVERIFY(button);
        button->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Kopf - Schmerz - Stirn (102)"));
    }

    void savingAndRestoring()
    {
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Kent - Repertorium");
        doubleClick(node({"Kopf", "Schmerz", "Stirn"}));
        doubleClick(node({"Kopf"}));
        action("_actionCalculate")->trigger();
        // The saved image arrives with the calculationSaved signal, and it must equal the table's
        // own serialization.
        QSignalSpy saved(window, &rpZavuzeduvad::calculationSaved);
        action("_actionSaveCalculation")->trigger();
        QCOMPARE(saved.count(), 1);
        const QByteArray image = saved.at(0).at(0).toByteArray();
        QCOMPARE(image, calculation()->toByteArray());

        // Over gathered symptoms the restore asks first; Cancel keeps them.
        doubleClick(node({"Kopf", "Schmerz"}));
        rpMessageBox::clear();
        rpMessageBox::setNextAnswer(QMessageBox::Cancel);
        // Cancel leaves all three gathered symptoms in place.
        window->setCalculation(image);
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Zavuzeduvad"));
        QCOMPARE(box.text, QStringLiteral("ACHTUNG: Die aktuelle Symptomauswahl wird überschrieben"));
        QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.defaultButton, QMessageBox::Cancel);
        QCOMPARE(calculationLabels().size(), 3);

        rpMessageBox::setNextAnswer(QMessageBox::Ok);
        // Ok replaces the table with the image's two symptoms, and the ranking's actions are
        // enabled again.
        window->setCalculation(image);
        QCOMPARE(calculationLabels(), QStringList({"Kopf - Schmerz - Stirn (102)", "Kopf (100)"}));
        compareActions(true, true, true, true);

        // Into a table without symptoms nothing is asked; the image's title then governs gathering.
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        action("_actionDeleteCalculation")->trigger();
        rpMessageBox::clear();
        calculation()->setTitle("Elsewhere");
        // The table holds no symptoms, so the image is loaded without asking, and its title
        // replaces "Elsewhere".
        window->setCalculation(image);
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(calculation()->title(), QStringLiteral("Kent - Repertorium"));
        choose("Boericke - Materia");
        doubleClick(symptoms()->topLevelItem(0));
        QCOMPARE(rpMessageBox::last().text,
                 QStringLiteral("Bitte verwenden Sie das Zavuzeduvad \"Kent - Repertorium\""));
    }

    // Images that would leave the table without its two summary rows.
    void unreadableImageIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("refused");
        QTest::newRow("empty") << "empty" << true;
        QTest::newRow("not an image") << "garbage" << true;
        QTest::newRow("cut in the summary rows") << "cut-summary" << true;
        QTest::newRow("symptom rows only") << "no-summary" << true;
        QTest::newRow("cut in a symptom row") << "cut-symptom" << false;
        QTest::newRow("header of a type never written") << "polygon" << true;
    }

    void unreadableImageIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(bool, refused);
        QVERIFY(insertSymptoms(exampleRows()));
        rpZavuzeduvad* window = openWindow();
        choose("Kent - Repertorium");
        doubleClick(node({"Kopf", "Schmerz", "Stirn"}));
        doubleClick(node({"Kopf"}));
        action("_actionCalculate")->trigger();
        const QByteArray image = calculation()->toByteArray();

        // The summary rows' share of the image: the same table without its symptoms.
        rpCalculation summary;
        {
            QDataStream in(image);
            in >> summary;
        }
        while (summary.topLevelItemCount() > 2)
            delete summary.topLevelItem(2);
        const int summaryEnd = summary.toByteArray().size();
        QVERIFY(image.startsWith(summary.toByteArray()));

        QByteArray damaged;
        if (damage == "garbage") {
            damaged = "Dies ist keine gespeicherte Berechnung.";
        } else if (damage == "cut-summary") {
            // One byte short of the end of the summary rows.
            damaged = image.left(summaryEnd - 1);
        } else if (damage == "no-summary") {
            // The image is read into a table whose summary rows are deleted before and after the
            // read. The result is an image holding symptom rows only.
            delete summary.topLevelItem(0);
            delete summary.topLevelItem(0);
            QDataStream in(image);
            in >> summary;
            delete summary.topLevelItem(0);
            delete summary.topLevelItem(0);
            damaged = summary.toByteArray();
        } else if (damage == "cut-symptom") {
            // Cut 40 bytes into the first symptom row, after complete summary rows.
            damaged = image.left(summaryEnd + 40);
        } else if (damage == "polygon") {
            // A Qt 4 QPolygonF of 0xb7b7ff00 points in the header, whose
            // library reader loops for the count.
            damaged = QByteArray::fromHex("00000000 00000000 0000ffff 000000b7 b7 b7b7ff00");
        }

        // The working calculation holds other symptoms: nothing may replace them unasked.
        doubleClick(node({"Kopf", "Schmerz"}));
        const QStringList before = calculationLabels();
        rpMessageBox::clear();
        rpMessageBox::setNextAnswer(QMessageBox::Ok);
        // The Ok answer would confirm replacing the table, if the image gets as far as that
        // question.
        window->setCalculation(damaged);

        if (refused) {
            QCOMPARE(rpMessageBox::count(), 1);
            const rpMessageBox::Shown box = rpMessageBox::last();
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.parent.data(), static_cast<QWidget*>(window));
            QCOMPARE(box.title, QStringLiteral("Zavuzeduvad"));
            QCOMPARE(box.text, QStringLiteral("Die gespeicherte Berechnung kann nicht gelesen werden."));
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // A refused image leaves the table as it was, summary rows included.
            QCOMPARE(calculationLabels(), before);
            QCOMPARE(calculation()->topLevelItem(0)->text(0), QStringLiteral("Anzahl der Treffer"));
        } else {
            // Asked over the gathered symptoms, then read as far as the data go.
            QCOMPARE(rpMessageBox::last().icon, QMessageBox::Warning);
            // Read as far as the data go: the summary rows plus one symptom row.
            QCOMPARE(calculation()->topLevelItemCount(), 3);
            QCOMPARE(calculation()->topLevelItem(1)->text(0), QStringLiteral("Summe der Grade"));
        }
        // The next ranking fills the summary rows, never a symptom's.
        action("_actionCalculate")->trigger();
        QCOMPARE(calculation()->topLevelItem(0)->text(0), QStringLiteral("Anzahl der Treffer"));
        QCOMPARE(calculation()->topLevelItem(1)->text(0), QStringLiteral("Summe der Grade"));
    }

    void setupDialog()
    {
        rpZavuzeduvad* window = openWindow();
        QWidget* seenParent = nullptr;
        bool isSetup = false;
        // The callback receives the modal dialog, records its type and parent, and rejects it so
        // that trigger() returns.
        answerNextModal([&](QWidget* modal) {
            isSetup = dynamic_cast<rpSetup*>(modal) != nullptr;
            seenParent = modal->parentWidget();
            static_cast<QDialog*>(modal)->reject();
        });
        action("_actionSetup")->trigger();
        QVERIFY(isSetup);
        QCOMPARE(seenParent, window);
        // The setup dialog is gone once trigger() returns.
        QVERIFY(window->findChildren<rpSetup*>().isEmpty());
    }

    void switchToPatientWindow()
    {
        openWindow();
        // With no patient window open, triggering the action does nothing.
        QCOMPARE(g_patientManagement, nullptr);
        action("_actionOpenPatientManagement")->trigger(); // nothing to switch to

        rpPatientManagement patients;
        patients.showMinimized();
        // With the patient window open and minimized, the action makes it visible and no longer
        // minimized.
        action("_actionOpenPatientManagement")->trigger();
        QVERIFY(patients.isVisible());
        QVERIFY(!patients.isMinimized());
    }
};

// Runs every private slot of this test class.
QTEST_MAIN(tst_repertoryWindow)
#include "tst_repertoryWindow.moc"
