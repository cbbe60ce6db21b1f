/*
 * Qt Test suite that drives the rpPatientManagement window against a new test database for every
 * test function. Each test fills T_Patients and T_Consultations with SQL, opens the window, acts
 * on its widgets found by object name, then checks widget state, the message boxes recorded by
 * rpMessageBox, and the stored rows. The triggers from logWrites record each insert and update in
 * write_log, so tests can check whether and in which order records were written. refuseWrites and
 * allowWrites make writes to a table fail and then succeed again. init resets g_quitting and the
 * database before each test function; cleanup removes the repertory window, the patient window and
 * then the database, and that order matters because destroying the window can still write records.
 */
#include "TestDatabases.h"
#include "rpCalculation.h"
#include "rpCalculationList.h"
#include "rpConsultationList.h"
#include "rpDateEdit.h"
#include "rpMessageBox.h"
#include "rpPatientList.h"
#include "rpPatientManagement.h"
#include "rpPersistentData.h"
#include "rpZavuzeduvad.h"
#include "testSql.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QtTest>

#include <memory>

using namespace testSql;

namespace
{
// Lists the object names of the widget's actions in their order, with "|" for each separator, so a
// whole menu or toolbar layout can be compared as one list, for example {"_actionBackup",
// "_actionRestore", "|", "_actionBeenden"}.
QStringList actionNames(const QWidget* widget)
{
    QStringList names;
    for (const QAction* action : widget->actions())
        names << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return names;
}

// Every write of a record, in order: a new row (REPLACE) or a changed one (UPDATE).
void logWrites()
{
    // In SQLite, n INTEGER PRIMARY KEY aliases the rowid, so each logged row gets the next number
    // and writes() can use ORDER BY n to return the writes in the order they happened.
    exec("CREATE TABLE write_log (n INTEGER PRIMARY KEY, what TEXT)");
    // Four triggers in all, one for each event and table; the event is part of each trigger's
    // name, so the INSERT and UPDATE triggers can exist side by side.
    for (const char* event : {"INSERT", "UPDATE"}) {
        // In SQLite, concatenating with NULL gives NULL, so ifnull makes a patient stored without
        // a name log as "patient ", which leavingAnEditorChangesListsNotDatabase expects.
        exec(QString("CREATE TRIGGER log_patient_%1 AFTER %1 ON T_Patients BEGIN "
                     "INSERT INTO write_log (what) VALUES ('patient ' || ifnull(NEW.name, '')); END")
                 .arg(event));
        exec(QString("CREATE TRIGGER log_consultation_%1 AFTER %1 ON T_Consultations BEGIN "
                     "INSERT INTO write_log (what) VALUES ('consultation ' || ifnull(NEW.diagnosis, '')); END")
                 .arg(event));
    }
}

// Every write to the table fails, a new row and a changed one alike.
void refuseWrites(const QString& table)
{
    // Pair this with allowWrites on the same table; the trigger names that allowWrites drops are
    // built from the same event and table.
    failOn("INSERT", table);
    failOn("UPDATE", table);
}

// Undoes refuseWrites for the table by dropping its fail_INSERT_ and fail_UPDATE_ triggers.
void allowWrites(const QString& table)
{
    // The DROP statements have no IF EXISTS, so call this only after refuseWrites on the same
    // table.
    exec("DROP TRIGGER fail_INSERT_" + table);
    exec("DROP TRIGGER fail_UPDATE_" + table);
}

// The bound editors below page that have something to undo.
QStringList undoableEditors(const QWidget* page)
{
    QStringList names;
    // findChildren searches all descendants, so editors nested in layouts or group boxes inside
    // the page are included.
    for (const QWidget* editor : page->findChildren<QWidget*>()) {
        // Only widgets that rpPersistentData maps to a column count as bound editors; labels and
        // other widgets are skipped.
        if (rpPersistentData::columnForWidget(editor).isEmpty())
            continue;
        bool undoable = false;
        // rpDateEdit converts to QLineEdit (type() accepts it), so date editors take this branch
        // as well.
        if (auto* line = qobject_cast<const QLineEdit*>(editor))
            undoable = line->isUndoAvailable();
        else if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
            undoable = plain->document()->isUndoAvailable();
        else if (auto* box = qobject_cast<const QComboBox*>(editor))
            undoable = box->isEditable() && box->lineEdit()->isUndoAvailable();
        if (undoable)
            names << editor->objectName();
    }
    return names;
}

QStringList writes()
{
    QStringList result;
    // Runs on the default database connection, the same one the exec and single helpers are used
    // against here.
    QSqlQuery query("SELECT what FROM write_log ORDER BY n");
    while (query.next())
        result << query.value(0).toString();
    return result;
}
} // namespace

// The patient window: its form and actions, the repertory window it opens,
// the quit question, and the binding of its editors to the records.
class tst_patientWindow : public QObject
{
    Q_OBJECT

private:
    // Declared before m_window, so even without cleanup the members are destroyed window first,
    // database last, and the window's final writes still reach an open database.
    std::unique_ptr<TestDatabases> m_db;
    std::unique_ptr<rpPatientManagement> m_window;

    // Assigning a new unique_ptr destroys any earlier window only after the new one is built, so a
    // test that needs the old window's settings saved first resets m_window itself, as
    // settingsKeepGeometryAndSplitters does.
    rpPatientManagement* openWindow()
    {
        m_window = std::make_unique<rpPatientManagement>();
        m_window->show();
        return m_window.get();
    }

    // Looks up parts of the current window by object name through part<T> from the test support;
    // the accessors below are named shortcuts for the parts the tests use most.
    template <class T> T* widget(const char* name) { return part<T>(m_window.get(), name); }
    QAction* action(const char* name) { return widget<QAction>(name); }
    rpPatientList* patients() { return widget<rpPatientList>("_patientList"); }
    rpConsultationList* consultations() { return widget<rpConsultationList>("_consultationList"); }
    QLineEdit* line(const char* name) { return widget<QLineEdit>(name); }
    rpDateEdit* dateEdit(const char* name) { return widget<rpDateEdit>(name); }
    QComboBox* gender() { return widget<QComboBox>("_rpGender"); }
    // The page currently shown in the tab widget; tests compare it with _patientData or
    // _consultationData.
    QWidget* currentPage() { return widget<QTabWidget>("_patientGui")->currentWidget(); }
    // Reads the _patient label of g_zavuzeduvad, so call it only while a repertory window exists.
    QString repertoryPatient() { return part<QLabel>(g_zavuzeduvad, "_patient")->text(); }

