/*
 * Tests the list of a patient's saved calculations against a fresh user database in each test:
 * loading in date order, saving, refusals, in-place edits of date and description, deletion by the
 * Delete key, and failing SQL statements reported through rpMessageBox. The later tests drive the
 * whole patient window together with the global repertory window g_zavuzeduvad: symptoms gathered
 * there are saved, shown in the patient window, kept across a reopening of the databases and
 * restored. init() rebuilds m_db and cleanup() deletes both global windows before dropping it, so
 * no test sees another's windows or rows. Any answer to a question box is set with setNextAnswer
 * before the action that asks.
 */
#include "TestDatabases.h"
#include "databases.h"
#include "repertoryFixture.h"
#include "rpCalculation.h"
#include "rpCalculationList.h"
#include "rpCalculationListItem.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpZavuzeduvad.h"
#include "testSql.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QComboBox>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace testSql;

namespace
{
// The stored row of a saved calculation: date as stored, description (or "NULL").
QString storedRow(const QString& oid)
{
    QSqlQuery query;
    query.prepare("SELECT date, description FROM T_Calculations WHERE oid=:0");
    query.bindValue(0, oid);
    // A failed query and a missing row both give "missing", so a deleted row never equals any
    // stored text.
    if (!query.exec() || !query.next())
        return "missing";
    // NULL is spelled out and text is quoted, so an emptied description ("2021-05-03 ''") and a
    // missing one ("2019-11-20T10:15:00 NULL") stay apart.
    const QString description = query.value(1).isNull() ? "NULL" : "'" + query.value(1).toString() + "'";
    // The date comes back as stored, so a time part such as T10:15:00 shows up and reveals any
    // rewrite.
    return query.value(0).toString() + " " + description;
}
SymptomRow symptom(const QStringList& levels, int number, const QString& drugs)
{
    // Every symptom goes into the repertory that gatherInRepertoryWindow later picks as "Kent -
    // Repertorium".
    return symptomRow("Kent", "Repertorium", levels, number, drugs);
}
} // namespace

// The list of a patient's saved calculations on a real user database.
class tst_savedCalculations : public QObject
{
    Q_OBJECT

private:
    // init() recreates it through startFresh and cleanup() resets it, so each test starts on its
    // own databases.
    std::unique_ptr<TestDatabases> m_db;

    // Patient {p} with three saved calculations (one undated, one still holding the
    // time of saving), {q} with one.
    void insertCalculations()
    {
        // The rows are inserted out of date order so that the list has to sort them; {d} belongs
        // to {q} and must never show in {p}'s list.
        exec("INSERT INTO T_Calculations (oid, patientoid, date, description, data) VALUES "
             "('{c2}', '{p}', '2021-05-03', 'Kopfschmerz', x'01'),"
             "('{c1}', '{p}', '2019-11-20T10:15:00', NULL, x'02'),"
             "('{c0}', '{p}', NULL, 'ohne Datum', x'03'),"
             "('{d}', '{q}', '2020-01-01', 'andere', x'04')");
    }

    // Edits a cell as the in-place editor does: through the model.
    static void edit(rpCalculationList& list, int row, int c, const QString& text)
    {
        QAbstractItemModel* model = list.model();
        // QVERIFY returns only from this helper; the failure is still recorded and the calling
        // test goes on.
        QVERIFY(model->setData(model->index(row, c), text, Qt::EditRole));
    }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init() { startFresh(m_db); }

    void cleanup()
    {
        // The global windows go before the databases are dropped; deleting the repertory window
        // leaves g_zavuzeduvad null, as restoreWithoutRepertoryWindowDoesNothing checks.
        delete g_zavuzeduvad;
        delete g_patientManagement;
        m_db.reset();
    }

