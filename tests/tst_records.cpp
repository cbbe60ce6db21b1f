/*
 * Tests the record items rpPatient and rpConsultation against a test database. Each test inserts
 * rows with SQL, loads them into items under a QTreeWidget and changes their values. It then
 * checks the dirty flag, the statements written, the rows left in the tables and the texts shown.
 * Before each test function and data row, init hands m_db to startFresh and builds a new list, and
 * cleanup drops both. Failures come from failOn, whose trigger named fail_<statement>_<table> a
 * test drops again to retry, and rpMessageBox::count() shows whether an error was reported.
 */
#include "TestDatabases.h"
#include "rpConsultation.h"
#include "rpMessageBox.h"
#include "rpPatient.h"
#include "testSql.h"
#include "testSupport.h"

#include <QLineEdit>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace testSql;

namespace
{
// The row of the given patient, loaded as SELECT * would.
rpPatient* loadPatient(QTreeWidget* list, const QString& oid)
{
    // Uses the default connection, so this works only while m_db holds the database that
    // startFresh set up.
    QSqlQuery query;
    query.prepare("SELECT * FROM T_Patients WHERE oid=:0");
    // The placeholder is named :0 but bound by position 0, which QSqlQuery accepts.
    query.bindValue(0, oid);
    // Returns null both when the statement fails and when no row has that oid, so callers can use
    // QVERIFY on the result.
    if (!query.exec() || !query.next())
        return nullptr;
    // The query is handed over while it sits on the row. The item lands as a top-level item of the
    // list, and the list deletes it, so callers never delete it.
    return new rpPatient(list, query);
}
} // namespace

// Each slot is one case run by QTEST_MAIN. A slot named with _data supplies the rows for the slot
// of the same name, and init and cleanup run around every row.
class tst_records : public QObject
{
    Q_OBJECT

private:
    // Holds the database for the current test. It is reset after the list, so items are destroyed
    // while the database is still held.
    std::unique_ptr<TestDatabases> m_db;
    // Parent of every item a test makes. Deleting the list deletes those items, so the tests never
    // free their raw pointers.
    std::unique_ptr<QTreeWidget> m_list;