    // Types into an editor and confirms with Return, as the user leaves it.
    void type(QLineEdit* editor, const QString& text)
    {
        // Clearing first makes the typed text replace the content instead of adding to it; Return
        // is what the tests treat as confirming the editor.
        editor->clear();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Huber (two consultations, female), Meier (one), Roth (none).
    void insertPatients()
    {
        // Huber sorts first, so she is current when the window opens; of her consultations, h2
        // (2024-03-01) is the most recent and is the one the tests expect to be current.
        exec("INSERT INTO T_Patients (oid, name, forename, birthday, gender, city, remarks) VALUES "
             "('{h}', 'Huber', 'Anna', '1970-05-04', 'weiblich', 'Wien', 'Allergie'), "
             "('{m}', 'Meier', NULL, NULL, 'männlich', NULL, NULL), "
             "('{r}', 'Roth', 'Rolf', NULL, NULL, NULL, NULL)");
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis, drug, anamnesis) VALUES "
             "('{h1}', '{h}', '2024-01-10', 'Husten', 'Bry', 'seit Tagen'), "
             "('{h2}', '{h}', '2024-03-01', 'Grippe', 'Nux', NULL), "
             "('{m1}', '{m}', '2023-06-01', 'Kopfweh', 'Bell', NULL)");
    }

    // Alb (born 1980-02-01, a consultation of 2026-12-10), Beck (no birthday,
    // a consultation without date), Cox (nothing).
    void insertAlbBeckCox()
    {
        // Used by the date and write-retry tests: only Alb has a birthday and a dated
        // consultation.
        exec("INSERT INTO T_Patients (oid, name, birthday) VALUES "
             "('{a}', 'Alb', '1980-02-01'), ('{b}', 'Beck', NULL), ('{c}', 'Cox', NULL)");
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis) VALUES "
             "('{a1}', '{a}', '2026-12-10', 'Husten'), ('{b1}', '{b}', NULL, 'Grippe')");
    }

    void makeCurrent(const QString& name)
    {
        // Matches the start of column 0, whose text is "Name, Forename", so makeCurrent("A") finds
        // Alb even when the stored name is very long; exactly one match is required.
        const QList<QTreeWidgetItem*> found = patients()->findItems(name, Qt::MatchStartsWith);
        // A failed QVERIFY2 returns from makeCurrent only; the test is marked failed, but the
        // calling test function keeps running until its own next check.
        QVERIFY2(found.size() == 1, qPrintable(name));
        patients()->setCurrentItem(found.first());
    }

