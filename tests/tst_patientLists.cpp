/*
 * Exercises the patient and consultation tree lists against test databases. Each test function
 * seeds rows with SQL, builds a list, and then checks its column texts, current item, dirty flags,
 * table row counts and the message boxes that rpMessageBox records. Failures are forced with
 * failOn before the call under test, and verifyDatabaseError checks the error that was reported.
 * The later tests drive UnwrittenRecords, the keeper that holds records whose write failed,
 * through nested beginAction and endAction calls to show when its write callback runs.
 */
#include "TestDatabases.h"
#include "UnwrittenRecords.h"
#include "rpConsultation.h"
#include "rpConsultationList.h"
#include "rpMessageBox.h"
#include "rpPatient.h"
#include "rpPatientList.h"
#include "testSql.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace testSql;

class tst_patientLists : public QObject
{
    Q_OBJECT

private:
    // Replaced in init and released in cleanup, so each test function gets its own databases; the
    // absolute row counts checked below rely on that.
    std::unique_ptr<TestDatabases> m_db;

    // Patient {p} with four consultations, one of them undated and one in the future.
    void insertConsultations()
    {
        // Patient {r} has no consultations and {q} has exactly one, so switching between {p}, {q}
        // and {r} shows four, one and zero rows.
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{p}', 'Huber'), ('{q}', 'Meier'), ('{r}', 'Roth')");
        exec("INSERT INTO T_Consultations (oid, patientoid, date, diagnosis, drug) VALUES "
             "('{c1}', '{p}', '2024-03-01', 'Grippe', 'Nux'), "
             "('{c2}', '{p}', NULL, 'ohne Datum', NULL), "
             "('{c3}', '{p}', '2023-12-31', 'Husten', 'Bry'), "
             "('{c4}', '{p}', '2030-01-01', 'geplant', NULL), "
             "('{c5}', '{q}', '2024-01-01', 'fremd', NULL)");
    }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    // Runs before every test function; cleanup undoes it afterwards, so the order of the tests
    // does not matter.
    void init() { startFresh(m_db); }

    void cleanup() { m_db.reset(); }

    void patientsInTheDatabasesOrderOfNames()
    {
        exec("INSERT INTO T_Patients (oid, name, forename, birthday) VALUES "
             "('{1}', 'Zeh', 'Anna', '1980-12-24'), ('{2}', 'alb', NULL, NULL), ('{3}', 'bär', NULL, NULL), "
             "('{4}', NULL, 'Otto', NULL), ('{5}', 'Ärger', NULL, NULL), ('{6}', 'zorro', NULL, NULL), "
             "('{7}', 'Bauer', NULL, '2001-02-03')");
        rpPatientList list;
        // The expected order is byte order of the name: the NULL name first, then capitals before
        // lower case, and 'Ärger' last because its first byte lies above ASCII. The forename is
        // appended after a comma when present.
        QCOMPARE(columnTexts(&list, 0),
                 QStringList({"?????????, Otto", "Bauer", "Zeh, Anna", "alb", "bär", "zorro", "Ärger"}));
        // Birthdays are shown as dd.MM.yyyy, and a NULL birthday is shown as an empty cell.
        QCOMPARE(columnTexts(&list, 1), QStringList({"", "03.02.2001", "24.12.1980", "", "", "", ""}));
        QVERIFY(!list.currentItem());
        QVERIFY(!list.isSortingEnabled());
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            auto* patient = dynamic_cast<rpPatient*>(list.topLevelItem(i));
            QVERIFY(patient);
            // Freshly loaded rows must not be dirty, otherwise they would be written back
            // needlessly.
            QVERIFY(!patient->isDirty());
        }