    // The repertory window of the patient window, with the symptoms of the
    // given levels gathered from "Kent - Repertorium" and ranked.
    rpZavuzeduvad* gatherInRepertoryWindow(rpPatientManagement* window, const QList<QStringList>& paths)
    {
        window->openZavuzeduvad();
        // openZavuzeduvad leaves the window in g_zavuzeduvad; a later call gives back the same
        // window, so calling this helper again adds to the symptoms already gathered.
        rpZavuzeduvad* repertory = g_zavuzeduvad;
        auto choice = part<QComboBox>(repertory, "_zavuzeduvad");
        // Choosing the repertory by its shown text fills _twSymptoms, which nodeAt then searches.
        choice->setCurrentIndex(choice->findText("Kent - Repertorium"));
        auto tree = part<QTreeWidget>(repertory, "_twSymptoms");
        for (const QStringList& path : paths) {
            QTreeWidgetItem* node = nodeAt(tree->invisibleRootItem(), path);
            // A missing path ends the run, because every later comparison would rest on a symptom
            // that was never gathered.
            if (!node)
                qFatal("no symptom %s", qPrintable(path.join('/')));
            Q_EMIT tree->itemDoubleClicked(node, 0);
        }
        // The symptoms are ranked only once all paths have been added.
        part<QAction>(repertory, "_actionCalculate")->trigger();
        return repertory;
    }

    void insertRepertoryAndPatients()
    {
        // Acon. and Bell. appear under more than one symptom, so a ranking over several gathered
        // symptoms has remedies in common.
        QVERIFY(insertSymptoms({symptom({"Kopf"}, 100, "Acon. (1)"), symptom({"Kopf", "Schmerz"}, 101, "Bell. (2)"),
                                symptom({"Kopf", "Schmerz", "Stirn"}, 102, "Bell. (3),Acon. (2)"),
                                symptom({"Magen"}, 200, "Nux-v. (3)")}));
        // Huber is the first patient in the patient list and Meier the second, which later tests
        // select by row.
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{h}', 'Huber'), ('{m}', 'Meier')");
    }

    void listsAPatientsCalculationsByDate()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        // Undated {c0} comes first, then ascending dates; the time part of {c1} is not shown, only
        // dd.MM.yyyy.
        QCOMPARE(columnTexts(&list, 0), QStringList({"", "20.11.2019", "03.05.2021"}));
        QCOMPARE(columnTexts(&list, 1), QStringList({"ohne Datum", "", "Kopfschmerz"}));
        QCOMPARE(columnTexts(&list, 2), QStringList({"{c0}", "{c1}", "{c2}"}));
        // Loading selects nothing, so no calculation is shown until the user picks one.
        QCOMPARE(list.currentItem(), nullptr);
        QVERIFY(list.topLevelItem(0)->flags() & Qt::ItemIsEditable);
        // The item's date is read from "2019-11-20T10:15:00" despite the time part.
        QCOMPARE(dynamic_cast<rpCalculationListItem*>(list.topLevelItem(1))->date(), QDate(2019, 11, 20));

        // Loading writes nothing back.
        QCOMPARE(storedRow("{c1}"), QString("2019-11-20T10:15:00 NULL"));

        // An empty patient oid empties the list without a query failure or a message box.
        list.setPatientOid(QString());
        QCOMPARE(list.topLevelItemCount(), 0);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void savingStoresForTheListedPatient()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        QSignalSpy current(&list, &QTreeWidget::currentItemChanged);
        // The explicit length 22 keeps the embedded zero byte; without it the text would stop at
        // the zero and the blob round-trip would not be tested.
        const QByteArray image("an image \0 with a zero", 22);
        list.saveCalculation(image);

        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(list.topLevelItemCount(), 4);
        // The new row is appended at the end, although an undated row sorts first on load.
        QTreeWidgetItem* item = list.topLevelItem(3); // appended, not sorted in
        QCOMPARE(list.currentItem(), item);
        QCOMPARE(current.count(), 1);
        QCOMPARE(item->text(0), QDate::currentDate().toString("dd.MM.yyyy"));
        QVERIFY(item->text(1).isEmpty());
        const QString oid = item->text(2);
        QVERIFY(!QUuid::fromString(oid).isNull());
        // QUuid::toString gives the braced form, so the stored oid must be braced like the
        // fixture's {c0}.
        QCOMPARE(oid, QUuid::fromString(oid).toString()); // braced form

        // The date alone and no description, the data as given, for {p}.
        QCOMPARE(storedRow(oid), QDate::currentDate().toString(Qt::ISODate) + " NULL");
        QSqlQuery query;
        QVERIFY(query.exec("SELECT patientoid, data FROM T_Calculations WHERE oid = '" + oid + "'") && query.next());
        QCOMPARE(query.value(0).toString(), QString("{p}"));
        QCOMPARE(query.value(1).toByteArray(), image);