private Q_SLOTS:
    // Runs once before the first test function.
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        // closesWithoutAskingWhenQuitting sets g_quitting, and a true value would stop the close
        // question from appearing in later tests.
        g_quitting = false;
        // startFresh gives each test function its own database through m_db, so no rows or
        // triggers carry over from one test to the next.
        startFresh(m_db);
    }

    void cleanup()
    {
        // The repertory window goes first, then the patient window, whose destruction may write
        // pending edits, and last the database those writes need.
        delete g_zavuzeduvad;
        m_window.reset();
        m_db.reset();
    }

    void formAsBuilt()
    {
        rpPatientManagement* window = openWindow();
        QCOMPARE(window->windowTitle(), QString("Patientenverwaltung"));
        QVERIFY(!window->windowIcon().isNull());

        // FindDirectChildrenOnly keeps submenus out of the list, and the titles come back in the
        // order the menus were created.
        const QList<QMenu*> menus =
            widget<QMenuBar>("_menuBar")->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QStringList titles;
        for (const QMenu* menu : menus)
            titles << menu->title();
        QCOMPARE(titles, QStringList({"Datei", "Bearbeiten", "Hilfe"}));
        QCOMPARE(actionNames(widget<QMenu>("_fileMenu")),
                 QStringList({"_actionBackup", "_actionRestore", "|", "_actionBeenden"}));
        QCOMPARE(actionNames(widget<QMenu>("menuBearbeiten")),
                 QStringList({"_actionAddPatient", "_actionAddConsultation", "_actionOpenZavuzeduvad", "|",
                              "_actionEditCalculation"}));
        QCOMPARE(actionNames(widget<QMenu>("menuHilfe")), QStringList({"_actionAbout"}));
        QCOMPARE(actionNames(widget<QToolBar>("toolBar")),
                 QStringList({"_actionBackup", "|", "_actionAddPatient", "_actionAddConsultation",
                              "_actionEditCalculation", "_actionPrint", "|", "_actionOpenZavuzeduvad"}));
        // F3 is the shortcut that listsShowWhatWasStored presses to add a consultation.
        QCOMPARE(action("_actionAddConsultation")->shortcut(), QKeySequence("F3"));
        QCOMPARE(action("_actionPrint")->toolTip(), QString("Aktuelle Berechnung drucken (Strg+P)"));

        QCOMPARE(gender()->count(), 3);
        QCOMPARE(gender()->itemText(0), QString());
        QCOMPARE(gender()->itemText(1), QString("männlich"));
        QCOMPARE(gender()->itemText(2), QString("weiblich"));
        QTabWidget* tabs = widget<QTabWidget>("_patientGui");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QString("Stammdaten"));
        QCOMPARE(tabs->tabText(1), QString("Konsultationen"));
        QCOMPARE(tabs->tabText(2), QString("Auswertungen"));
        QCOMPARE(
            widget<QLabel>("label")->styleSheet(),
            QString("background: url(:/images/bgblue3d.png);\nbackground-position: center center;\ncolor: white;"));

        // Tab order: one focus chain through the lists, the tabs and every editor.
        const QStringList order = {
            "_patientList", "_consultationList", "_patientGui",     "_rpName",    "_rpForename",
            "_rpBirthday",  "_rpGender",         "_rpStreet",       "_rpZipCode", "_rpCity",
            "_rpCountry",   "_rpTel1",           "_rpTel2",         "_rpFax",     "_rpEmail",
            "_rpInsurance", "_rpMainDiagnosis",  "_rpCoTherapists", "_rpRemarks", "_rpDate",
            "_rpDiagnosis", "_rpRemarks_2",      "_rpDrugList",     "_rpDrug",    "_rpRecommendation",
            "_rpAnamnesis", "_calculationList",  "_calculation"};
        // Follows nextInFocusChain from _patientList and keeps only the names listed in order, so
        // unnamed widgets in between are ignored.
        QStringList chain;
        QWidget* start = widget<QWidget>("_patientList");
        QWidget* w = start;
        do {
            if (order.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != start && chain.size() < order.size());
        QCOMPARE(chain, order);
    }

    // With no patients there is no current record: the actions that need one are disabled and both
    // data pages are disabled.
    void emptyDatabaseAtStart()
    {
        openWindow();
        QCOMPARE(patients()->currentItem(), nullptr);
        QCOMPARE(consultations()->topLevelItemCount(), 0);
        QCOMPARE(widget<rpCalculationList>("_calculationList")->topLevelItemCount(), 0);
        QCOMPARE(line("_rpName")->text(), QString());
        QCOMPARE(gender()->currentIndex(), 0);
        rpCalculation* view = widget<rpCalculation>("_calculation");
        QCOMPARE(view->topLevelItemCount(), 0);
        // The empty calculation view still has its one column.
        QCOMPARE(view->columnCount(), 1);
        for (const char* name : {"_actionPrint", "_actionEditCalculation", "_actionAddConsultation"})
            QVERIFY2(!action(name)->isEnabled(), name);
        for (const char* name : {"_actionBeenden", "_actionBackup", "_actionAbout", "_actionAddPatient",
                                 "_actionOpenZavuzeduvad", "_actionRestore"})
            QVERIFY2(action(name)->isEnabled(), name);
        QVERIFY(!widget<QWidget>("_patientData")->isEnabled()); // no record to type into
        QVERIFY(!widget<QWidget>("_consultationData")->isEnabled());
    }

    void settingsKeepGeometryAndSplitters()
    {
        rpPatientManagement* window = openWindow();
        // A fresh settings store gives the default size of 1024×768.
        QCOMPARE(window->size(), QSize(1024, 768));
        window->resize(900, 700);
        widget<QSplitter>("_splitter1")->setSizes({250, 600});
        widget<QSplitter>("_splitter2")->setSizes({300, 200});
        // Sizes are read back after setSizes because the splitter can adjust the requested sizes
        // to fit, and later checks compare what it actually took.
        const QList<int> first = widget<QSplitter>("_splitter1")->sizes();
        const QList<int> second = widget<QSplitter>("_splitter2")->sizes();
        // Destroying the window is what stores geometry and splitter sizes in the settings.
        m_window.reset();
        // splitter1 is stored as a QSize holding its two pane sizes, width for the first pane and
        // height for the second, read back here with a default QSettings.
        QCOMPARE(QSettings().value("mainwindow/splitter1").toSize(), QSize(first[0], first[1]));

        // A second window built after the first is gone must restore the stored size and both
        // splitters.
        window = openWindow();
        QCOMPARE(window->size(), QSize(900, 700));
        QCOMPARE(widget<QSplitter>("_splitter1")->sizes(), first);
        QCOMPARE(widget<QSplitter>("_splitter2")->sizes(), second);
    }

    void firstPatientShownAtStart()
    {
        insertPatients();
        openWindow();
        // Column 0 shows "Name, Forename", or the name alone when the forename is NULL, as for
        // Meier.
        QCOMPARE(columnTexts(patients(), 0), QStringList({"Huber, Anna", "Meier", "Roth, Rolf"}));
        QCOMPARE(patients()->currentItem(), patients()->topLevelItem(0));
        QCOMPARE(line("_rpName")->text(), QString("Huber"));
        QCOMPARE(line("_rpCity")->text(), QString("Wien"));
        // The stored ISO date 1970-05-04 is shown as 04.05.1970.
        QCOMPARE(dateEdit("_rpBirthday")->text(), QString("04.05.1970"));
        QCOMPARE(gender()->currentText(), QString("weiblich"));
        QCOMPARE(widget<QPlainTextEdit>("_rpRemarks")->toPlainText(), QString("Allergie"));
        // Column 1 of the consultation list holds the diagnosis, in date order: Husten
        // (2024-01-10) before Grippe (2024-03-01).
        QCOMPARE(columnTexts(consultations(), 1), QStringList({"Husten", "Grippe"}));
        QCOMPARE(line("_rpDiagnosis")->text(), QString("Grippe")); // the most recent is current
        QCOMPARE(dateEdit("_rpDate")->text(), QString("01.03.2024"));
        QVERIFY(action("_actionAddConsultation")->isEnabled());
        QCOMPARE(currentPage(), widget<QWidget>("_patientData"));

        // A patient without values shows empty editors and the empty gender entry;
        // one without consultations empties the consultation page.
        makeCurrent("Roth");
        QCOMPARE(line("_rpCity")->text(), QString());
        QCOMPARE(gender()->currentIndex(), 0);
        QCOMPARE(consultations()->topLevelItemCount(), 0);
        QCOMPARE(line("_rpDiagnosis")->text(), QString());
        QCOMPARE(widget<QPlainTextEdit>("_rpAnamnesis")->toPlainText(), QString());
        QVERIFY(widget<QWidget>("_patientData")->isEnabled());
        QVERIFY(!widget<QWidget>("_consultationData")->isEnabled());
        // Adding a consultation to Roth is what enables the consultation page.
        action("_actionAddConsultation")->trigger();
        QVERIFY(widget<QWidget>("_consultationData")->isEnabled());
    }

    // The write log shows that changing patients writes the edited consultation before the edited
    // patient, and writes nothing when nothing changed.
    void changingPatientsWritesConsultationFirst()
    {
        insertPatients();
        logWrites();
        openWindow();
        makeCurrent("Meier");
        makeCurrent("Huber");
        QCOMPARE(writes(), QStringList()); // nothing changed, nothing written

        // setText with no Return still counts as an edit that has to be written when the record is
        // left.
        line("_rpDiagnosis")->setText("Bronchitis");
        widget<QPlainTextEdit>("_rpAnamnesis")->setPlainText("neu");
        line("_rpCity")->setText("Graz");
        makeCurrent("Meier");
        // One write each: the consultation h2 first, then patient Huber.
        QCOMPARE(writes(), QStringList({"consultation Bronchitis", "patient Huber"}));
        QCOMPARE(single("SELECT anamnesis FROM T_Consultations WHERE oid='{h2}'").toString(), QString("neu"));
        QCOMPARE(single("SELECT city FROM T_Patients WHERE oid='{h}'").toString(), QString("Graz"));
        // After the switch the editors show Meier: her city is NULL, so the editor is empty, and
        // her only consultation is Kopfweh.
        QCOMPARE(line("_rpCity")->text(), QString());
        QCOMPARE(line("_rpDiagnosis")->text(), QString("Kopfweh"));
    }

    // Each row gives the editor, the text entered into it, the column it writes, and the value
    // expected in the database, where an invalid QVariant means SQL NULL.
    void editorsStoreNoValueWhenEmpty_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("emptied line") << "_rpCity"
                                      << ""
                                      << "city" << QVariant();
        QTest::newRow("emptied plain text") << "_rpRemarks"
                                            << ""
                                            << "remarks" << QVariant();
        // A two-digit year is expected to be stored with the full year: "1.2.08" becomes
        // 2008-02-01.
        QTest::newRow("typed date") << "_rpBirthday"
                                    << "1.2.08"
                                    << "birthday" << QVariant("2008-02-01");
        // 31 April is no date, so Huber keeps the birthday she already had.
        QTest::newRow("date that is no date") << "_rpBirthday"
                                              << "31.4.2020"
                                              << "birthday" << QVariant("1970-05-04");
        QTest::newRow("emptied date") << "_rpBirthday"
                                      << ""
                                      << "birthday" << QVariant();
        // The year fits the editor but not the stored ISO text.
        QTest::newRow("year above 9999") << "_rpBirthday"
                                         << "1.1.19800"
                                         << "birthday" << QVariant("1970-05-04");
        QTest::newRow("empty gender entry") << "_rpGender"
                                            << ""
                                            << "gender" << QVariant();
        QTest::newRow("gender") << "_rpGender"
                                << "männlich"
                                << "gender" << QVariant("männlich");
    }

    // Enters the row's text the way each editor kind takes it, moves to Meier to make the window
    // write Huber, then reads Huber's column back.
    void editorsStoreNoValueWhenEmpty()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        insertPatients();
        openWindow();
        QWidget* target = m_window->findChild<QWidget*>(editor);
        // For the combo, findText("") finds the empty first entry at index 0, which should store
        // NULL.
        if (auto* box = qobject_cast<QComboBox*>(target))
            box->setCurrentIndex(box->findText(typed));
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
            plain->setPlainText(typed);
        else
            type(qobject_cast<QLineEdit*>(target), typed);
        makeCurrent("Meier");

        const QVariant value = single(QString("SELECT %1 FROM T_Patients WHERE oid='{h}'").arg(column));
        // Checks NULL and non-NULL first, since an invalid QVariant and an empty string would
        // otherwise compare alike as text.
        QCOMPARE(value.isNull(), stored.isNull());
        if (!stored.isNull())
            QCOMPARE(value.toString(), stored.toString());
        makeCurrent("Huber"); // what the editor shows is what was stored
        // Back on Huber, a date editor must show the stored date as dateText formats it, or stay
        // empty when NULL; in the "date that is no date" row it shows 04.05.1970 again.
        if (auto* date = qobject_cast<rpDateEdit*>(target))
            QCOMPARE(date->text(), stored.isNull() ? QString() : dateText(stored.toDate()));
    }

    // Values from older files, restored backups or other tools that the
    // editors cannot show as they are: looking at them changes nothing.
    void viewingKeepsWhatEditorsCannotHold_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        // QChar(0x00a0) is the non-breaking space used in three of the rows.
        const QString nbsp(QChar(0x00a0));
        QTest::newRow("gender in other letter case") << "T_Patients"
                                                     << "gender"
                                                     << "Weiblich";
        QTest::newRow("birthday that is no date") << "T_Patients"
                                                  << "birthday"
                                                  << "kein Datum";
        QTest::newRow("birthday with a time") << "T_Patients"
                                              << "birthday"
                                              << "1970-05-04T10:00:00";
        // 40001 characters is more than the default QLineEdit maximum length of 32767.
        QTest::newRow("name beyond a line editor") << "T_Patients"
                                                   << "name" << ("A" + QString(40000, 'x'));
        QTest::newRow("non-breaking space in a line") << "T_Patients"
                                                      << "forename" << ("Anna" + nbsp + "Maria");
        QTest::newRow("non-breaking space in a text") << "T_Patients"
                                                      << "remarks" << ("a" + nbsp + "b");
        QTest::newRow("CR LF") << "T_Patients"
                               << "remarks"
                               << "eins\r\nzwei";
        QTest::newRow("CR") << "T_Patients"
                            << "maindiagnosis"
                            << "eins\rzwei";
        QTest::newRow("line separator") << "T_Patients"
                                        << "cotherapists" << QString("eins\u2028zwei");
        QTest::newRow("consultation date that is no date") << "T_Consultations"
                                                           << "date"
                                                           << "2024-13-45";
        QTest::newRow("consultation text CR LF") << "T_Consultations"
                                                 << "anamnesis"
                                                 << "eins\r\nzwei";
        QTest::newRow("diagnosis with non-breaking space") << "T_Consultations"
                                                           << "diagnosis" << ("Husten" + nbsp + "trocken");
    }

    // The value is put in with a bound parameter so it is stored exactly as given, then its
    // storage class and hex bytes are kept in before to catch any rewrite, including a change of
    // type or encoding.
    void viewingKeepsWhatEditorsCannotHold()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        exec("INSERT INTO T_Patients (oid, name, forename) VALUES ('{a}', 'Alb', 'Eva'), ('{b}', 'Beck', NULL)");
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis) VALUES "
             "('{a1}', '{a}', '2024-01-10', 'Husten')");
        const QString where = table == "T_Patients" ? "oid='{a}'" : "oid='{a1}'";
        QSqlQuery update;
        QVERIFY(update.prepare(QString("UPDATE %1 SET %2=:0 WHERE %3").arg(table, column, where)));
        update.bindValue(0, stored);
        QVERIFY(update.exec());
        const QString bytes = QString("SELECT typeof(%1) || ' ' || hex(%1) FROM %2 WHERE %3").arg(column, table, where);
        const QString before = single(bytes).toString();
        // The triggers are created only after the setup UPDATE, so that UPDATE is not logged.
        logWrites();

        openWindow();
        // The stored names all start with "A" (Alb, or "A" followed by 40000 x's), so this check
        // and makeCurrent("A") still find the record.
        QVERIFY(patients()->currentItem()->text(0).startsWith("A"));
        // Confirming the untouched editors, then leaving the record and the window.
        for (const char* name : {"_rpName", "_rpForename", "_rpBirthday", "_rpDate", "_rpDiagnosis", "_rpDrug"})
            QTest::keyClick(line(name), Qt::Key_Return);
        // Leaving the record and coming back, and destroying the window below, are each a point
        // where a write could happen.
        makeCurrent("Beck");
        makeCurrent("A");
        m_window.reset();
        QCOMPARE(single(bytes).toString(), before);
        QCOMPARE(writes(), QStringList()); // nobody changed anything: nothing written

        // An edit elsewhere in the record writes the record, this value as it was.
        openWindow();
        // The edited editor depends on the table, so the other column under test shares a row with
        // an edited one.
        line(table == "T_Patients" ? "_rpStreet" : "_rpRecommendation")->setText("neu");
        makeCurrent("Beck");
        // Exactly one write of the edited row, and the bytes of the column under test are
        // unchanged.
        QCOMPARE(writes().size(), 1);
        QCOMPARE(single(bytes).toString(), before);
    }

    // The user may edit such a value: then the editor's text is stored.
    void editingAValueEditorsCannotHoldStoresTheEdit()
    {
        // 'Weiblich' matches no combo entry, so the combo shows no selection (index -1), and the
        // remarks hold CR LF.
        exec("INSERT INTO T_Patients (oid, name, gender, remarks) VALUES "
             "('{a}', 'Alb', 'Weiblich', 'eins\r\nzwei'), ('{b}', 'Beck', NULL, NULL)");
        openWindow();
        QCOMPARE(gender()->currentIndex(), -1);
        // Picking an entry and replacing the text are real edits, so the editors' values are
        // stored in place of the old ones.
        gender()->setCurrentIndex(gender()->findText("weiblich"));
        widget<QPlainTextEdit>("_rpRemarks")->setPlainText("drei");
        makeCurrent("Beck");
        QCOMPARE(single("SELECT gender FROM T_Patients WHERE oid='{a}'").toString(), QString("weiblich"));
        QCOMPARE(single("SELECT remarks FROM T_Patients WHERE oid='{a}'").toString(), QString("drei"));
    }

    // Typing and confirming, then typing back what was shown, leaves the
    // value the user confirmed last.
    void typingBackTheShownTextStoresIt()
    {
        // Typing Albrecht and then Alb again with Return each time must end with Alb both in the
        // list and in the database.
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Alb'), ('{b}', 'Beck')");
        openWindow();
        type(line("_rpName"), "Albrecht");
        type(line("_rpName"), "Alb");
        QCOMPARE(patients()->currentItem()->text(0), QString("Alb"));
        makeCurrent("Beck");
        QCOMPARE(single("SELECT name FROM T_Patients WHERE oid='{a}'").toString(), QString("Alb"));
    }

    // A slip of the keyboard in a date editor stores nothing: the record keeps
    // its date, in the database and in the list. Only an emptied editor removes it.
    void aDateThatIsNoDateKeepsTheStoredDate_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("consultation date, switched") << "_rpDate"
                                                     << "31.02.2026" << false;
        QTest::newRow("consultation date, Return") << "_rpDate"
                                                   << "31.02.2026" << true;
        QTest::newRow("birthday, Return") << "_rpBirthday"
                                          << "1.2" << true;
        QTest::newRow("birthday, switched") << "_rpBirthday"
                                            << "1..1980" << false;
    }

    // Alb's rows are first in both lists, so listText reads row 0: the date column of the
    // consultation list, or the birthday column of the patient list.
    void aDateThatIsNoDateKeepsTheStoredDate()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(bool, confirmed);
        insertAlbBeckCox();
        const bool consultation = editor == "_rpDate";
        // Storage class and hex of the date column, kept in before to show that neither Return nor
        // leaving the record rewrites it.
        const QString bytes = consultation
                                  ? "SELECT typeof(date) || ' ' || hex(date) FROM T_Consultations WHERE oid='{a1}'"
                                  : "SELECT typeof(birthday) || ' ' || hex(birthday) FROM T_Patients WHERE oid='{a}'";
        const QString before = single(bytes).toString();
        const QString shown = consultation ? "10.12.2026" : "01.02.1980";
        auto listText = [&] {
            return consultation ? consultations()->topLevelItem(0)->text(0) : patients()->topLevelItem(0)->text(1);
        };
        openWindow();
        QCOMPARE(dateEdit(qPrintable(editor))->text(), shown);

        if (confirmed) {
            type(dateEdit(qPrintable(editor)), typed);
            // A confirmed date that is no date does not reach the list, which keeps showing the
            // stored date.
            QCOMPARE(listText(), shown);
        } else {
            // selectAll makes the typed keys replace the shown date, and no Return follows.
            dateEdit(qPrintable(editor))->selectAll();
            QTest::keyClicks(dateEdit(qPrintable(editor)), typed);
        }
        // The editor itself keeps the invalid text until the record is left.
        QCOMPARE(dateEdit(qPrintable(editor))->text(), typed);
        makeCurrent("Beck");
        QCOMPARE(single(bytes).toString(), before);
        // Row 0 of the consultation list now belongs to Beck, whose consultation has no date and
        // shows this text; row 0 of the patient list is still Alb.
        QCOMPARE(listText(), consultation ? QString("?????????") : shown);
        makeCurrent("Alb");
        QCOMPARE(listText(), shown);
        QCOMPARE(dateEdit(qPrintable(editor))->text(), shown);
        m_window.reset();
        QCOMPARE(single(bytes).toString(), before);
    }

    // Loading a record leaves nothing to undo: Ctrl+Z cannot bring back what
    // the editor showed of the record before.
    void loadingLeavesNothingToUndo_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("shown");
        QTest::newRow("birthday, other patient") << "_rpBirthday"
                                                 << "Beck";
        QTest::newRow("consultation date, other patient") << "_rpDate"
                                                          << "Beck";
        QTest::newRow("birthday, new patient") << "_rpBirthday"
                                               << "F2";
    }

    // Alb's extra values in several editors would leave something to undo if loading another
    // record counted as an edit.
    void loadingLeavesNothingToUndo()
    {
        QFETCH(QString, editor);
        QFETCH(QString, shown);
        insertAlbBeckCox();
        exec("UPDATE T_Patients SET street='Ring 1', remarks='eins', gender='weiblich' WHERE oid='{a}'");
        exec("UPDATE T_Consultations SET recommendation='Ruhe', anamnesis='zwei' WHERE oid='{a1}'");
        openWindow();
        QCOMPARE(dateEdit("_rpBirthday")->text(), QString("01.02.1980"));
        if (shown == "F2")
            action("_actionAddPatient")->trigger();
        else
            makeCurrent(shown);
        rpDateEdit* date = dateEdit(qPrintable(editor));
        // Beck has no birthday, Beck's consultation has no date, and a new patient has neither, so
        // the editor is empty in every row.
        QCOMPARE(date->text(), QString());
        QTest::keyClick(date, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(date->text(), QString());
        QCOMPARE(undoableEditors(widget<QWidget>("_patientData")), QStringList());
        QCOMPARE(undoableEditors(widget<QWidget>("_consultationData")), QStringList());
        makeCurrent("Cox");
        // Only Alb's birthday and Alb's consultation date are stored; a new patient from F2 adds a
        // row with a NULL birthday.
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE birthday IS NOT NULL"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE date IS NOT NULL"), 1);
    }

    // Emptied without a record to show, the editors have nothing to undo either.
    void emptiedFormLeavesNothingToUndo()
    {
        exec("INSERT INTO T_Patients (oid, name, birthday, street, remarks, gender) VALUES "
             "('{a}', 'Alb', '1980-02-01', 'Ring 1', 'eins', 'weiblich')");
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis, anamnesis) VALUES "
             "('{a1}', '{a}', '2026-12-10', 'Husten', 'zwei')");
        openWindow();
        // The Yes answer confirms the removal question that removePatient asks.
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->removePatient();
        QCOMPARE(line("_rpName")->text(), QString());
        QCOMPARE(undoableEditors(widget<QWidget>("_patientData")), QStringList());
        QCOMPARE(undoableEditors(widget<QWidget>("_consultationData")), QStringList());
    }

    // A write the database refused is tried again at the next store and when
    // the window goes, also when the record is no longer shown; meanwhile the
    // record keeps its edits, and shows them when it is shown again.
    void failedWriteIsWrittenLater_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("later");
        for (const char* editor : {"_rpStreet", "_rpRecommendation"}) {
            for (const char* later : {"other patient", "window closes", "shown again"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(editor, later))) << editor << later;
        }
    }

    // The first attempt fails on leaving the record and shows one box; after writes are allowed
    // again, each route must store the value without showing another box.
    void failedWriteIsWrittenLater()
    {
        QFETCH(QString, editor);
        QFETCH(QString, later);
        insertAlbBeckCox();
        const bool consultation = editor == "_rpRecommendation";
        const QString table = consultation ? "T_Consultations" : "T_Patients";
        const QString stored = consultation ? "SELECT recommendation FROM T_Consultations WHERE oid='{a1}'"
                                            : "SELECT street FROM T_Patients WHERE oid='{a}'";
        openWindow();
        refuseWrites(table);
        line(qPrintable(editor))->setText("Ring 1");
        makeCurrent("Beck");
        QCOMPARE(rpMessageBox::count(), 1);
        // The database error is expected in the list that belongs to the refused table.
        verifyDatabaseError(consultation ? static_cast<QWidget*>(consultations()) : patients());
        QVERIFY(single(stored).isNull());

        allowWrites(table);
        if (later == "other patient") {
            makeCurrent("Cox");
        } else if (later == "window closes") {
            m_window.reset();
        } else {
            makeCurrent("Alb");
            QCOMPARE(line(qPrintable(editor))->text(), QString("Ring 1"));
            makeCurrent("Cox");
        }
        QCOMPARE(single(stored).toString(), QString("Ring 1"));
        QCOMPARE(rpMessageBox::count(), 1);
        // The row counts stay at 2 consultations and 3 patients, so the retry updated the existing
        // row rather than inserting a new one.
        QCOMPARE(count("SELECT COUNT(*) FROM " + table), consultation ? 2 : 3);
    }

    // When the window goes, every record whose write failed is tried, also
    // after another write failed again; the one refused just now is not
    // tried a second time.
    void closingTriesEveryUnwrittenRecord()
    {
        insertAlbBeckCox();
        openWindow();
        refuseWrites("T_Patients");
        line("_rpStreet")->setText("Ring 1");
        makeCurrent("Beck");
        allowWrites("T_Patients");
        refuseWrites("T_Consultations");
        line("_rpRecommendation")->setText("Tee");
        m_window.reset();
        QCOMPARE(single("SELECT street FROM T_Patients WHERE oid='{a}'").toString(), QString("Ring 1"));
        QVERIFY(single("SELECT recommendation FROM T_Consultations WHERE oid='{b1}'").isNull());
        // Two boxes in all, so the record refused at close is not tried again.
        QCOMPARE(rpMessageBox::count(), 2);
    }

    // While the database refuses writes, closing the window tries each
    // record once: one box for each, whether the record is shown or was left
    // (or its list emptied) before.
    void closingShowsOneBoxPerRefusedRecord_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("leftBefore");
        QTest::newRow("shown patient") << "_rpStreet" << false;
        QTest::newRow("shown consultation") << "_rpRecommendation" << false;
        QTest::newRow("patient left before") << "_rpStreet" << true;
        QTest::newRow("consultation of a patient left before") << "_rpRecommendation" << true;
    }

    // When the record was left before closing, it fails once on leaving and once more at close,
    // giving two boxes; otherwise it fails only at close, giving one.
    void closingShowsOneBoxPerRefusedRecord()
    {
        QFETCH(QString, editor);
        QFETCH(bool, leftBefore);
        insertAlbBeckCox();
        openWindow();
        const bool consultation = editor == "_rpRecommendation";
        refuseWrites(consultation ? "T_Consultations" : "T_Patients");
        line(qPrintable(editor))->setText("Ring 1");
        if (leftBefore) {
            makeCurrent("Beck");
            QCOMPARE(rpMessageBox::count(), 1);
        }
        m_window.reset();
        QCOMPARE(rpMessageBox::count(), leftBefore ? 2 : 1);
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
    }

    // Records whose write failed are tried again only while they are the
    // program's: a removed patient's consultations do not come back.
    void failedWritesOfARemovedPatientStayGone()
    {
        insertAlbBeckCox();
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis) VALUES "
             "('{a0}', '{a}', '2020-01-01', 'Fieber')");
        openWindow();
        QCOMPARE(line("_rpDiagnosis")->text(), QString("Husten"));
        refuseWrites("T_Consultations");
        line("_rpRecommendation")->setText("Ruhe");
        // Item 0 is Fieber, so this moves away from the edited Husten and the refused write shows
        // the first box.
        consultations()->setCurrentItem(consultations()->topLevelItem(0)); // Husten refused
        QCOMPARE(rpMessageBox::count(), 1);
        line("_rpRecommendation")->setText("Tee");
        makeCurrent("Beck"); // Fieber refused
        QCOMPARE(rpMessageBox::count(), 2);
        makeCurrent("Alb");
        // Both consultations are still listed after their writes were refused.
        QCOMPARE(columnTexts(consultations(), 1), QStringList({"Fieber", "Husten"}));

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->removePatient();
        allowWrites("T_Consultations");
        // Writes are allowed again before the switch and the close, so any retry of Alb's pending
        // consultations could succeed now, yet none may bring them back.
        makeCurrent("Cox");
        m_window.reset();
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{a}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE oid='{a}'"), 0);
    }

    // Writing a record changes only the columns that were edited: values that
    // another tool stored, and that the program reads only approximately,
    // stay as they are.
    void writingARowKeepsItsOtherColumns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("editor");
        QTest::newRow("patient's city not UTF-8") << "T_Patients"
                                                  << "city"
                                                  << "_rpStreet";
        QTest::newRow("consultation's remark not UTF-8") << "T_Consultations"
                                                         << "remarks"
                                                         << "_rpRecommendation";
    }

    void writingARowKeepsItsOtherColumns()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, editor);
        insertAlbBeckCox();
        const QString where = table == "T_Patients" ? "oid='{a}'" : "oid='{a1}'";
        // CAST of a blob literal stores the bytes unchanged as TEXT, so the program has to read a
        // value it cannot decode exactly.
        exec(QString("UPDATE %1 SET %2=CAST(X'41C3' AS TEXT) WHERE %3").arg(table, column, where));
        const QString bytes = QString("SELECT typeof(%1) || ' ' || hex(%1) FROM %2 WHERE %3").arg(column, table, where);
        const QString before = single(bytes).toString();

        openWindow();
        line(qPrintable(editor))->setText("neu");
        makeCurrent("Beck");
        QCOMPARE(single(bytes).toString(), before);
        // The edited column is looked up from the editor's binding, not named here.
        const QString edited = rpPersistentData::columnForWidget(line(qPrintable(editor)));
        // The edited column holds the new text, while the column under test kept its bytes.
        QCOMPARE(single(QString("SELECT %1 FROM %2 WHERE %3").arg(edited, table, where)).toString(), QString("neu"));
    }

    // Return updates the lists and the repertory label at once, but the database is written only
    // when the record is left.
    void leavingAnEditorChangesListsNotDatabase()
    {
        insertPatients();
        logWrites();
        openWindow();
        m_window->openZavuzeduvad();
        // The label prefix follows the gender: Huber is female and gets "Patientin:".
        QCOMPARE(repertoryPatient(), QString("Patientin: Huber, Anna"));

        type(line("_rpName"), "Hofer");
        QCOMPARE(patients()->currentItem()->text(0), QString("Hofer, Anna"));
        QCOMPARE(repertoryPatient(), QString("Patientin: Hofer, Anna"));
        type(line("_rpName"), "");
        // An emptied name leaves ", Anna" in the list.
        QCOMPARE(patients()->currentItem()->text(0), QString(", Anna"));
        type(dateEdit("_rpBirthday"), "3.4.5");
        // "3.4.5" is read as 03.04.2005.
        QCOMPARE(patients()->currentItem()->text(1), QString("03.04.2005"));
        type(line("_rpDiagnosis"), "Bronchitis");
        QCOMPARE(consultations()->currentItem()->text(1), QString("Bronchitis"));
        QCOMPARE(writes(), QStringList());

        makeCurrent("Meier");
        // Consultation first, then the patient, whose empty name is stored as NULL and logged as
        // "patient ".
        QCOMPARE(writes(), QStringList({"consultation Bronchitis", "patient "}));
        QVERIFY(single("SELECT name FROM T_Patients WHERE oid='{h}'").isNull());
        // Meier is male, so the label uses "Patient:".
        QCOMPARE(repertoryPatient(), QString("Patient: Meier"));

        // Without a repertory window only the list follows.
        delete g_zavuzeduvad;
        type(line("_rpName"), "Mayer");
        QCOMPARE(patients()->currentItem()->text(0), QString("Mayer"));
    }

    // Meier is male; after Down the combo shows "weiblich" and the label changes to "Patientin:",
    // and Up brings back "Patient:".
    void genderChoiceReachesTheRepertoryWindow()
    {
        insertPatients();
        openWindow();
        makeCurrent("Meier");
        m_window->openZavuzeduvad();
        QCOMPARE(repertoryPatient(), QString("Patient: Meier"));
        // Opening again must reuse the same window, and the label must still change once for each
        // gender change.
        m_window->openZavuzeduvad(); // reused: still one connection
        QPointer<rpZavuzeduvad> repertory = g_zavuzeduvad;
        gender()->setFocus();
        QTest::keyClick(gender(), Qt::Key_Down);
        QCOMPARE(gender()->currentText(), QString("weiblich"));
        QCOMPARE(repertoryPatient(), QString("Patientin: Meier"));
        QTest::keyClick(gender(), Qt::Key_Up);
        QCOMPARE(repertoryPatient(), QString("Patient: Meier"));
        QCOMPARE(g_zavuzeduvad, repertory.data());
    }

    // The new consultation is stored at once, put last in the list and made current, with today's
    // date.
    void pagesComeToTheFront()
    {
        insertPatients();
        openWindow();
        action("_actionAddConsultation")->trigger();
        QCOMPARE(currentPage(), widget<QWidget>("_consultationData"));
        QCOMPARE(consultations()->topLevelItemCount(), 3);
        QCOMPARE(consultations()->currentItem(), consultations()->topLevelItem(2));
        QCOMPARE(dateEdit("_rpDate")->text(), dateText(QDate::currentDate()));
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{h}'"), 3);

        makeCurrent("Meier");
        // Switching patients brings the patient page to the front; clicking a consultation row
        // brings the consultation page back.
        QCOMPARE(currentPage(), widget<QWidget>("_patientData"));
        QTreeWidgetItem* first = consultations()->topLevelItem(0);
        QTest::mouseClick(consultations()->viewport(), Qt::LeftButton, {},
                          consultations()->visualItemRect(first).center());
        QCOMPARE(currentPage(), widget<QWidget>("_consultationData"));
    }

    // Edits that were never confirmed on either page are written when the window is destroyed.
    void editsAreWrittenWhenTheWindowGoes()
    {
        insertPatients();
        openWindow();
        line("_rpStreet")->setText("Ring 1");
        line("_rpRecommendation")->setText("Ruhe");
        m_window.reset();
        QCOMPARE(single("SELECT street FROM T_Patients WHERE oid='{h}'").toString(), QString("Ring 1"));
        QCOMPARE(single("SELECT recommendation FROM T_Consultations WHERE oid='{h2}'").toString(), QString("Ruhe"));
    }

    // A Ctrl+click on the current record deselects it; it stays current and
    // shown, and what is typed into it is stored all the same.
    void editsInADeselectedRecordAreStored_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("window closes") << "close";
        QTest::newRow("other patient") << "switch";
        QTest::newRow("new patient") << "F2";
    }

    // Ctrl+click clears the selection of both lists while their current items stay the same.
    void editsInADeselectedRecordAreStored()
    {
        QFETCH(QString, leave);
        insertPatients();
        openWindow();
        QTreeWidgetItem* huber = patients()->currentItem();
        QTest::mouseClick(patients()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          patients()->visualItemRect(huber).center());
        QTreeWidgetItem* grippe = consultations()->currentItem();
        QTest::mouseClick(consultations()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          consultations()->visualItemRect(grippe).center());
        QVERIFY(patients()->selectedItems().isEmpty());
        QVERIFY(consultations()->selectedItems().isEmpty());
        QCOMPARE(patients()->currentItem(), huber);
        QCOMPARE(consultations()->currentItem(), grippe);

        line("_rpCity")->setText("Graz");
        type(line("_rpName"), "Albrecht");
        QCOMPARE(huber->text(0), QString("Albrecht, Anna"));
        line("_rpRecommendation")->setText("Ruhe");
        type(line("_rpDiagnosis"), "Bronchitis");
        QCOMPARE(grippe->text(1), QString("Bronchitis"));

        // Each way of leaving must store the edits of both the deselected patient and the
        // deselected consultation.
        if (leave == "close")
            m_window.reset();
        else if (leave == "switch")
            makeCurrent("Meier");
        else
            action("_actionAddPatient")->trigger();
        QCOMPARE(single("SELECT name || ' ' || city FROM T_Patients WHERE oid='{h}'").toString(),
                 QString("Albrecht Graz"));
        QCOMPARE(single("SELECT diagnosis || ' ' || recommendation FROM T_Consultations WHERE oid='{h2}'").toString(),
                 QString("Bronchitis Ruhe"));
    }

    // Typed but not confirmed (no Return, the editor keeps the focus), then
    // F2, F3 or a tool button: the record is stored and its list row shows it.
    void listsShowWhatWasStored_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("listColumn");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name, F2") << "_rpName"
                                  << "Gross"
                                  << "F2" << 0 << "Gross, Anna";
        QTest::newRow("forename, tool button") << "_rpForename"
                                               << "Bjoern"
                                               << "tool F2" << 0 << "Huber, Bjoern";
        QTest::newRow("birthday, F2") << "_rpBirthday"
                                      << "1.2.1980"
                                      << "F2" << 1 << "01.02.1980";
        QTest::newRow("emptied name, F2") << "_rpName"
                                          << ""
                                          << "F2" << 0 << "?????????, Anna";
        QTest::newRow("date, F3") << "_rpDate"
                                  << "5.6.2020"
                                  << "F3" << 0 << "05.06.2020";
        QTest::newRow("diagnosis, tool button") << "_rpDiagnosis"
                                                << "Bronchitis"
                                                << "tool F3" << 1 << "Bronchitis";
        QTest::newRow("drug, F3") << "_rpDrug"
                                  << "Puls"
                                  << "F3" << 2 << "Puls";
    }

    // The window is activated and awaited because a widget takes keyboard focus only in the active
    // window, and the test needs focus for the typed keys and the shortcut.
    void listsShowWhatWasStored()
    {
        QFETCH(QString, editor);
        QFETCH(QString, typed);
        QFETCH(QString, trigger);
        QFETCH(int, listColumn);
        QFETCH(QString, shown);
        insertPatients();
        rpPatientManagement* window = openWindow();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const bool consultation = trigger.endsWith("F3");
        QTreeWidget* list = consultation ? static_cast<QTreeWidget*>(consultations()) : patients();
        QTreeWidgetItem* edited = list->currentItem();
        // The consultation editors are on the consultation page, which must be shown before one of
        // them can take focus.
        if (consultation)
            widget<QTabWidget>("_patientGui")->setCurrentWidget(widget<QWidget>("_consultationData"));

        QLineEdit* target = line(qPrintable(editor));
        target->setFocus();
        QVERIFY(target->hasFocus());
        // selectAll and Backspace empty the editor, then the text is typed with no Return.
        target->selectAll();
        QTest::keyClick(target, Qt::Key_Backspace);
        QTest::keyClicks(target, typed);
        const char* actionName = consultation ? "_actionAddConsultation" : "_actionAddPatient";
        if (trigger.startsWith("tool")) {
            QWidget* button = widget<QToolBar>("toolBar")->widgetForAction(action(actionName));
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QTest::keyClick(target, consultation ? Qt::Key_F3 : Qt::Key_F2);
        }
        // Adding creates a new current record, and the row that was left must show the value typed
        // before, such as "05.06.2020" in the date column.
        QVERIFY(list->currentItem() != edited); // a new record is current
        QCOMPARE(edited->text(listColumn), shown);
    }

    void removePatientAsksFirst_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("answer");
        QTest::newRow("nothing selected") << false << int(QMessageBox::Yes);
        QTest::newRow("cancelled") << true << int(QMessageBox::Cancel);
    }

    // With nothing selected, Delete asks nothing and removes nothing; with a selection and Cancel,
    // the question is shown and nothing is removed either.
    void removePatientAsksFirst()
    {
        QFETCH(bool, selected);
        QFETCH(int, answer);
        insertPatients();
        openWindow();
        if (!selected)
            patients()->clearSelection();
        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        QTest::keyClick(patients(), Qt::Key_Delete);
        QCOMPARE(rpMessageBox::count(), selected ? 1 : 0);
        if (selected) {
            const rpMessageBox::Shown box = rpMessageBox::last();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.title, QString("Patient löschen"));
            QCOMPARE(box.text, QString("Die ausgewählten Patientendaten werden\ninklusive aller Konsultationen und\n"
                                       "Auswertungen unwiderruflich gelöscht!\n\nSind Sie sicher?"));
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::Cancel));
            QCOMPARE(box.defaultButton, QMessageBox::Cancel);
        }
        QCOMPARE(patients()->topLevelItemCount(), 3);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 3);
    }

    void removedPatientIsNotWrittenAgain()
    {
        insertPatients();
        openWindow();
        m_window->openZavuzeduvad();
        // Unconfirmed edits in both tabs belong to the patient that goes.
        type(line("_rpDiagnosis"), "Bronchitis");
        line("_rpCity")->setText("Graz");
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        // Delete on the patient list with Yes removes Huber together with her consultations and
        // the unconfirmed edits.
        QTest::keyClick(patients(), Qt::Key_Delete);

        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE oid='{h}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{h}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 2);
        // The neighbour is shown with its consultations.
        QCOMPARE(line("_rpName")->text(), QString("Meier"));
        QCOMPARE(columnTexts(consultations(), 1), QStringList({"Kopfweh"}));
        QCOMPARE(line("_rpDiagnosis")->text(), QString("Kopfweh"));
        QCOMPARE(repertoryPatient(), QString("Patient: Meier"));
        m_window.reset(); // and nothing of the removed patient comes back when the window goes
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{h}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE oid='{h}'"), 0);
    }

    // With no patient left the gender combo shows no entry (-1), unlike the empty entry (0) at a
    // start with no data.
    void removingTheLastPatientEmptiesEverything()
    {
        exec("INSERT INTO T_Patients (oid, name, city) VALUES ('{a}', 'Alb', 'Linz')");
        exec("INSERT INTO T_Consultations (oid, patientoid, diagnosis) VALUES ('{a1}', '{a}', 'Husten')");
        openWindow();
        m_window->openZavuzeduvad();
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->removePatient();
        QCOMPARE(patients()->topLevelItemCount(), 0);
        QCOMPARE(consultations()->topLevelItemCount(), 0);
        QCOMPARE(line("_rpCity")->text(), QString());
        QCOMPARE(line("_rpDiagnosis")->text(), QString());
        QCOMPARE(gender()->currentIndex(), -1);
        QCOMPARE(repertoryPatient(), QString("Es ist kein Patient ausgewählt!"));
        QVERIFY(!action("_actionAddConsultation")->isEnabled());
        QVERIFY(!widget<QWidget>("_patientData")->isEnabled());
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 0);
    }

    // The second open must show the same window again and restore it from minimized.
    void opensOneRepertoryWindow()
    {
        openWindow();
        m_window->openZavuzeduvad();
        QPointer<rpZavuzeduvad> repertory = g_zavuzeduvad;
        QVERIFY(repertory);
        QVERIFY(repertory->isVisible());
        QCOMPARE(repertoryPatient(), QString("Es ist kein Patient ausgewählt!"));
        repertory->showMinimized();
        action("_actionOpenZavuzeduvad")->trigger();
        QCOMPARE(g_zavuzeduvad, repertory.data()); // shown again, not made anew
        QVERIFY(!repertory->isMinimized());
    }

    void closeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    // Yes closes both the patient window and the repertory window (the QPointer becomes null); No
    // keeps both open.
    void closeAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        rpPatientManagement* window = openWindow();
        window->openZavuzeduvad();
        QPointer<rpZavuzeduvad> repertory = g_zavuzeduvad;

        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        action("_actionBeenden")->trigger();
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Beenden"));
        QCOMPARE(box.text, QString("Möchten Sie die Anwendung wirklich beenden?"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(box.defaultButton, QMessageBox::No);
        // The question is asked over the patient window, its parent.
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(window));
        QCOMPARE(repertory.isNull(), closes);
        QCOMPARE(window->isVisible(), !closes);
    }

    void closesWithoutAskingWhenQuitting()
    {
        rpPatientManagement* window = openWindow();
        // setQuitting sets g_quitting, and while it is set close succeeds without showing any box.
        rpPatientManagement::setQuitting();
        QVERIFY(g_quitting);
        QVERIFY(window->close());
        QCOMPARE(rpMessageBox::count(), 0);
        // Reset here as well as in init, so the flag does not outlast this test.
        g_quitting = false;
    }

    void raiseUndoesMinimised_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("raised");
        QTest::newRow("Raise") << "Raise" << true;
        QTest::newRow("other letter case") << "raise" << false;
        QTest::newRow("other text") << "Hallo" << false;
    }

    // Only the exact text "Raise" brings the window back from minimized; "raise" in lower case or
    // any other text leaves it minimized.
    void raiseUndoesMinimised()
    {
        QFETCH(QString, message);
        QFETCH(bool, raised);
        rpPatientManagement* window = openWindow();
        // instance() returns the window that is currently open.
        QCOMPARE(rpPatientManagement::instance(), window);
        window->showMinimized();
        window->onSingletonMessage(message);
        QCOMPARE(!(window->windowState() & Qt::WindowMinimized), raised);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test; the .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_patientWindow)
#include "tst_patientWindow.moc"