        exec("DELETE FROM T_Patients WHERE oid='{2}'");
        // Six rows remain rather than thirteen, which proves the reload clears the old items
        // instead of appending to them.
        list.loadPatients(); // empties first
        QCOMPARE(list.topLevelItemCount(), 6);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void addedPatientIsAppendedAndCurrent()
    {
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Zeh'), ('{2}', 'Alb')");
        rpPatientList list;
        QSignalSpy changed(&list, &QTreeWidget::currentItemChanged);
        list.addPatient();
        // The new row is appended at the end without sorting and is written at once, as the count
        // below confirms.
        QCOMPARE(columnTexts(&list, 0), QStringList({"Alb", "Zeh", "neuer Patient"}));
        QTreeWidgetItem* added = list.topLevelItem(2);
        QCOMPARE(list.currentItem(), added);
        QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem*>({added}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE name='neuer Patient'"), 1);

        // 'neuer Patient' begins with a lower-case n, so byte order keeps it after 'Zeh'. Renaming
        // it to 'Berg' moves it between 'Alb' and 'Zeh' on the next reload.
        list.loadPatients(); // now in its place by name
        QCOMPARE(columnTexts(&list, 0), QStringList({"Alb", "Zeh", "neuer Patient"}));
        exec("UPDATE T_Patients SET name='Berg' WHERE name='neuer Patient'");
        list.loadPatients();
        QCOMPARE(columnTexts(&list, 0), QStringList({"Alb", "Berg", "Zeh"}));
    }

    void addedPatientWhoseWriteFailsIsStillShown()
    {
        failOn("INSERT", "T_Patients");
        rpPatientList list;
        list.addPatient();
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(&list);
        // The write failed, yet the item stays in the list, current and dirty, so the user's entry
        // is not lost.
        QCOMPARE(list.topLevelItemCount(), 1);
        auto* patient = dynamic_cast<rpPatient*>(list.currentItem());
        QVERIFY(patient);
        QVERIFY(patient->isDirty());
    }

    void failedPatientLoadLeavesTheListEmpty()
    {
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Zeh')");
        rpPatientList list;
        QCOMPARE(list.topLevelItemCount(), 1);
        // Dropping the table makes the next load fail inside the query itself, rather than return
        // zero rows.
        exec("DROP TABLE T_Patients");
        list.loadPatients();
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(&list, "no such table");
        QCOMPARE(list.topLevelItemCount(), 0);
    }

    void deleteKeyInThePatientListOnlySignals()
    {
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Alb'), ('{2}', 'Zeh')");
        rpPatientList list;
        list.show();
        QSignalSpy deletePressed(&list, &rpPatientList::deletePressed);
        QTest::keyClick(&list, Qt::Key_Delete);
        // Delete is only forwarded as a signal: no row is removed, nothing is asked, and the
        // database keeps both patients.
        QCOMPARE(deletePressed.count(), 1); // with nothing selected as well
        list.setCurrentItem(list.topLevelItem(0));
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(deletePressed.count(), 2);
        QCOMPARE(list.topLevelItemCount(), 2);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 2);
        QCOMPARE(rpMessageBox::count(), 0);

        // Other keys navigate as in any tree view.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(list.currentItem(), list.topLevelItem(1));
        QTest::keyClick(&list, Qt::Key_Home);
        QCOMPARE(list.currentItem(), list.topLevelItem(0));
        // Typing a letter jumps to the first item whose text starts with it, here 'Zeh' at index
        // 1.
        QTest::keyClicks(&list, "Z");
        QCOMPARE(list.currentItem(), list.topLevelItem(1));
        QCOMPARE(deletePressed.count(), 2);
    }