    // One patient with a text, an ISO date, a text of digits and a plain number.
    void insertHuber()
    {
        // These four kinds of stored value are what the dirty-flag table compares new values
        // against. The text of digits keeps its leading zero, and forename is NULL, so the loaded
        // record has no key for it.
        exec("INSERT INTO T_Patients (oid, name, forename, birthday, zipcode, cotherapists, remarks) "
             "VALUES ('{huber}', 'Huber', NULL, '2024-02-01', '01234', 1234, 'x')");
    }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        // Runs again for each data row, so triggers and rows from one row never reach the next.
        startFresh(m_db);
        m_list = std::make_unique<QTreeWidget>();
    }

    void cleanup()
    {
        // The list goes first, so its items are destroyed before the database they were read from.
        m_list.reset();
        m_db.reset();
    }

    void loadsValuesOfARowByLowerCaseName()
    {
        insertHuber();
        QPointer<QTreeWidget> list = m_list.get();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        QVERIFY(patient);
        // Constructing from a query alone is enough to hang the item in the list.
        QCOMPARE(m_list->topLevelItemCount(), 1);
        QCOMPARE(patient->treeWidget(), list.data());
        QCOMPARE(patient->table(), QString("T_Patients"));
        QVERIFY(!patient->isDirty());
        // NULL columns leave no key.
        QCOMPARE(patient->values().keys(),
                 QStringList({"birthday", "cotherapists", "name", "oid", "remarks", "zipcode"}));
        // Keys are stored lower-case and lookups fold case, so "NAME" and "ZipCode" find "name"
        // and "zipcode".
        QCOMPARE(patient->value("NAME"), QVariant("Huber"));
        QCOMPARE(patient->value("ZipCode"), QVariant("01234"));
        // SQLite hands the integer 1234 back as a long long. The "int over long long" and "double
        // over long long" rows compare against this type.
        QCOMPARE(patient->value("cotherapists").metaType().id(), int(QMetaType::LongLong));
        // An absent key and an unknown column both give an invalid QVariant, so the two cases
        // can't be told apart through value().
        QVERIFY(!patient->value("forename").isValid());
        QVERIFY(!patient->value("nosuchcolumn").isValid());

        QSqlQuery mixed;
        // OID, Name and NAME fold to two keys. Of the two name columns the later one, "second", is
        // the one kept.
        QVERIFY(mixed.exec("SELECT oid AS OID, 'first' AS Name, 'second' AS NAME FROM T_Patients") && mixed.next());
        rpPatient other(m_list.get(), mixed);
        QCOMPARE(other.values().keys(), QStringList({"name", "oid"}));
        QCOMPARE(other.value("name"), QVariant("second"));
    }

    void setValueKeepsTheDirtyFlag_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("present");

        // Columns are: the column passed to setValue, the new value, whether the record must turn
        // dirty, and whether the key must exist afterwards.
        QTest::newRow("same text") << "Name" << QVariant("Huber") << false << true;
        QTest::newRow("other text") << "name" << QVariant("Hubert") << true << true;
        QTest::newRow("text in other case") << "name" << QVariant("huber") << true << true;
        QTest::newRow("empty text is a value") << "name" << QVariant("") << true << true;
        // A QDate counts as equal to stored ISO text of the same day, so 2024-02-01 leaves the
        // record clean and 2024-02-02 does not.
        QTest::newRow("date over ISO text of that day") << "BIRTHDAY" << QVariant(QDate(2024, 2, 1)) << false << true;
        QTest::newRow("date over ISO text of another day") << "birthday" << QVariant(QDate(2024, 2, 2)) << true << true;
        QTest::newRow("digits over the number they spell") << "cotherapists" << QVariant("1234") << false << true;
        // "01234" reads as the number 1234 and so equals the stored integer. Over stored text,
        // though, "1234" differs from "01234", as the zipcode rows show.
        QTest::newRow("leading zero over the number") << "cotherapists" << QVariant("01234") << false << true;
        QTest::newRow("digits over another number") << "cotherapists" << QVariant("1235") << true << true;
        QTest::newRow("letters over a number") << "cotherapists" << QVariant("12a") << true << true;
        QTest::newRow("int over long long") << "cotherapists" << QVariant(1234) << false << true;
        QTest::newRow("double over long long") << "cotherapists" << QVariant(1234.0) << false << true;
        // 1234.0 matches 1234, but 1234.5 does not, so numbers are compared by value rather than
        // by truncation.
        QTest::newRow("fraction over long long") << "cotherapists" << QVariant(1234.5) << true << true;
        QTest::newRow("digits over digit text") << "zipcode" << QVariant("01234") << false << true;
        QTest::newRow("digits without zero over digit text") << "zipcode" << QVariant("1234") << true << true;
        // An invalid QVariant on a column that had no key changes nothing. On a column that has a
        // key, it removes the key and marks the record dirty.
        QTest::newRow("value for an absent column") << "forename" << QVariant("Anna") << true << true;
        QTest::newRow("no value for an absent column") << "forename" << QVariant() << false << false;
        QTest::newRow("no value for a present column") << "remarks" << QVariant() << true << false;
        // A null QDate and a null QString variant remove the key like an invalid QVariant does,
        // although both carry a type.
        QTest::newRow("null date removes") << "birthday" << QVariant(QDate()) << true << false;
        QTest::newRow("null variant removes") << "remarks" << QVariant(QMetaType::fromType<QString>()) << true << false;
    }

    void setValueKeepsTheDirtyFlag()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, dirty);
        QFETCH(bool, present);

        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        QVERIFY(patient);
        const QString before = patient->text(0);
        patient->setValue(column, value);
        QCOMPARE(patient->isDirty(), dirty);
        QCOMPARE(patient->values().contains(column.toLower()), present);
        // Only a changed value must come back as given. When the value was judged equal, the test
        // makes no claim on which of the two is kept.
        if (dirty && present)
            QCOMPARE(patient->value(column), value); // replaced, type included
        // setValue leaves the shown texts alone, and updateDisplay is a separate step.
        QCOMPARE(patient->text(0), before);          // no display refresh of its own

        // A clean record writes nothing: a write would hit the trigger.
        failOn("INSERT", "T_Patients");
        failOn("UPDATE", "T_Patients");
        failOn("DELETE", "T_Patients");
        if (!dirty) {
            QVERIFY(patient->save());
            QCOMPARE(rpMessageBox::count(), 0);
        }
    }

    void aDirtyRecordStaysDirtyUntilSaved()
    {
        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        patient->setValue("name", "Hubert");
        // Dirty is never cleared by setting the stored value back. Only a save clears it.
        patient->setValue("name", "Huber"); // back to the stored text: still unwritten
        QVERIFY(patient->isDirty());
        patient->setValue("remarks", QVariant());
        // Removing a key that is already gone keeps the flag as it was, which here is already
        // dirty.
        patient->setValue("remarks", QVariant());
        QVERIFY(patient->isDirty());
    }

    void saveStatement_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("statement");
        // The statement lists every key the record holds, oid included, in sorted order, with
        // positional placeholders :0, :1 and so on. "Name" shows up folded to name.
        QTest::newRow("name and oid") << QStringList{"Name"} << "REPLACE INTO T_Patients (name, oid) VALUES(:0, :1)";
        QTest::newRow("key order") << QStringList{"name", "birthday"}
                                   << "REPLACE INTO T_Patients (birthday, name, oid) VALUES(:0, :1, :2)";
        // With no value set, oid alone is still written, so the statement is never without
        // columns.
        QTest::newRow("oid alone") << QStringList{} << "REPLACE INTO T_Patients (oid) VALUES(:0)";
    }

    void saveStatement()
    {
        QFETCH(QStringList, columns);
        QFETCH(QString, statement);
        exec("INSERT INTO T_Patients (oid) VALUES ('{p}')");
        rpPatient* patient = loadPatient(m_list.get(), "{p}");
        for (const QString& column : columns)
            patient->setValue(column, QDate(1970, 5, 6));
        QCOMPARE(patient->saveStatement(), statement);
    }

    void saveWritesTheRecord()
    {
        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        patient->setValue("birthday", QDate(1980, 12, 24));
        patient->setValue("remarks", QVariant());
        patient->setValue("city", "Überlingen");
        QVERIFY(patient->save());
        QVERIFY(!patient->isDirty());
        QCOMPARE(rpMessageBox::count(), 0);

        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 1);
        QCOMPARE(single("SELECT birthday FROM T_Patients"), QVariant("1980-12-24"));
        // A QDate is stored as ISO text, not as a number or a blob.
        QCOMPARE(single("SELECT typeof(birthday) FROM T_Patients"), QVariant("text"));
        QCOMPARE(single("SELECT city FROM T_Patients"), QVariant("Überlingen"));
        // A removed key is written as NULL, while the untouched zipcode and name keep their
        // values.
        QVERIFY(single("SELECT remarks FROM T_Patients").isNull());
        QCOMPARE(single("SELECT zipcode FROM T_Patients"), QVariant("01234"));
        QCOMPARE(single("SELECT name FROM T_Patients"), QVariant("Huber"));

        // Read back, the date is equal to the date written.
        rpPatient* again = loadPatient(m_list.get(), "{huber}");
        again->setValue("birthday", QDate(1980, 12, 24));
        // Because the date is stored as text, the same QDate set again on a fresh load counts as
        // unchanged.
        QVERIFY(!again->isDirty());
    }

    // A record read from a row changes only the columns set or removed since:
    // the others keep their bytes and the row keeps its place.
    void saveUpdatesOnlyTheChangedColumns()
    {
        insertHuber();
        // Puts a fixed byte sequence in remarks. The hex check below shows the column was never
        // rewritten from the record's copy.
        exec("UPDATE T_Patients SET remarks=CAST(X'41C3' AS TEXT)");
        const QVariant rowid = single("SELECT rowid FROM T_Patients");
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        patient->setValue("City", "Linz");
        patient->setValue("zipcode", QVariant());
        // Removing a key that was never loaded does not count as a change, so forename is not
        // written.
        patient->setValue("forename", QVariant()); // had none: no change
        QVERIFY(patient->save());
        QVERIFY(!patient->isDirty());
        QCOMPARE(single("SELECT typeof(remarks) || ' ' || hex(remarks) FROM T_Patients").toString(),
                 QString("text 41C3"));
        QCOMPARE(single("SELECT city FROM T_Patients"), QVariant("Linz"));
        QVERIFY(single("SELECT zipcode FROM T_Patients").isNull());
        // An equal rowid shows the row was changed in place rather than replaced by a new one.
        QCOMPARE(single("SELECT rowid FROM T_Patients"), rowid);

        // The next write holds only what changed after this one.
        exec("UPDATE T_Patients SET city='Graz'");
        patient->setValue("name", "Hubert");
        QVERIFY(patient->save());
        QCOMPARE(single("SELECT name || ' ' || city FROM T_Patients"), QVariant("Hubert Graz"));
    }

    // When the row has gone meanwhile, the record is written whole, as a new
    // one is, so that nothing typed is lost.
    void saveOfARowThatIsGoneWritesItWhole()
    {
        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        // Deletes the row behind the loaded item, so the next save finds nothing to update.
        exec("DELETE FROM T_Patients");
        patient->setValue("city", "Linz");
        QVERIFY(patient->save());
        QCOMPARE(rpMessageBox::count(), 0);
        // Loaded columns that were never set are written too, along with the new city.
        QCOMPARE(single("SELECT name || ' ' || birthday || ' ' || zipcode || ' ' || city FROM T_Patients"),
                 QVariant("Huber 2024-02-01 01234 Linz"));
    }

    void failedSaveIsShownAndRetried()
    {
        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        patient->setValue("name", "Hubert");
        failOn("UPDATE", "T_Patients");

        // A failed save returns false, keeps the record dirty, reports one message and leaves the
        // stored name unchanged.
        QVERIFY(!patient->save());
        QVERIFY(patient->isDirty());
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(m_list.get());
        QCOMPARE(single("SELECT name FROM T_Patients"), QVariant("Huber"));

        exec("DROP TRIGGER fail_UPDATE_T_Patients");
        QVERIFY(patient->save());
        QVERIFY(!patient->isDirty());
        // The retry succeeds without a further message, so the count stays at one.
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(single("SELECT name FROM T_Patients"), QVariant("Hubert"));
    }

    void columnForWidget_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("isNull");
        // The prefix "_rp" is cut off and the rest is lower-cased. If an underscore remains, the
        // part from the last one on is dropped, so "_rpDrug_List_3" gives "Drug_List" and then
        // "drug_list".
        QTest::newRow("zip code") << "_rpZipCode"
                                  << "zipcode" << false;
        QTest::newRow("main diagnosis") << "_rpMainDiagnosis"
                                        << "maindiagnosis" << false;
        QTest::newRow("suffix after last underscore") << "_rpRemarks_2"
                                                      << "remarks" << false;
        QTest::newRow("several underscores") << "_rpDrug_List_3"
                                             << "drug_list" << false;
        // A matching prefix with no column left gives an empty string rather than a null one. The
        // isNull column keeps the two apart.
        QTest::newRow("prefix alone") << "_rp"
                                      << "" << false;
        QTest::newRow("underscore after prefix") << "_rp_2"
                                                 << "" << false;
        QTest::newRow("other object") << "okButton" << QString() << true;
        // The prefix match is case-sensitive, so "_Rp" counts as another object and gives a null
        // string.
        QTest::newRow("prefix in other case") << "_RpName" << QString() << true;
        QTest::newRow("no name") << "" << QString() << true;
    }

    void columnForWidget()
    {
        QFETCH(QString, objectName);
        QFETCH(QString, column);
        QFETCH(bool, isNull);
        QLineEdit editor;
        editor.setObjectName(objectName);
        const QString result = rpPersistentData::columnForWidget(&editor);
        QCOMPARE(result, column);
        QCOMPARE(result.isNull(), isNull);
        // A null widget gives a null string instead of failing.
        QVERIFY(rpPersistentData::columnForWidget(nullptr).isNull());
    }

    void patientDisplay_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QVariant>("forename");
        QTest::addColumn<QVariant>("birthday");
        QTest::addColumn<QString>("column0");
        QTest::addColumn<QString>("column1");
        const QVariant none;
        // Column 0 shows "name, forename" and column 1 the birthday as dd.MM.yyyy. The birthday
        // may be ISO text or a QDate.
        QTest::newRow("name and forename")
            << QVariant("Huber") << QVariant("Anna") << QVariant("1980-12-24") << "Huber, Anna"
            << "24.12.1980";
        QTest::newRow("name only") << QVariant("Huber") << none << QVariant(QDate(1901, 1, 2)) << "Huber"
                                   << "02.01.1901";
        // A missing name shows the placeholder, but an empty name is shown as empty, giving ",
        // Anna".
        QTest::newRow("forename only") << none << QVariant("Anna") << none << "?????????, Anna"
                                       << "";
        QTest::newRow("empty name") << QVariant("") << QVariant("Anna") << none << ", Anna"
                                    << "";
        // An empty forename drops the comma as well, just as a missing one does.
        QTest::newRow("empty forename") << QVariant("Huber") << QVariant("") << none << "Huber"
                                        << "";
        // A birthday text that does not parse as a date gives an empty column 1.
        QTest::newRow("neither") << none << none << QVariant("kein Datum") << "?????????"
                                 << "";
    }

    void patientDisplay()
    {
        QFETCH(QVariant, name);
        QFETCH(QVariant, forename);
        QFETCH(QVariant, birthday);
        QFETCH(QString, column0);
        QFETCH(QString, column1);
        exec("INSERT INTO T_Patients (oid) VALUES ('{p}')");
        rpPatient* patient = loadPatient(m_list.get(), "{p}");
        // A row holding only oid already shows the placeholder straight after loading.
        QCOMPARE(patient->text(0), QString("?????????"));
        patient->setValue("name", name);
        patient->setValue("forename", forename);
        patient->setValue("birthday", birthday);
        // Needed because setValue does not refresh the texts.
        patient->updateDisplay();
        QCOMPARE(patient->text(0), column0);
        QCOMPARE(patient->text(1), column1);
    }

    void newPatientIsWrittenAtOnce()
    {
        // The constructor without a query makes a new record and writes it right away, so it is
        // clean as soon as the write succeeds.
        rpPatient* patient = new rpPatient(m_list.get());
        QCOMPARE(m_list->topLevelItemCount(), 1);
        QVERIFY(!patient->isDirty());
        QCOMPARE(patient->text(0), QString("neuer Patient"));
        QCOMPARE(patient->text(1), QString());
        const QString oid = patient->value("oid").toString();
        // 38 characters are the 36 of a UUID plus two braces, and the check below asks for lower
        // case.
        QCOMPARE(oid.size(), 38);
        QVERIFY(!QUuid::fromString(oid).isNull());
        QCOMPARE(oid, oid.toLower());
        // The row holds the default name and a NULL forename under the new oid.
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE name='neuer Patient' AND forename IS NULL AND oid='" +
                       oid + "'"),
                 1);
        rpPatient* second = new rpPatient(m_list.get());
        // Each new record gets its own oid.
        QVERIFY(second->value("oid") != oid);
    }

    void newRecordWhoseWriteFailsStaysDirty()
    {
        failOn("INSERT", "T_Patients");
        rpPatient* patient = new rpPatient(m_list.get());
        // When the first write fails, the record stays dirty and one message is shown, so a later
        // save can still insert it.
        QVERIFY(patient->isDirty());
        QCOMPARE(patient->text(0), QString("neuer Patient"));
        QCOMPARE(rpMessageBox::count(), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 0);
        exec("DROP TRIGGER fail_INSERT_T_Patients");
        QVERIFY(patient->save());
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 1);
    }

    void newConsultationIsDatedTodayAndWritten()
    {
        rpConsultation* consultation = new rpConsultation(m_list.get(), "{patient}");
        QVERIFY(!consultation->isDirty());
        // A new consultation holds date, oid and patientoid, and writes them at once.
        QCOMPARE(consultation->saveStatement(),
                 QString("REPLACE INTO T_Consultations (date, oid, patientoid) VALUES(:0, :1, :2)"));
        QCOMPARE(consultation->text(0), QDate::currentDate().toString("dd.MM.yyyy"));
        QCOMPARE(consultation->text(1), QString());
        QCOMPARE(consultation->text(2), QString());
        const QString oid = consultation->value("oid").toString();
        QSqlQuery query;
        QVERIFY(query.exec("SELECT patientoid, date FROM T_Consultations WHERE oid='" + oid + "'") && query.next());
        QCOMPARE(query.value(0), QVariant("{patient}"));
        // The date is stored as ISO text of today, but shown as dd.MM.yyyy.
        QCOMPARE(query.value(1), QVariant(QDate::currentDate().toString(Qt::ISODate)));
    }

    void consultationFromARow()
    {
        exec("INSERT INTO T_Consultations (oid, patientoid, diagnosis, drug) VALUES ('{c}', '{p}', 'Grippe', 'Nux')");
        QSqlQuery query;
        QVERIFY(query.exec("SELECT * FROM T_Consultations") && query.next());
        // The patient oid passed in equals the one in the row, so setting it leaves the record
        // clean.
        rpConsultation consultation(m_list.get(), query, "{p}");
        QVERIFY(!consultation.isDirty()); // the same patient oid changes nothing
        QCOMPARE(consultation.table(), QString("T_Consultations"));
        // A NULL date shows the placeholder, but a text that is not a date shows an empty column
        // 0, as checked below.
        QCOMPARE(consultation.text(0), QString("?????????"));
        QCOMPARE(consultation.text(1), QString("Grippe"));
        QCOMPARE(consultation.text(2), QString("Nux"));
        consultation.setValue("date", "kein Datum");
        consultation.updateDisplay();
        QCOMPARE(consultation.text(0), QString());
    }

    void removeDeletesEveryRowOfThePatient()
    {
        insertHuber();
        exec("INSERT INTO T_Patients (oid, name) VALUES ('{other}', 'Meier')");
        exec("INSERT INTO T_Consultations (oid, patientoid) VALUES ('{c1}', '{huber}'), ('{c2}', '{huber}'), "
             "('{c3}', '{other}')");
        exec("INSERT INTO T_Calculations (oid, patientoid) VALUES ('{k1}', '{huber}'), ('{k2}', '{other}')");
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");

        // Removes the patient row and every consultation and calculation whose patientoid matches.
        // Rows of other patients stay.
        QVERIFY(patient->remove());
        QCOMPARE(rpMessageBox::count(), 0);
        // remove does not delete the item itself.
        QCOMPARE(m_list->topLevelItemCount(), 1); // the caller deletes the item
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE oid='{huber}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{huber}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Calculations WHERE patientoid='{huber}'"), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Calculations"), 1);
    }

    void failedRemoveDeletesNothing_data()
    {
        QTest::addColumn<QString>("table");
        // Each row makes the delete on one of the three tables fail. Whichever one fails, none of
        // the patient's rows may go.
        QTest::newRow("patient row refused") << "T_Patients";
        QTest::newRow("consultations left behind when their delete failed") << "T_Consultations";
        QTest::newRow("calculations left behind when their delete failed") << "T_Calculations";
    }

    void failedRemoveDeletesNothing()
    {
        QFETCH(QString, table);
        insertHuber();
        exec("INSERT INTO T_Consultations (oid, patientoid) VALUES ('{c1}', '{huber}')");
        exec("INSERT INTO T_Calculations (oid, patientoid) VALUES ('{k1}', '{huber}')");
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        failOn("DELETE", table);

        QVERIFY(!patient->remove());
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(m_list.get());
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients WHERE oid='{huber}'"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations WHERE patientoid='{huber}'"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Calculations WHERE patientoid='{huber}'"), 1);
        // SQLite does not nest transactions, so starting one here succeeds only if remove closed
        // its own. The rollback undoes this probe.
        QVERIFY(QSqlDatabase::database().transaction()); // none was left open
        QSqlDatabase::database().rollback();

        // Once the cause is gone, the same item removes the patient.
        exec("DROP TRIGGER fail_DELETE_" + table);
        // The same item can retry after a failure, and this time the patient's consultations go
        // too.
        QVERIFY(patient->remove());
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 0);
    }

    void removeWithATableMissing()
    {
        insertHuber();
        exec("INSERT INTO T_Consultations (oid, patientoid) VALUES ('{c1}', '{huber}')");
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        // With a table gone, remove fails and the error names that table. The consultation row is
        // left in place as well.
        exec("DROP TABLE T_Calculations");
        QVERIFY(!patient->remove());
        QCOMPARE(rpMessageBox::count(), 1);
        verifyDatabaseError(m_list.get(), "T_Calculations");
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), 1);
        QCOMPARE(count("SELECT COUNT(*) FROM T_Consultations"), 1);
    }

    void destroyedItemsNoLongerCountAsRecords()
    {
        insertHuber();
        rpPatient* patient = loadPatient(m_list.get(), "{huber}");
        m_list->setCurrentItem(patient);
        // Adds a second item, so the tree has an item to make current once the patient is deleted.
        new rpPatient(m_list.get());
        // Starts as true so that the test fails if the signal never fires when the current item is
        // deleted.
        bool sawPatient = true;
        // Connected only after the second item was added, so only the change caused by the delete
        // is seen.
        connect(m_list.get(), &QTreeWidget::currentItemChanged, this, [&](QTreeWidgetItem*, QTreeWidgetItem* previous) {
            // When the tree reports the deleted item as the previous item, dynamic_cast must no
            // longer see an rpPatient.
            sawPatient = dynamic_cast<rpPatient*>(previous) != nullptr;
        });
        const int rows = count("SELECT COUNT(*) FROM T_Patients");
        delete patient;
        QVERIFY(!sawPatient);
        QCOMPARE(m_list->topLevelItemCount(), 1);
        // The row count stays as it was, so destroying an item never deletes or writes rows.
        QCOMPARE(count("SELECT COUNT(*) FROM T_Patients"), rows); // destroying an item never touches the rows
    }
};

// Creates the application and runs every private slot. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(tst_records)
#include "tst_records.moc"