        // Next time it is listed in date order.
        list.setPatientOid("{p}");
        // Dated today, the new row sorts after the 2021 row when the list is loaded again.
        QCOMPARE(columnTexts(&list, 2).last(), oid);
        list.saveCalculation("x");
        // A second save from the same list adds a fifth row for {p}.
        QCOMPARE(count("SELECT count(*) FROM T_Calculations WHERE patientoid = '{p}'"), 5);
    }

    void savingRefused_data()
    {
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QString>("message");
        // Refused because setPatientOid("") leaves the list without a patient.
        QTest::newRow("no patient") << "" << QByteArray("image") << "Es ist kein Patient ausgewählt";
        QTest::newRow("empty image") << "{p}" << QByteArray() << "Die Berechnung ist leer";
    }

    void savingRefused()
    {
        QFETCH(QString, patient);
        QFETCH(QByteArray, image);
        QFETCH(QString, message);
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid(patient);
        // Each refusal shows exactly one critical box on the list with only Ok, and inserts no row
        // and no item.
        list.saveCalculation(image);
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(&list));
        QCOMPARE(box.title, QString("Zavuzeduvad"));
        QCOMPARE(box.text, message);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(list.topLevelItemCount(), 0);
        QCOMPARE(count("SELECT count(*) FROM T_Calculations"), 0);
    }

    void inPlaceEdits_data()
    {
        QTest::addColumn<int>("c");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        // "1.2.10" is read as day 1, month 2, year 2010: shown as 01.02.2010 and stored as
        // 2010-02-01 with no time part.
        QTest::newRow("short date") << 0 << "1.2.10"
                                    << "01.02.2010"
                                    << "2010-02-01 'Kopfschmerz'";
        // Unreadable text leaves an empty cell but the stored date stays 2021-05-03.
        QTest::newRow("not a date") << 0 << "bald"
                                    << ""
                                    << "2021-05-03 'Kopfschmerz'";
        // April has only 30 days, so 31.4.2020 is treated like unreadable text.
        QTest::newRow("impossible date") << 0 << "31.4.2020"
                                         << ""
                                         << "2021-05-03 'Kopfschmerz'";
        QTest::newRow("description") << 1 << "Migräne, rechts"
                                     << "Migräne, rechts"
                                     << "2021-05-03 'Migräne, rechts'";
        // Emptying the description stores an empty string, not NULL.
        QTest::newRow("description emptied") << 1 << ""
                                             << ""
                                             << "2021-05-03 ''";
    }

    void inPlaceEdits()
    {
        QFETCH(int, c);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        // After loading, row 2 holds {c2}, the latest date.
        edit(list, 2, c, typed); // {c2}
        QCOMPARE(list.topLevelItem(2)->text(c), shown);
        QCOMPARE(storedRow("{c2}"), stored);
        QCOMPARE(storedRow("{c1}"), QString("2019-11-20T10:15:00 NULL")); // other rows untouched
        QCOMPARE(rpMessageBox::count(), 0);

        // An unreadable date shows the stored one again at the next load.
        list.setPatientOid("{p}");
        // The row is looked up by oid because an accepted date can move it: 2010-02-01 sorts
        // before 2019-11-20, so {c2} moves from row 2 to row 1.
        const int row = columnTexts(&list, 2).indexOf("{c2}");
        QCOMPARE(list.topLevelItem(row)->text(0), stored.left(10) == "2010-02-01" ? "01.02.2010" : "03.05.2021");
    }

    void editsAfterAFailedLoadAreNotWritten()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        // Renaming the table makes the next load fail without touching the rows.
        exec("ALTER TABLE T_Calculations RENAME TO T_Away");
        list.setPatientOid("{q}");
        // The error box is parented on the list and names the table whose statement failed.
        verifyDatabaseError(&list, "T_Calculations");
        QCOMPARE(list.topLevelItemCount(), 0);
        exec("ALTER TABLE T_Away RENAME TO T_Calculations");

        // Without the write-back a new calculation keeps the time of saving.
        list.saveCalculation("image");
        // In savingStoresForTheListedPatient the same save leaves only the date stored; here the
        // stored value must still contain a "T" time part after the failed load.
        QVERIFY(storedRow(list.topLevelItem(0)->text(2)).contains('T'));
    }

    void failedStatementsAreShown()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");

        // Earlier boxes are cleared so that verifyDatabaseError sees only the box from this
        // failing insert.
        failOn("INSERT", "T_Calculations");
        rpMessageBox::clear();
        list.saveCalculation("image");
        verifyDatabaseError(nullptr);
        // The failed insert adds no item: the three loaded rows remain.
        QCOMPARE(list.topLevelItemCount(), 3);

        failOn("UPDATE", "T_Calculations");
        edit(list, 2, 1, "neu");
        verifyDatabaseError(nullptr);
        // After a failed update the cell keeps the typed text while the stored row stays as
        // before.
        QCOMPARE(list.topLevelItem(2)->text(1), QString("neu"));
        QCOMPARE(storedRow("{c2}"), QString("2021-05-03 'Kopfschmerz'"));
    }

    void deleteKey_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("left");
        // Without a current item no question is asked and nothing is deleted, even though Yes is
        // queued.
        QTest::newRow("nothing selected")
            << false << int(QMessageBox::Yes) << 0 << QStringList({"{c0}", "{c1}", "{c2}"});
        QTest::newRow("cancelled") << true << int(QMessageBox::Cancel) << 1 << QStringList({"{c0}", "{c1}", "{c2}"});
        QTest::newRow("yes") << true << int(QMessageBox::Yes) << 1 << QStringList({"{c0}", "{c2}"});
    }

    void deleteKey()
    {
        QFETCH(bool, select);
        QFETCH(int, answer);
        QFETCH(int, questions);
        QFETCH(QStringList, left);
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        // Row 1 is {c1}, the middle row, so a neighbour exists on both sides.
        if (select)
            list.setCurrentItem(list.topLevelItem(1));
        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        QTest::keyClick(&list, Qt::Key_Delete);

        QCOMPARE(rpMessageBox::count(), questions);
        if (questions) {
            const rpMessageBox::Shown box = rpMessageBox::last();
            QCOMPARE(box.icon, QMessageBox::Warning);
            QCOMPARE(box.parent.data(), static_cast<QWidget*>(&list));
            QCOMPARE(box.title, QString("Auswertung löschen"));
            QCOMPARE(box.text, QString("Die ausgewählte Auswertung wird unwiderruflich gelöscht!\n\nSind Sie sicher?"));
            QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::Cancel);
            // Cancel is the default, so only an explicit Yes deletes.
            QCOMPARE(box.defaultButton, QMessageBox::Cancel);
        }
        QCOMPARE(columnTexts(&list, 2), left);
        QCOMPARE(count("SELECT count(*) FROM T_Calculations WHERE patientoid = '{p}'"), left.size());
        // After a deletion another row becomes current instead of leaving nothing shown.
        if (left.size() == 2)
            QVERIFY(list.currentItem() != nullptr); // a neighbour is shown
    }

    void failedDeleteKeepsTheItem()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        list.setCurrentItem(list.topLevelItem(0));
        // Only the DELETE fails; the Yes answer lets the code get as far as the statement.
        failOn("DELETE", "T_Calculations");
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        list.removeCalculations();
        verifyDatabaseError(&list);
        // The item stays because the stored row was not removed.
        QCOMPARE(list.topLevelItemCount(), 3);
    }

    void otherKeysMoveAsInATreeView()
    {
        insertCalculations();
        rpCalculationList list(nullptr);
        list.setHeaderLabels({"Datum", "Beschreibung"}); // as the patient window's form has it
        list.setPatientOid("{p}");
        list.setCurrentItem(list.topLevelItem(0));
        // The Delete key handling must leave other keys to the tree view, so Down moves to the
        // next row.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentItem(), list.topLevelItem(1));
    }

    // The whole road: saved in the repertory window, stored once, shown, and
    // after a restart restored into a new repertory window.
    void savedCalculationArrivesShowsAndComesBack()
    {
        insertRepertoryAndPatients();
        auto window = new rpPatientManagement;
        window->show();
        auto list = part<rpCalculationList>(window, "_calculationList");
        auto shown = part<rpCalculation>(window, "_calculation");
        // The order of the paths is the order the gathered labels must keep.
        rpZavuzeduvad* repertory = gatherInRepertoryWindow(window, {{"Kopf", "Schmerz", "Stirn"}, {"Kopf"}});
        // Had this call added a second connection, the single save below would store two rows
        // instead of one.
        window->openZavuzeduvad(); // a second call makes no second connection
        const QStringList gathered = symptomLabels(part<rpCalculation>(repertory, "_twCalculation"));
        QCOMPARE(gathered, QStringList({"Kopf - Schmerz - Stirn (102)", "Kopf (100)"}));
        // The save goes to the patient current in the patient window, Huber ({h}).
        part<QAction>(repertory, "_actionSaveCalculation")->trigger();

        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(count("SELECT count(*) FROM T_Calculations"), 1);
        QCOMPARE(count("SELECT count(*) FROM T_Calculations WHERE patientoid = '{h}'"), 1);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->currentItem(), list->topLevelItem(0));
        // The date in full, though the list was empty before.
        QVERIFY(list->columnWidth(0) > list->fontMetrics().horizontalAdvance(list->topLevelItem(0)->text(0)));
        // Selecting the saved item shows the same symptoms in the patient window's view, with the
        // hit-count row first and Acon. as the first remedy column.
        QCOMPARE(symptomLabels(shown), gathered);
        QCOMPARE(shown->topLevelItem(0)->text(0), QString("Anzahl der Treffer"));
        QCOMPARE(shown->headerItem()->text(1), QString("Acon."));
        QVERIFY(part<QAction>(window, "_actionEditCalculation")->isEnabled());
        QVERIFY(part<QAction>(window, "_actionPrint")->isEnabled());

        // Another patient: the view is emptied and nothing is current.
        window->findChild<QTreeWidget*>("_patientList")
            ->setCurrentItem(window->findChild<QTreeWidget*>("_patientList")->topLevelItem(1));
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(shown->topLevelItemCount(), 0);
        // The emptied view keeps a single column, without remedy columns.
        QCOMPARE(shown->columnCount(), 1);
        QVERIFY(!part<QAction>(window, "_actionEditCalculation")->isEnabled());

        // A restart on the same files.
        delete g_zavuzeduvad;
        delete window;
        closeDatabases();
        QVERIFY(openDatabases());
        window = new rpPatientManagement;
        window->show();
        list = part<rpCalculationList>(window, "_calculationList");
        shown = part<rpCalculation>(window, "_calculation");
        // The current patient is restored, but no calculation is current, so the view stays empty.
        QCOMPARE(list->topLevelItemCount(), 1); // Huber is current again
        QCOMPARE(list->currentItem(), nullptr);
        QCOMPARE(shown->topLevelItemCount(), 0);
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(symptomLabels(shown), gathered);

        window->openZavuzeduvad();
        repertory = g_zavuzeduvad;
        // The new repertory window starts with nothing gathered.
        QVERIFY(symptomLabels(part<rpCalculation>(repertory, "_twCalculation")).isEmpty());
        window->activateWindow();
        part<QAction>(window, "_actionEditCalculation")->trigger();
        // With nothing gathered there is nothing to overwrite, so the restore asks no question.
        QCOMPARE(rpMessageBox::count(), 0); // nothing gathered there, nothing asked
        auto restored = part<rpCalculation>(repertory, "_twCalculation");
        QCOMPARE(symptomLabels(restored), gathered);
        // The restored calculation also carries its repertory title and remedy columns, and can be
        // saved again.
        QCOMPARE(restored->title(), QString("Kent - Repertorium"));
        QCOMPARE(restored->headerItem()->text(1), QString("Acon."));
        QVERIFY(part<QAction>(repertory, "_actionSaveCalculation")->isEnabled());
        QVERIFY(repertory->isVisible());
    }

    void restoreAsksOverGatheredSymptoms_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("answer");
        // Ok lets the stored calculation replace the working one; Cancel keeps the working one.
        QTest::newRow("action, Ok") << false << int(QMessageBox::Ok);
        QTest::newRow("action, Cancel") << false << int(QMessageBox::Cancel);
        QTest::newRow("double click, Cancel") << true << int(QMessageBox::Cancel);
    }

    void restoreAsksOverGatheredSymptoms()
    {
        QFETCH(bool, doubleClick);
        QFETCH(int, answer);
        insertRepertoryAndPatients();
        auto window = new rpPatientManagement;
        window->show();
        rpZavuzeduvad* repertory = gatherInRepertoryWindow(window, {{"Kopf"}});
        part<QAction>(repertory, "_actionSaveCalculation")->trigger();
        // The window still holds Kopf, so gathering Magen gives the two working symptoms below.
        gatherInRepertoryWindow(window, {{"Magen"}});
        const QStringList working = symptomLabels(part<rpCalculation>(repertory, "_twCalculation"));
        QCOMPARE(working, QStringList({"Kopf (100)", "Magen (200)"}));
        // close() only hides the window; g_zavuzeduvad keeps pointing to it.
        repertory->close(); // only hidden
        QVERIFY(!repertory->isVisible());

        rpMessageBox::clear();
        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        auto shown = part<rpCalculation>(window, "_calculation");
        if (doubleClick)
            Q_EMIT shown->itemDoubleClicked(shown->topLevelItem(2), 0);
        else
            part<QAction>(window, "_actionEditCalculation")->trigger();

        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(rpMessageBox::last().text, QString("ACHTUNG: Die aktuelle Symptomauswahl wird überschrieben"));
        // Ok replaces the working symptoms with the saved {Kopf}; Cancel leaves Kopf and Magen.
        QCOMPARE(symptomLabels(part<rpCalculation>(repertory, "_twCalculation")),
                 answer == QMessageBox::Ok ? QStringList({"Kopf (100)"}) : working);
        QCOMPARE(g_zavuzeduvad, repertory);
        // The repertory window is brought back whatever the answer, and it is still the same
        // window.
        QVERIFY(repertory->isVisible()); // in front whatever the answer
    }

    void restoreWithoutRepertoryWindowDoesNothing()
    {
        insertRepertoryAndPatients();
        auto window = new rpPatientManagement;
        // The patient window is never shown here; saving still stores a calculation for the
        // current patient.
        gatherInRepertoryWindow(window, {{"Kopf"}});
        part<QAction>(g_zavuzeduvad, "_actionSaveCalculation")->trigger();
        delete g_zavuzeduvad;
        rpMessageBox::clear();
        part<QAction>(window, "_actionEditCalculation")->trigger();
        // With the repertory window deleted, the action neither creates a new one nor asks
        // anything.
        QCOMPARE(g_zavuzeduvad, nullptr);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // Stored rows whose data are no sound image (random bytes, a value of a
    // type the table never writes, an image cut short) are shown as far as
    // they can be read or not at all; the window goes on, restoring one into
    // the repertory window is refused, and no stored row changes.
    void damagedStoredImages()
    {
        insertRepertoryAndPatients();
        auto window = new rpPatientManagement;
        rpZavuzeduvad* repertory = gatherInRepertoryWindow(window, {{"Kopf"}, {"Magen"}});
        const QByteArray sound = part<rpCalculation>(repertory, "_twCalculation")->toByteArray();
        // Besides a fixed byte pattern, two images are cut short: at half their length and after
        // 300 bytes.
        QList<QByteArray> damaged = {
            QByteArray::fromHex("00000000 00000000 0000ffff 000000b7 b7 b7b7ff00"),
            sound.left(sound.size() / 2),
            sound.left(300),
        };
        // The fixed seed gives the same random rows on every run.
        QRandomGenerator random(1234);
        for (int size : {1, 7, 64, 5000}) {
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& byte : bytes)
                byte = char(random.bounded(256));
            damaged << bytes;
        }
        QSqlQuery insert;
        QVERIFY(insert.prepare("INSERT INTO T_Calculations (oid, patientoid, date, data) VALUES (:0, '{h}', :1, :2)"));
        // The loop runs one step past the damaged images, so the last row holds the sound image.
        for (int i = 0; i <= damaged.size(); ++i) {
            insert.bindValue(0, QString("{c%1}").arg(i));
            // Dates rise by one day per row, so list row i holds {c<i>}.
            insert.bindValue(1, QDate(2020, 1, 1).addDays(i));
            insert.bindValue(2, i < damaged.size() ? damaged.at(i) : sound);
            QVERIFY(insert.exec());
        }
        // Clearing and reselecting the patient reloads the list with the inserted rows.
        window->findChild<QTreeWidget*>("_patientList")->setCurrentItem(nullptr);
        window->findChild<QTreeWidget*>("_patientList")
            ->setCurrentItem(window->findChild<QTreeWidget*>("_patientList")->topLevelItem(0));
        auto list = part<rpCalculationList>(window, "_calculationList");
        auto shown = part<rpCalculation>(window, "_calculation");
        QCOMPARE(list->topLevelItemCount(), damaged.size() + 1);

        for (int i = 0; i < damaged.size(); ++i) {
            rpMessageBox::clear();
            // Ok is queued in case the restore asks before overwriting the working symptoms.
            rpMessageBox::setNextAnswer(QMessageBox::Ok);
            list->setCurrentItem(list->topLevelItem(i));
            part<QAction>(window, "_actionEditCalculation")->trigger();
            // Whatever the view shows, the working calculation keeps its symptoms.
            if (shown->topLevelItemCount() < 2 || shown->topLevelItem(0)->text(0) != "Anzahl der Treffer")
                QCOMPARE(symptomLabels(part<rpCalculation>(repertory, "_twCalculation")),
                         QStringList({"Kopf (100)", "Magen (200)"}));
        }
        list->setCurrentItem(list->topLevelItem(damaged.size()));
        // After the damaged rows the sound one still shows correctly.
        QCOMPARE(symptomLabels(shown), QStringList({"Kopf (100)", "Magen (200)"}));
        // Neither showing nor restoring changed any stored blob.
        for (int i = 0; i < damaged.size(); ++i)
            QCOMPARE(single(QString("SELECT data FROM T_Calculations WHERE oid = '{c%1}'").arg(i)).toByteArray(),
                     damaged.at(i));
    }

    void failedReadKeepsTheView()
    {
        insertRepertoryAndPatients();
        auto window = new rpPatientManagement;
        gatherInRepertoryWindow(window, {{"Kopf"}, {"Magen"}});
        part<QAction>(g_zavuzeduvad, "_actionSaveCalculation")->trigger();
        // Two saves of the same symptoms give two rows, so one can be deleted while the other
        // remains.
        part<QAction>(g_zavuzeduvad, "_actionSaveCalculation")->trigger();
        auto list = part<rpCalculationList>(window, "_calculationList");
        auto shown = part<rpCalculation>(window, "_calculation");
        QCOMPARE(list->topLevelItemCount(), 2);

        // A row that is gone meanwhile leaves the view as it was, and so does a failed query.
        exec("DELETE FROM T_Calculations WHERE oid = '" + list->topLevelItem(0)->text(2) + "'");
        rpMessageBox::clear();
        list->setCurrentItem(list->topLevelItem(0));
        QCOMPARE(rpMessageBox::count(), 0);
        // Selecting an item whose row is gone shows no box and keeps the calculation shown before.
        QCOMPARE(symptomLabels(shown), QStringList({"Kopf (100)", "Magen (200)"}));
        exec("ALTER TABLE T_Calculations RENAME TO T_Away");
        list->setCurrentItem(list->topLevelItem(1));
        // The failed read is reported on the patient window, and the view again stays as it was.
        verifyDatabaseError(window, "T_Calculations");
        QCOMPARE(symptomLabels(shown), QStringList({"Kopf (100)", "Magen (200)"}));
        exec("ALTER TABLE T_Away RENAME TO T_Calculations");

        // Deleting the last one empties the view.
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        list->setCurrentItem(list->topLevelItem(1));
        list->removeCalculations();
        list->setCurrentItem(list->topLevelItem(0));
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        list->removeCalculations();
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(shown->topLevelItemCount(), 0);
        // With the last calculation gone the view is empty and the edit action disabled.
        QVERIFY(!part<QAction>(window, "_actionEditCalculation")->isEnabled());
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(tst_savedCalculations)
#include "tst_savedCalculations.moc"