    void consultationsOfOnePatientByDate()
    {
        insertConsultations();
        rpConsultationList list;
        // Until a patient is set, the oid is a null string and no consultations are loaded.
        QVERIFY(list.patientOid().isNull());
        QCOMPARE(list.topLevelItemCount(), 0);

        list.setPatientOid("{p}");
        QCOMPARE(list.patientOid(), QString("{p}"));
        // Consultations are ordered by date with the undated one first. {q}'s consultation is
        // filtered out, and the latest one, index 3, becomes current.
        QCOMPARE(columnTexts(&list, 0), QStringList({"?????????", "31.12.2023", "01.03.2024", "01.01.2030"}));
        QCOMPARE(columnTexts(&list, 1), QStringList({"ohne Datum", "Husten", "Grippe", "geplant"}));
        QCOMPARE(columnTexts(&list, 2), QStringList({"", "Bry", "Nux", ""}));
        QCOMPARE(list.currentItem(), list.topLevelItem(3));
        QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem*>({list.topLevelItem(3)}));
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            auto* consultation = dynamic_cast<rpConsultation*>(list.topLevelItem(i));
            QVERIFY(consultation);
            QVERIFY(!consultation->isDirty());
            // Each item carries the oid of its patient, which later writes depend on.
            QCOMPARE(consultation->value("patientoid"), QVariant("{p}"));
        }
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void changingThePatientDropsTheCurrentConsultationFirst()
    {
        insertConsultations();
        rpConsultationList list;
        list.setPatientOid("{p}");
        QList<bool> leftWasAlive;
        QList<bool> toNone;
        connect(&list, &QTreeWidget::currentItemChanged, this,
                [&](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                    // Only the first signal is checked. It must move to no current item while the
                    // previous item is still a live rpConsultation, before the old items are
                    // destroyed.
                    toNone << (current == nullptr);
                    leftWasAlive << (dynamic_cast<rpConsultation*>(previous) != nullptr);
                });
        list.setPatientOid("{q}");
        QCOMPARE(toNone.value(0), true);
        QCOMPARE(leftWasAlive.value(0), true); // the one being left can still be stored
        QCOMPARE(columnTexts(&list, 1), QStringList({"fremd"}));
        QCOMPARE(list.currentItem(), list.topLevelItem(0));
    }

    void patientWithoutConsultationsOrNoPatient()
    {
        insertConsultations();
        rpConsultationList list;
        list.setPatientOid("{r}");
        QCOMPARE(list.topLevelItemCount(), 0);
        QVERIFY(!list.currentItem());

        list.setPatientOid("{p}");
        // An empty oid clears the list and is kept as given, not turned into a null string.
        list.setPatientOid("");
        QCOMPARE(list.topLevelItemCount(), 0);
        QCOMPARE(list.patientOid(), QString(""));
        const int rows = count("SELECT COUNT(*) FROM T_Consultations");
        // With no patient set, addConsultation creates neither an item nor a row.
        list.addConsultation();
        QCOMPARE(list.topLevelItemCount(), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), rows);
    }

    void addedConsultationIsAppendedAndCurrent()
    {
        insertConsultations();
        rpConsultationList list;
        list.setPatientOid("{p}");
        list.addConsultation();
        QCOMPARE(list.topLevelItemCount(), 5);
        QTreeWidgetItem* added = list.topLevelItem(4);
        // A new consultation gets today's date and is appended last, even though the planned one
        // is dated later.
        QCOMPARE(added->text(0), QDate::currentDate().toString("dd.MM.yyyy"));
        QCOMPARE(list.currentItem(), added);
        QCOMPARE(list.selectedItems(), QList<QTreeWidgetItem*>({added}));
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{p}'"), 5);

        // Reloaded, it takes its place by date, before the planned one.
        list.setPatientOid("{p}");
        // After the reload it sorts into index 3: after the undated one, 31.12.2023 and
        // 01.03.2024, but before 01.01.2030. This holds as long as today falls between those last
        // two dates.
        QCOMPARE(list.topLevelItem(3)->text(0), QDate::currentDate().toString("dd.MM.yyyy"));
    }

    void failedConsultationLoadKeepsThePatient()
    {
        insertConsultations();
        rpConsultationList list;
        exec("DROP TABLE T_Consultations");
        list.setPatientOid("{p}");
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(&list, "no such table");
        QCOMPARE(list.topLevelItemCount(), 0);
        // The failed load leaves the list empty but keeps the patient oid, so a later reload can
        // retry for the same patient.
        QCOMPARE(list.patientOid(), QString("{p}"));
    }

    void removingConsultations()
    {
        insertConsultations();
        rpConsultationList list;
        list.show();
        list.setPatientOid("{p}");

        list.clearSelection();
        QTest::keyClick(&list, Qt::Key_Delete);
        // Delete with no selection does nothing in this list, unlike the patient list.
        QCOMPARE(rpMessageBox::count(), 0); // nothing selected: nothing asked

        list.setCurrentItem(list.topLevelItem(1));
        // Row 1 is 'Husten', which is {c3}. With no answer set, the recorded box returns its
        // default, Cancel, so nothing is deleted.
        QTest::keyClick(&list, Qt::Key_Delete); // unanswered: the default, Cancel
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown question = rpMessageBox::last();
        QCOMPARE(question.icon, QMessageBox::Warning);
        QCOMPARE(question.parent.data(), static_cast<QWidget*>(&list));
        QCOMPARE(question.title, QString("Konsultation löschen"));
        QCOMPARE(question.text,
                 QString("Die ausgewählte Konsulation wird unwiderruflich gelöscht!\n\nSind Sie sicher?"));
        QCOMPARE(question.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::Cancel));
        QCOMPARE(question.defaultButton, QMessageBox::Cancel);
        QCOMPARE(list.topLevelItemCount(), 4);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 5);

        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(rpMessageBox::count(), 2);
        // After Yes, only the selected consultation {c3} is removed from both the list and the
        // table.
        QCOMPARE(columnTexts(&list, 1), QStringList({"ohne Datum", "Grippe", "geplant"}));
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE oid='{c3}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 4);
        QVERIFY(list.currentItem()); // a neighbour took over
    }

    // A list standing alone keeps a record whose write failed through a
    // reload, with its edits, in its own keeper.
    void listAloneKeepsItsUnwrittenRecords()
    {
        insertConsultations();
        failOn("INSERT", "T_Patients");
        failOn("INSERT", "T_Consultations");
        rpPatientList patients;
        patients.addPatient();
        patients.loadPatients();
        // The patient whose insert failed survives loadPatients as a fourth, still dirty, item
        // after the three loaded ones.
        QCOMPARE(columnTexts(&patients, 0), QStringList({"Huber", "Meier", "Roth", "neuer Patient"}));
        QVERIFY(dynamic_cast<rpPersistentData*>(patients.topLevelItem(3))->isDirty());

        rpConsultationList consultations;
        consultations.setPatientOid("{q}");
        consultations.addConsultation();
        consultations.setPatientOid("{p}");
        // {p}'s four stored consultations are shown; the unwritten one for {q} is not among them.
        QCOMPARE(consultations.topLevelItemCount(), 4);
        consultations.setPatientOid("{q}");
        QCOMPARE(consultations.topLevelItemCount(), 2);
        // Back on {q}, the kept unwritten consultation reappears after the loaded one and becomes
        // current again. The box count of two shows that each failed insert reported exactly once.
        QCOMPARE(consultations.currentItem(), consultations.topLevelItem(1));
        QVERIFY(dynamic_cast<rpPersistentData*>(consultations.currentItem())->isDirty());
        QCOMPARE(rpMessageBox::count(), 2);
    }

    // Inside a widget that has a keeper, the lists' records wait in that
    // one. Only the end of the outermost action writes (what its owner
    // writes), and not after a write was refused in the action, unless all
    // are to be tried.
    void actionWritesAtTheEndOfTheOutermost_data()
    {
        // depth is the number of nested beginAction calls. refused says whether a write fails
        // inside those actions or in a separate action before them. tryAll is passed to endAction,
        // and written is whether the callback should run.
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("tryAll");
        QTest::addColumn<bool>("written");
        QTest::newRow("one action") << 1 << "" << false << true;
        QTest::newRow("nested actions") << 3 << "" << false << true;
        QTest::newRow("write refused in it") << 2 << "inside" << false << false;
        QTest::newRow("write refused in it, all tried") << 2 << "inside" << true << true;
        QTest::newRow("write refused in the action before") << 1 << "before" << false << true;
    }

    void actionWritesAtTheEndOfTheOutermost()
    {
        QFETCH(int, depth);
        QFETCH(QString, refused);
        QFETCH(bool, tryAll);
        QFETCH(bool, written);
        insertConsultations();
        QWidget owner;
        QList<bool> writes;
        // The callback records the flag it is called with, so 'writes' shows both whether and how
        // the outermost endAction wrote.
        auto* keeper = new UnwrittenRecords(&owner, [&](bool all) { writes << all; });
        auto* list = new rpConsultationList(&owner);
        failOn("INSERT", "T_Consultations");
        list->setPatientOid("{q}");
        list->addConsultation();
        auto* unwritten = dynamic_cast<rpPersistentData*>(list->currentItem());
        // Switching patient leaves the unwritten consultation out of the list; from here on it
        // lives only in the keeper.
        list->setPatientOid("{p}");

        if (refused == "before") {
            keeper->beginAction();
            QVERIFY(!keeper->write(unwritten, list));
            keeper->endAction();
            // The refusal and any callback from that earlier action are discarded, so only the
            // next action's outcome is checked.
            writes.clear();
        }
        for (int i = 0; i < depth; ++i)
            keeper->beginAction();
        if (refused == "inside")
            QVERIFY(!keeper->write(unwritten, list));
        // Closing the inner actions must not write. For depth 3, two endAction calls leave
        // 'writes' empty, and only the third adds tryAll.
        for (int i = 1; i < depth; ++i)
            keeper->endAction(tryAll);
        QCOMPARE(writes, QList<bool>());
        keeper->endAction(tryAll);
        // A refusal inside the action suppresses the write when tryAll is false. For 'write
        // refused in it' 'writes' stays empty, while the tryAll row records {true}.
        QCOMPARE(writes, written ? QList<bool>({tryAll}) : QList<bool>());

        // The list's consultation waited in the owner's keeper, to be tried
        // again in the next action.
        QCOMPARE(list->topLevelItemCount(), 4);
        // With the failing trigger gone, the kept record can be inserted on the next attempt.
        exec("DROP TRIGGER fail_INSERT_T_Consultations");
        keeper->beginAction();
        // writeKept writes the record that waited in the owner's keeper, giving {q} its second
        // row.
        QVERIFY(keeper->writeKept(false));
        keeper->endAction();
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{q}'"), 2);
    }

    // A refusal is remembered for the action it happened in, and only there:
    // a keeper that nobody opens actions on tries the record again later.
    void refusalOutsideAnActionIsNotRemembered()
    {
        insertConsultations();
        rpConsultationList list;
        // The list has no owning widget, so it answers with its own keeper.
        UnwrittenRecords& keeper = UnwrittenRecords::of(&list);
        failOn("INSERT", "T_Consultations");
        list.setPatientOid("{q}");
        list.addConsultation();
        auto* unwritten = dynamic_cast<rpPersistentData*>(list.currentItem());
        QVERIFY(!keeper.write(unwritten, &list));
        exec("DROP TRIGGER fail_INSERT_T_Consultations");
        // No action was open, so the earlier refusal was not remembered and the same record is
        // written now.
        QVERIFY(keeper.write(unwritten, &list));
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{q}'"), 2);
    }

    void failedConsultationDeleteKeepsTheItem()
    {
        insertConsultations();
        rpConsultationList list;
        list.setPatientOid("{p}");
        failOn("DELETE", "T_Consultations");
        rpMessageBox::setNextAnswer(QMessageBox::Yes);
        list.removeConsultations();
        // Two boxes appear: the confirmation answered Yes and then the error from the failed
        // delete. The item stays and all five rows remain.
        QCOMPARE(rpMessageBox::count(), 2);
        verifyDatabaseError(&list);
        QCOMPARE(list.topLevelItemCount(), 4);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 5);
    }
};

QTEST_MAIN(tst_patientLists)
#include "tst_patientLists.moc"
