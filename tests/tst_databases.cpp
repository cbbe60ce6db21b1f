#include "FileHolder.h"
#include "LocksUnavailable.h"
#include "WithoutFileRights.h"
#include "databases.h"
#include "hiddenCopies.h"
#include "importLine.h"
#include "remedyListText.h"
#include "repertoryFixture.h"
#include "repertoryVersion.h"
#include "rpMessageBox.h"
#include "rpZavuzeduvad.h"
#include "startup.h"
#include "testSupport.h"
#include "treeOutline.h"
#include "userDatabaseFiles.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Numeric-looking fields of an import line; numeric affinity stored them as 7,
// 1.5, 1000, 5, ... and the title as 1.
const QString s_numericLine = QStringLiteral("1|007|1.50|1e3|+5|0x10| 12 |Acon (1)|2024|1.0");
// The eight texts rowTexts should read back for s_numericLine, in its column order: six levels,
// then author and title. The sixth level is written padded with blanks and expected as "12", so
// the parse drops the blanks. "Acon (1)" is the remedy list and "1" the symptom number; rowTexts
// reads neither.
const QStringList s_numericTexts = {"007", "1.50", "1e3", "+5", "0x10", "12", "2024", "1.0"};

// The repertory tables as files had them before, with the tree index.
const QStringList s_oldRepertorySchema = {
    "CREATE TABLE IF NOT EXISTS T_Symptoms (oid STRING, number INTEGER, chapter STRING, category STRING, "
    "subCategory1 STRING, subCategory2 STRING, subCategory3 STRING, subCategory4 STRING, author STRING, "
    "zavuzeduvad STRING, drugs BLOB, UNIQUE (oid))",
    "CREATE TABLE IF NOT EXISTS T_Configuration (key STRING, data STRING, UNIQUE (key))",
    "CREATE INDEX IF NOT EXISTS T_Symptoms_tree ON T_Symptoms (author, zavuzeduvad, chapter, category, "
    "subCategory1, subCategory2, subCategory3, subCategory4)",
};

// Numbers that an older file kept as REAL (infinity, more digits than 15,
// an integer beyond 64 bits), an integer at the limit, and a repertory named
// by numbers, whose remedy lists are enciphered with a key from those texts.
const QString s_realLine = QStringLiteral("1|1e400|-1e400|12345678901234567890|9223372036854775807|1.1|Kopf|"
                                          "Acon (1)|0.30000000000000004|3.141592653589793");
// What Qt shows for those values under the old declarations, in column order. 1e400 and -1e400
// overflow a double and read as "inf" and "-inf". 12345678901234567890 lies past the largest
// 64-bit integer and reads back as a REAL with its last digits lost. 9223372036854775807 is that
// largest integer and stays exact. The symptom number 1 and the remedy list "Acon (1)" are not
// among these texts.
const QStringList s_realTexts = {"inf", "-inf", "12345678901234567000", "9223372036854775807",
                                 "1.1", "Kopf", "0.30000000000000004",  "3.141592653589793"};

// One row's columns as the program shows them (the text of the value Qt's
// driver gives), with their storage classes and stored bytes.
struct StoredRow
{
    // Three lists of equal length, one entry per requested column in the order asked for: the
    // value as QVariant::toString gives it, the name typeof() gives (text, integer, real, blob or
    // null) and the bytes as hex() spells them.
    QStringList texts, types, hex;
};

// Reads one row in a single SELECT: first the columns themselves, then a typeof() and hex() pair
// for each. Column i's value is at i, its type at n + 2i and its hex at n + 2i + 1. For columns
// {chapter, category}, n is 2, so category's type sits at 4 and its hex at 5. A failed statement
// or a missing oid yields three empty lists, which then fail the caller's comparisons.
StoredRow storedRow(const QSqlDatabase& db, const QString& table, const QStringList& columns, const QString& oid)
{
    StoredRow row;
    QStringList selected = columns;
    for (const QString& column : columns)
        selected << "typeof(" + column + ")"
                 << "hex(" + column + ")";
    QSqlQuery q(db);
    // Table, column names and oid go into the statement text as given; the oid is quoted as a
    // literal, so it must not contain a quote.
    if (!q.exec("SELECT " + selected.join(", ") + " FROM " + table + " WHERE oid = '" + oid + "'") || !q.next())
        return row;
    const int n = columns.size();
    for (int i = 0; i < n; ++i) {
        row.texts << q.value(i).toString();
        row.types << q.value(n + 2 * i).toString();
        row.hex << q.value(n + 2 * i + 1).toString();
    }
    return row;
}

// Returns the first column of the first row as text. When the statement fails or gives no row, the
// result starts with "failed: " followed by the error text, so a QCOMPARE against the expected
// value prints the cause.
QString singleValue(const QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    return q.exec(statement) && q.next() ? q.value(0).toString() : "failed: " + q.lastError().text();
}

// Breaks the first cell pointer of the index that keeps a table's oids
// unique: the file opens and its tables read, but quick_check fails.
void damageOidIndex(const QString& path, const QString& table)
{
    // SQLite names the index behind UNIQUE (oid) sqlite_autoindex_<table>_1. Its root page is
    // looked up through a connection of its own, closed in the inner scope before removeDatabase,
    // so no handle remains on the file while its bytes change.
    int page = 0;
    int pageSize = 0;
    {
        // The inner braces destroy this QSqlDatabase copy before removeDatabase is called; a copy
        // still alive would leave the connection in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        page = singleValue(db, "SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_" + table + "_1'")
                   .toInt();
        pageSize = singleValue(db, "PRAGMA page_size").toInt();
    }
    QSqlDatabase::removeDatabase("damage");
    // Page numbers start at 1, and page 1 begins with SQLite's 100-byte file header, so only a
    // later page has its own page header at offset 8. A zero from a failed lookup stops here; a
    // failed QVERIFY returns only from this helper, not from the calling test function.
    QVERIFY(page > 1 && pageSize > 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Pages lie one after another, so page p starts at (p - 1) * pageSize: page 3 of 4096-byte
    // pages starts at byte 8192, and the write lands at 8200.
    QVERIFY(file.seek(qint64(page - 1) * pageSize + 8));
    QCOMPARE(file.write("\xff\xff", 2), qint64(2));
}

// An empty field becomes a NULL typed as a string rather than an empty text, so a level missing
// from an import line is stored as NULL. toString() reads that NULL back as an empty string, as
// the expected lists containing "" show.
QVariant nullable(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Writes an import line into T_Symptoms as the import binds it.
bool insertLine(const QSqlDatabase& db, const QString& text, const QString& oid)
{
    // The cipher key is derived from the line's author and title, the same texts the repertory
    // window later reads back. If a conversion changed how those texts read, the remedy lists
    // would no longer decipher, and the remedies collected by loadedRepertory would show it.
    const ImportLine line = parseImportLine(text);
    const QByteArray key = remedyKeyFor(line.author, line.title);
    QSqlQuery insert(db);
    // Placeholders :0 to :10 are bound by position below: oid at 0, number at 1, the six levels at
    // 2 to 7, author at 8, title at 9 and the enciphered list at 10.
    insert.prepare("INSERT INTO T_Symptoms (oid, number, chapter, category, subCategory1, subCategory2, "
                   "subCategory3, subCategory4, author, zavuzeduvad, drugs) "
                   "VALUES(:0, :1, :2, :3, :4, :5, :6, :7, :8, :9, :10)");
    insert.bindValue(0, oid);
    insert.bindValue(1, line.number);
    // Level i goes to placeholder 2 + i; a level with no text goes in as NULL through nullable.
    for (int i = 0; i < 6; ++i)
        insert.bindValue(2 + i, nullable(line.levels[i]));
    insert.bindValue(8, nullable(line.author));
    insert.bindValue(9, nullable(line.title));
    // key is a local that lives until the function returns, so the pointer into its bytes stays
    // valid for the whole call.
    insert.bindValue(10, encryptRemedyList(line.drugs, reinterpret_cast<const quint8*>(key.constData())));
    // A failed insert is logged, then reported through the affected-row count, which is not 1 for
    // a statement that did not run.
    if (!insert.exec())
        qWarning() << insert.lastError().text();
    return insert.numRowsAffected() == 1;
}

// The text columns of one row as the program reads them, and their storage classes.
QStringList rowTexts(const QString& oid, QStringList* types = nullptr)
{
    // Reads through the program's own repertory connection, so it sees the file as openDatabases
    // left it, converted or not. The eight columns come first and their eight typeof() values
    // after them, hence the offset columns.size() + i. A failed statement or an unknown oid gives
    // an empty list; types, when given, is appended to and not cleared first.
    const QStringList columns = {"chapter",      "category",     "subCategory1", "subCategory2",
                                 "subCategory3", "subCategory4", "author",       "zavuzeduvad"};
    QSqlQuery q(QSqlDatabase::database(zavuzeduvadConnectionName));
    QStringList typed;
    for (const QString& column : columns)
        typed << "typeof(" + column + ")";
    if (!q.exec("SELECT " + columns.join(", ") + ", " + typed.join(", ") + " FROM T_Symptoms WHERE oid = '" + oid +
                "'") ||
        !q.next())
        return {};
    QStringList texts;
    for (int i = 0; i < columns.size(); ++i) {
        texts << q.value(i).toString();
        if (types)
            types->append(q.value(columns.size() + i).toString());
    }
    return texts;
}

// Counts schema entries whose name matches 'T_%' and whose CREATE text mentions STRING; in LIKE
// the underscore matches any one character. An old user file counts 3, one per table. An old
// repertory file counts 2, because the tree index's text names columns only. -1 marks a failed
// statement.
int stringDeclarations(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec("SELECT count(*) FROM sqlite_master WHERE name LIKE 'T_%' AND sql LIKE '%STRING%'") && q.next()
               ? q.value(0).toInt()
               : -1;
}

// The repertory "author - title" chosen in a fresh repertory window, its tree
// as an outline and the remedy lists of its symptoms.
QString loadedRepertory(const QString& choice, QStringList* remedies)
{
    // Builds a fresh window on each call and selects the entry by its exact text, author and title
    // joined by " - ". A missing entry returns a message instead of an outline, which fails the
    // comparison. The tree is read right after the index is set, so the test expects the window to
    // fill it then. Remedy lists come from column 2 of every node whose column 1 is not empty.
    rpZavuzeduvad window;
    auto* combo = window.findChild<QComboBox*>("_zavuzeduvad");
    const int index = combo->findText(choice);
    if (index < 0)
        return "not in the choice list";
    combo->setCurrentIndex(index);
    auto* tree = window.findChild<QTreeWidget*>("_twSymptoms");
    for (QTreeWidgetItem* node : descendants(tree->invisibleRootItem()))
        if (!node->text(1).isEmpty())
            remedies->append(node->text(2));
    return outline(tree->invisibleRootItem());
}
} // namespace

// QTest runs init before and cleanup after each private slot and each data row. So every test
// starts with a new temporary folder and no recorded message boxes, and ends with both connections
// closed.
class tst_databases : public QObject
{
    Q_OBJECT

private:
    // Owned here: created in init and deleted in cleanup after the connections close; the folder
    // and the files in it are removed with it.
    QTemporaryDir* m_dir = nullptr;

    // Only appDataPath is set on the environment; settleDirectories takes it from there, and
    // openDatabases then works in that folder.
    void useDataPath(const QString& path)
    {
        U3Environment environment;
        environment.appDataPath = path;
        settleDirectories(environment);
    }

    // Sorted, because the order QSqlDatabase::tables returns is not one the comparison can rely
    // on.
    static QStringList tables(const QSqlDatabase& db)
    {
        QStringList names = db.tables();
        names.sort();
        return names;
    }

    // WriteOnly truncates, so an existing file ends up holding exactly these bytes; the file is
    // closed when it goes out of scope.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        // The message-box record is global; clearing it here lets each test compare a count of its
        // own.
        rpMessageBox::clear();
        m_dir = new QTemporaryDir;
    }

    void cleanup()
    {
        // Connections are closed before the folder is deleted, so no SQLite handle still refers to
        // a removed file.
        closeDatabases();
        delete m_dir;
        m_dir = nullptr;
    }

    void createsDirectoryFilesAndTables()
    {
        // None of a, b or data exists yet: opening must create the whole chain of folders, then
        // both files and their tables.
        const QString data = m_dir->path() + "/a/b/data";
        useDataPath(data);
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QVERIFY(QFile::exists(data + "/user.db"));
        QVERIFY(QFile::exists(data + "/zavuzeduvad.db"));
        // The default connection holds the user file; the connection named
        // zavuzeduvadConnectionName holds the repertory file.
        QCOMPARE(tables(QSqlDatabase::database()), QStringList({"T_Calculations", "T_Consultations", "T_Patients"}));
        QSqlDatabase repertory = QSqlDatabase::database(zavuzeduvadConnectionName);
        QCOMPARE(tables(repertory), QStringList({"T_Configuration", "T_Symptoms"}));
        QSqlQuery count(repertory);
        // A new repertory file has its configuration table but no rows in it.
        QVERIFY(count.exec("SELECT COUNT(*) FROM T_Configuration") && count.next());
        QCOMPARE(count.value(0).toInt(), 0);

        const QStringList patientColumns = {"oid",    "name",      "forename",      "birthday",     "street", "zipcode",
                                            "city",   "country",   "tel1",          "tel2",         "fax",    "email",
                                            "gender", "insurance", "maindiagnosis", "cotherapists", "remarks"};
        // QSqlRecord lists fields in their declared order, so this comparison fixes the column
        // order as well as the names.
        QSqlRecord record = QSqlDatabase::database().record("T_Patients");
        QStringList names;
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i);
        QCOMPARE(names, patientColumns);

        // Neither file is read through a memory mapping: a read error there
        // (a drive pulled, a file cut short) would end the program instead of
        // failing one statement.
        for (const QSqlDatabase& db : {repertory, QSqlDatabase::database()}) {
            QSqlQuery mapping(db);
            QVERIFY(mapping.exec("PRAGMA mmap_size") && mapping.next());
            // 0 means SQLite uses no memory mapping and goes through ordinary reads and writes, so
            // an I/O error comes back as a failed statement.
            QCOMPARE(mapping.value(0).toLongLong(), 0LL);
        }
    }

    void reopensExistingFilesUnchanged()
    {
        // Here the data folder itself already exists, unlike the nested path in the test above.
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QSqlQuery insert;
        QVERIFY(insert.exec("INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Muster')"));
        closeDatabases();
        // The second opening must find the row and show no message: existing files are opened, not
        // recreated.
        QVERIFY(openDatabases());
        QSqlQuery select;
        QVERIFY(select.exec("SELECT name FROM T_Patients") && select.next());
        QCOMPARE(select.value(0).toString(), QString("Muster"));
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void newFilesAreTheOwnersAlone()
    {
        // With umask 022, new folders would be 755 and new files 644 unless opening sets tighter
        // modes itself, which is what the checks below expect.
        const ScopedUmask umask(022); // the usual one: new files readable by all
        const QString data = m_dir->path() + "/a/b/data";
        useDataPath(data);
        QVERIFY(openDatabases());
        // Every folder the opening created must be 700, not only the last one.
        QCOMPARE(fileMode(m_dir->path() + "/a"), QString("700"));
        QCOMPARE(fileMode(m_dir->path() + "/a/b"), QString("700"));
        QCOMPARE(fileMode(data), QString("700"));
        QCOMPARE(fileModesBelow(data), QStringList({"user.db 600", "zavuzeduvad.db 600"}));

        // The rollback journal holds the changed pages while a transaction runs.
        const QStringList connections = {QSqlDatabase::defaultConnection, zavuzeduvadConnectionName};
        const QStringList statements = {"INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Muster')",
                                        "INSERT INTO T_Configuration (key, data) VALUES ('k', 'v')"};
        // For each connection in turn: inside the open transaction the insert makes SQLite write a
        // rollback journal beside the file, which must also be 600. The commit then ends the
        // transaction.
        for (int i = 0; i < connections.size(); ++i) {
            QSqlDatabase db = QSqlDatabase::database(connections[i]);
            QVERIFY(db.transaction());
            QSqlQuery insert(db);
            QVERIFY2(insert.exec(statements[i]), qPrintable(insert.lastError().text()));
            const QString journal = db.databaseName() + "-journal";
            QVERIFY2(QFile::exists(journal), qPrintable(journal));
            QCOMPARE(fileMode(journal), QString("600"));
            QVERIFY(db.commit());
        }
    }

    void existingUserFileIsMadeTheOwnersAlone_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        // Every row expects 600, including one that already has it, so opening never loosens a
        // mode.
        QTest::newRow("readable by all") << 0644 << "600";
        QTest::newRow("readable by the group") << 0640 << "600";
        QTest::newRow("writable by all") << 0666 << "600";
        QTest::newRow("already private") << 0600 << "600";
    }

    // Only the patient records change; the rest of an older installation stays as it was.
    void existingUserFileIsMadeTheOwnersAlone()
    {
        QFETCH(int, mode);
        QFETCH(QString, expected);
        const ScopedUmask umask(022); // the usual one: new files readable by all
        const QString data = m_dir->path() + "/data";
        useDataPath(data);
        QVERIFY(openDatabases());
        QSqlQuery insert;
        QVERIFY(insert.exec("INSERT INTO T_Patients (oid, name) VALUES ('{1}', 'Muster')"));
        closeDatabases();
        // The folder and the repertory file get modes that opening must leave alone; only user.db
        // is expected to change.
        QVERIFY(::chmod(QFile::encodeName(data).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(data + "/user.db").constData(), mode_t(mode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(data + "/zavuzeduvad.db").constData(), 0644) == 0);

        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(fileMode(data + "/user.db"), expected);
        QCOMPARE(fileMode(data), QString("755"));
        QCOMPARE(fileMode(data + "/zavuzeduvad.db"), QString("644"));
        QSqlQuery select;
        QVERIFY(select.exec("SELECT name FROM T_Patients") && select.next());
        QCOMPARE(select.value(0).toString(), QString("Muster"));
    }

    void textColumnsKeepLeadingZeroAndPlus_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("postal code with leading zero") << "zipcode"
                                                       << "01234";
        QTest::newRow("telephone with plus and blanks") << "tel1"
                                                        << "+49 171 1234567";
        QTest::newRow("mobile number in digits") << "tel2"
                                                 << "01711234567";
    }

    // Under a STRING declaration SQLite gives a column numeric affinity, so "01234" and
    // "01711234567" would turn into integers and lose the leading zero. With the new declaration
    // each bound text must come back unchanged and with the storage class text.
    void textColumnsKeepLeadingZeroAndPlus()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QSqlQuery insert;
        // The column name goes into the statement through arg(), since placeholders can stand only
        // for values.
        QVERIFY(insert.prepare(QString("INSERT INTO T_Patients (oid, %1) VALUES (:0, :1)").arg(column)));
        insert.bindValue(0, "{p}");
        insert.bindValue(1, value);
        QVERIFY(insert.exec());
        QSqlQuery select;
        QVERIFY(select.exec(QString("SELECT %1, typeof(%1) FROM T_Patients").arg(column)) && select.next());
        QCOMPARE(select.value(0).toString(), value);
        QCOMPARE(select.value(1).toString(), QString("text"));
    }

    // A file from before the change: the user tables declare STRING.
    void convertsOldUserSchemaKeepingRows()
    {
        const QString path = m_dir->path() + "/user.db";
        // userDatabaseFiles::write makes the older file with no patients; the connection "old"
        // then fills it, so the values meet the file's STRING declarations.
        userDatabaseFiles::write(path, {}, true);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(q.exec("INSERT INTO T_Patients (oid, name, zipcode, birthday, cotherapists) "
                           "VALUES ('{a}', 'Alt', '01234', '1970-05-01', 'Dr. X')"));
            QVERIFY(q.exec("INSERT INTO T_Patients (oid, name, city) VALUES ('{b}', 'Beta', 'Köln')"));
            QVERIFY(q.exec("INSERT INTO T_Consultations (oid, patientoid, date, drug) "
                           "VALUES ('{c}', '{a}', '2020-01-02', 'Bell.')"));
            // A blob in the calculation data must keep its bytes, the zero byte included.
            QVERIFY(q.exec("INSERT INTO T_Calculations (oid, patientoid, data) VALUES ('{d}', '{a}', x'00ff10')"));
        }
        QSqlDatabase::removeDatabase("old");

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlDatabase db = QSqlDatabase::database();
        QSqlQuery q(db);
        // After opening, no table's CREATE text may still mention STRING.
        QVERIFY(q.exec("SELECT sql FROM sqlite_master WHERE type = 'table' AND sql LIKE '%STRING%'"));
        QVERIFY(!q.next());

        QVERIFY(q.exec("SELECT oid, name, zipcode, birthday, cotherapists, city FROM T_Patients ORDER BY oid"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("{a}"));
        QCOMPARE(q.value(2).toString(), QString("1234")); // already lost in the old file; kept as it was
        QCOMPARE(q.value(3).toString(), QString("1970-05-01"));
        QCOMPARE(q.value(4).toString(), QString("Dr. X"));
        QVERIFY(q.next());
        QCOMPARE(q.value(5).toString(), QString("Köln"));
        QVERIFY(!q.next());
        QVERIFY(q.exec("SELECT drug FROM T_Consultations WHERE patientoid = '{a}'") && q.next());
        QCOMPARE(q.value(0).toString(), QString("Bell."));
        QVERIFY(q.exec("SELECT data FROM T_Calculations") && q.next());
        QCOMPARE(q.value(0).toByteArray(), QByteArray("\x00\xff\x10", 3));

        // Unique identifiers still hold after the rebuild.
        QVERIFY(!q.exec("INSERT INTO T_Patients (oid) VALUES ('{a}')"));
        // From now on digits stay text.
        QVERIFY(q.exec("UPDATE T_Patients SET zipcode = '01234' WHERE oid = '{a}'"));
        // The same digits written after the rebuild now stay "01234".
        QVERIFY(q.exec("SELECT zipcode FROM T_Patients WHERE oid = '{a}'") && q.next());
        QCOMPARE(q.value(0).toString(), QString("01234"));
    }

    // An older file that lacks a table gets it with the conversion, as a new file does.
    void convertsOldFileLackingATable()
    {
        const QString path = m_dir->path() + "/user.db";
        // The file gets one patient and a consultation pointing at '{p0}'; its patient table is
        // then dropped, leaving a file without one of the tables the program expects.
        userDatabaseFiles::write(path, {"Huber"}, true);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QVERIFY(QSqlQuery(old).exec("INSERT INTO T_Consultations (oid, patientoid) VALUES ('{c}', '{p0}')"));
            QVERIFY(QSqlQuery(old).exec("DROP TABLE T_Patients"));
        }
        QSqlDatabase::removeDatabase("old");
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        const QSqlDatabase db = QSqlDatabase::database();
        // Opening must both remove every STRING declaration and add the missing table, keeping the
        // consultation.
        QCOMPARE(stringDeclarations(db), 0);
        QCOMPARE(tables(db), QStringList({"T_Calculations", "T_Consultations", "T_Patients"}));
        QCOMPARE(singleValue(db, "SELECT patientoid FROM T_Consultations"), QString("{p0}"));
    }

    void leavesForeignPatientTableUntouched()
    {
        // A T_Patients whose columns are not the program's, with a nickname column. Opening must
        // succeed and leave its CREATE text exactly as written, STRING included.
        const QString path = m_dir->path() + "/user.db";
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(q.exec("CREATE TABLE T_Patients (oid STRING, nickname STRING)"));
            QVERIFY(q.exec("INSERT INTO T_Patients VALUES ('{a}', 'x')"));
        }
        QSqlDatabase::removeDatabase("old");
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QSqlQuery q;
        QVERIFY(q.exec("SELECT sql FROM sqlite_master WHERE name = 'T_Patients'") && q.next());
        QCOMPARE(q.value(0).toString(), QString("CREATE TABLE T_Patients (oid STRING, nickname STRING)"));
    }

    // The symptom tree's load orders one repertory by its six levels; an index
    // gives it that order without a sort, in new files and in older ones.
    void repertoryIndex_data()
    {
        // before holds a statement run on the file before the program opens it, or the marker
        // "read-only". indexed says whether the tree load is expected to use the index.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("indexed");
        // An empty before leaves no file, so opening makes a new one. The third row creates a
        // table named T_Symptoms_tree; tables and indexes share one namespace in SQLite, so an
        // index of that name cannot then be made.
        QTest::newRow("new file") << QString() << true;
        QTest::newRow("older file without the index")
            << "CREATE TABLE T_Symptoms (oid STRING, number INTEGER, chapter STRING, category STRING, "
               "subCategory1 STRING, subCategory2 STRING, subCategory3 STRING, subCategory4 STRING, "
               "author STRING, zavuzeduvad STRING, drugs BLOB, UNIQUE (oid))"
            << true;
        // Where the index cannot be made the file still opens; the load sorts then.
        QTest::newRow("index cannot be made") << "CREATE TABLE T_Symptoms_tree (x)" << false;
        // For this marker the file gets the statements repertorySchemaStatements returns and is
        // then made read-only, and no index is expected.
        QTest::newRow("read-only older file") << "read-only" << false;
    }

    void repertoryIndex()
    {
        QFETCH(QString, before);
        QFETCH(bool, indexed);
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        const bool readOnly = before == "read-only";
        if (!before.isEmpty()) {
            {
                QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
                old.setDatabaseName(path);
                QVERIFY(old.open());
                const QStringList statements = readOnly ? repertorySchemaStatements() : QStringList{before};
                for (const QString& statement : statements)
                    QVERIFY(QSqlQuery(old).exec(statement));
            }
            QSqlDatabase::removeDatabase("old");
        }
        // Read rights only, for owner, group and others, so opening cannot write anything into the
        // file.
        if (readOnly)
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        useDataPath(m_dir->path());
        {
            WithoutFileRights asAnyUser;
            QVERIFY(openDatabases());
        }
        QCOMPARE(rpMessageBox::count(), 0);

        // The statement has the shape of the tree load: one author and title, ordered by the six
        // levels. Column 3 of an EXPLAIN QUERY PLAN row holds the step's text.
        QSqlQuery plan(QSqlDatabase::database(zavuzeduvadConnectionName));
        QVERIFY(plan.exec("EXPLAIN QUERY PLAN SELECT chapter, category, subCategory1, subCategory2, subCategory3, "
                          "subCategory4, number, drugs, oid FROM T_Symptoms WHERE author='A' and zavuzeduvad='T' "
                          "ORDER BY chapter, category, subCategory1, subCategory2, subCategory3, subCategory4"));
        QStringList steps;
        while (plan.next())
            steps.append(plan.value(3).toString());
        // With the index, rows come in order from it and no temporary B-tree is used. Without it
        // SQLite sorts, and the index name does not appear.
        QCOMPARE(steps.join('\n').contains("USE TEMP B-TREE FOR ORDER BY"), !indexed);
        QCOMPARE(steps.join('\n').contains("T_Symptoms_tree"), indexed);
    }

    // An old file that cannot be converted is used as it is, its rows intact.
    void failedConversionKeepsOldTables_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("two consultations of one oid") << "repeated oid";
    }

    void failedConversionKeepsOldTables()
    {
        QFETCH(QString, obstacle);
        const QString path = m_dir->path() + "/user.db";
        userDatabaseFiles::write(path, {"Huber", "Meier"}, true);
        // SQLite cannot change a table's constraints in place, so the table is dropped and
        // recreated from its stored CREATE text with ", UNIQUE (oid)" removed. Two rows then share
        // an oid, which a rebuild keeping UNIQUE cannot copy.
        if (obstacle == "repeated oid") {
            // Declared, as another tool may have left it, without UNIQUE (oid).
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(q.exec("SELECT sql FROM sqlite_master WHERE name = 'T_Consultations'") && q.next());
            const QString declaration = q.value(0).toString().remove(", UNIQUE (oid)");
            QVERIFY(q.exec("DROP TABLE T_Consultations"));
            QVERIFY(q.exec(declaration));
            QVERIFY(q.exec("INSERT INTO T_Consultations (oid, patientoid) VALUES ('{c}', '{p0}'), ('{c}', '{p1}')"));
        }
        QSqlDatabase::removeDatabase("old");
        if (obstacle == "read-only")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        useDataPath(m_dir->path());
        {
            WithoutFileRights asAnyUser;
            QVERIFY(openDatabases());
        }
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlQuery q;
        QVERIFY(q.exec("SELECT name FROM T_Patients ORDER BY name"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        // Both patients read back, whichever obstacle stopped the conversion.
        QCOMPARE(names, QStringList({"Huber", "Meier"}));
        // Untouched as a whole: every table still declares STRING.
        QCOMPARE(q.exec("SELECT count(*) FROM sqlite_master WHERE name LIKE 'T_%' AND sql LIKE '%STRING%'") && q.next()
                     ? q.value(0).toInt()
                     : -1,
                 3);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    // Every text of an import line and the version are kept as given, and the
    // repertory reads back with the key its remedy lists were enciphered with.
    void repertoryTextsStayAsGiven()
    {
        // A new repertory file: values bound as text into its columns stay text, apart from the
        // blanks the parse drops.
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QSqlDatabase repertory = QSqlDatabase::database(zavuzeduvadConnectionName);
        QVERIFY(insertLine(repertory, s_numericLine, "{n}"));
        QStringList types;
        // All eight columns report text, so none of the numeric-looking values was converted to a
        // number.
        QCOMPARE(rowTexts("{n}", &types), s_numericTexts);
        QCOMPARE(types, QStringList(8, "text"));

        QStringList remedies;
        // Author "2024" and title "1.0" make the choice text, and the outline nests the six levels
        // two blanks deeper each time. The remedy list deciphers only with the key made from those
        // unchanged texts.
        QCOMPARE(loadedRepertory("2024 - 1.0", &remedies),
                 QString("[007]\n  [1.50]\n    [1e3]\n      [+5]\n        [0x10]\n          [12] (1)\n"));
        QCOMPARE(remedies, QStringList("Acon (1)"));

        // An invalid QSqlError means the write succeeded.
        QVERIFY(!writeRepertoryVersion("1.0").isValid());
        QSqlQuery q(repertory);
        QVERIFY(q.exec("SELECT data, typeof(data) FROM T_Configuration WHERE key = 'RepertoryVersion'") && q.next());
        // The version is stored as text with a blank on each side. readRepertoryVersion returns it
        // without them, as the conversion test below shows with " 2.1 (Kent) ".
        QCOMPARE(q.value(0).toString(), QString(" 1.0 "));
        QCOMPARE(q.value(1).toString(), QString("text"));
        QCOMPARE(stringDeclarations(repertory), 0);
    }

    // A repertory file from before: its tables are rebuilt with TEXT once, the
    // values as they were stored, the index made anew, and it loads as before.
    void convertsOldRepertorySchema()
    {
        // The file is built with the old declarations and filled through insertLine, so the same
        // bindings meet numeric affinity.
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        QStringList numericBefore;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            for (const QString& statement : s_oldRepertorySchema)
                QVERIFY(QSqlQuery(old).exec(statement));
            QVERIFY(insertLine(old, "1|Kopf|Schmerz|||||Bell (3),Acon (1)|Kent|Repertorium", "{k1}"));
            QVERIFY(insertLine(old, "2|Kopf|Schmerz|Stirn||||Nux-v (2)|Kent|Repertorium", "{k2}"));
            QVERIFY(insertLine(old, s_numericLine, "{n}"));
            QSqlQuery q(old);
            QVERIFY(q.exec("SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, "
                           "author, zavuzeduvad FROM T_Symptoms WHERE oid = '{n}'") &&
                    q.next());
            for (int i = 0; i < 8; ++i)
                numericBefore << q.value(i).toString();
            // The version as the build before wrote it: bytes.
            QVERIFY(q.prepare("INSERT INTO T_Configuration (key, data) VALUES ('RepertoryVersion', :0)"));
            // A QByteArray binds as a blob, so this version is stored as bytes and not as text.
            q.bindValue(0, QByteArray(" 2.1 (Kent) "));
            QVERIFY(q.exec());
            // Under numeric affinity ' 3.0 ' is stored as the integer 3; the blanks and the
            // fraction are gone before any conversion.
            QVERIFY(q.exec("INSERT INTO T_Configuration (key, data) VALUES ('other', ' 3.0 ')"));
        }
        QSqlDatabase::removeDatabase("old");
        // What the old file gave for the numeric line before opening: affinity had already turned
        // "007" into 7, "1e3" into 1000, "+5" into 5 and "1.0" into 1, while "0x10" stayed text.
        QCOMPARE(numericBefore, QStringList({"7", "1.5", "1000", "5", "0x10", "12", "2024", "1"}));

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlDatabase repertory = QSqlDatabase::database(zavuzeduvadConnectionName);
        QCOMPARE(stringDeclarations(repertory), 0);
        QSqlQuery q(repertory);
        // No table or index whose name matches '%_old' may remain after opening.
        QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_old'") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);

        // Stored values read back as before (what was lost is not made up again).
        QCOMPARE(rowTexts("{n}"), numericBefore);
        // Empty levels were stored as NULL and read back as empty strings.
        QCOMPARE(rowTexts("{k2}"), QStringList({"Kopf", "Schmerz", "Stirn", "", "", "", "Kent", "Repertorium"}));
        // The number stays an integer and the enciphered list a blob; only the text columns
        // change.
        QVERIFY(q.exec("SELECT number, typeof(number), typeof(drugs), length(drugs) FROM T_Symptoms "
                       "WHERE oid = '{k1}'") &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(q.value(1).toString(), QString("integer"));
        QCOMPARE(q.value(2).toString(), QString("blob"));
        QString version;
        // The version written as bytes reads back as text without its outer blanks.
        QVERIFY(readRepertoryVersion(&version));
        QCOMPARE(version, QString("2.1 (Kent)"));
        QVERIFY(q.exec("SELECT data FROM T_Configuration WHERE key = 'other'") && q.next());
        QCOMPARE(q.value(0).toString(), QString("3")); // lost in the old file already

        // The load finds the index, the choice list and the tree read as before.
        QVERIFY(q.exec("EXPLAIN QUERY PLAN SELECT chapter FROM T_Symptoms WHERE author='Kent' and "
                       "zavuzeduvad='Repertorium' ORDER BY chapter, category, subCategory1, subCategory2, "
                       "subCategory3, subCategory4"));
        QStringList steps;
        while (q.next())
            steps << q.value(3).toString();
        QVERIFY2(steps.join('\n').contains("T_Symptoms_tree"), qPrintable(steps.join('\n')));
        QStringList remedies;
        // Two symptoms of one author and title: '{k1}' ends at the second level and '{k2}' one
        // level deeper, each carrying its remedy list.
        QCOMPARE(loadedRepertory("Kent - Repertorium", &remedies),
                 QString("[Kopf]\n  [Schmerz] (1)\n    [Stirn] (2)\n"));
        QCOMPARE(remedies, QStringList({"Bell (3),Acon (1)", "Nux-v (2)"}));

        // Unique identifiers hold; new rows keep their texts.
        QVERIFY(!q.exec("INSERT INTO T_Symptoms (oid) VALUES ('{k1}')"));
        // A row added after the conversion keeps its texts, unlike the '{n}' row written under the
        // old declarations.
        QVERIFY(insertLine(repertory, s_numericLine, "{new}"));
        QCOMPARE(rowTexts("{new}"), s_numericTexts);
        // The query and the connection copy are released first, so closeDatabases can remove the
        // connection with nothing still using it.
        q = QSqlQuery();
        repertory = QSqlDatabase();
        closeDatabases();

        // Converted once: the next opening changes nothing.
        const QByteArray converted = userDatabaseFiles::contents(path);
        QVERIFY(openDatabases());
        QCOMPARE(userDatabaseFiles::contents(path), converted);
    }

    // A number an older repertory file kept as REAL reads back with the text
    // the program showed for it, so the tree and the choice list read as
    // before and remedy lists enciphered under numeric names still decipher.
    // Texts and blobs keep their bytes.
    void convertedRepertoryShowsNumbersAsBefore()
    {
        // The same check for values the old file stored as REAL, and for a text and a blob given
        // as raw bytes.
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        const QStringList columns = {"chapter",      "category",     "subCategory1", "subCategory2",
                                     "subCategory3", "subCategory4", "author",       "zavuzeduvad"};
        StoredRow numbers, bytes, version;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            for (const QString& statement : s_oldRepertorySchema)
                QVERIFY(QSqlQuery(old).exec(statement));
            QVERIFY(insertLine(old, s_realLine, "{r}"));
            QSqlQuery q(old);
            // chapter gets raw bytes cast to text and category a blob; both must come through with
            // their stored bytes unchanged.
            QVERIFY(q.exec("INSERT INTO T_Symptoms (oid, number, chapter, category, author, zavuzeduvad) "
                           "VALUES ('{b}', 2, CAST(X'41C3' AS TEXT), X'00FF31', 'B', 'C')"));
            // Numeric affinity keeps this text as a REAL, as the recorded type shows.
            QVERIFY(q.exec("INSERT INTO T_Configuration (key, data) VALUES ('other', '0.30000000000000004')"));
            numbers = storedRow(old, "T_Symptoms", columns, "{r}");
            bytes = storedRow(old, "T_Symptoms", {"chapter", "category"}, "{b}");
            QVERIFY(q.exec("SELECT data, typeof(data) FROM T_Configuration WHERE key = 'other'") && q.next());
            version.texts << q.value(0).toString();
            version.types << q.value(1).toString();
        }
        QSqlDatabase::removeDatabase("old");
        // Before opening: the texts Qt showed under the old file and the storage classes its
        // numbers had.
        QCOMPARE(numbers.texts, s_realTexts);
        QCOMPARE(numbers.types, QStringList({"real", "real", "real", "integer", "real", "text", "real", "real"}));
        QCOMPARE(bytes.types, QStringList({"text", "blob"}));
        QCOMPARE(version.types, QStringList("real"));

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlDatabase repertory = QSqlDatabase::database(zavuzeduvadConnectionName);
        QCOMPARE(stringDeclarations(repertory), 0);
        const StoredRow converted = storedRow(repertory, "T_Symptoms", columns, "{r}");
        QCOMPARE(converted.texts, numbers.texts);
        // After opening, every column is stored as text yet reads exactly as before.
        QCOMPARE(converted.types, QStringList(8, "text"));
        const StoredRow convertedBytes = storedRow(repertory, "T_Symptoms", {"chapter", "category"}, "{b}");
        // The raw-byte values keep both their bytes and their storage classes; only numbers were
        // turned into text.
        QCOMPARE(convertedBytes.hex, bytes.hex);
        QCOMPARE(convertedBytes.types, bytes.types);
        QCOMPARE(singleValue(repertory, "SELECT data FROM T_Configuration WHERE key = 'other'"), version.texts[0]);

        QStringList remedies;
        // The choice entry is built from author and title as the old file showed them; a
        // deciphering remedy list confirms the key texts did not change.
        QCOMPARE(loadedRepertory("0.30000000000000004 - 3.141592653589793", &remedies),
                 QString("[inf]\n  [-inf]\n    [12345678901234567000]\n      [9223372036854775807]\n"
                         "        [1.1]\n          [Kopf] (1)\n"));
        QCOMPARE(remedies, QStringList("Acon (1)"));
    }

    // The same for the user tables: the patient window shows what it showed.
    void convertedUserTablesShowNumbersAsBefore()
    {
        const QString path = m_dir->path() + "/user.db";
        const QStringList columns = {"name", "zipcode", "tel1", "tel2", "fax", "insurance", "city", "remarks"};
        userDatabaseFiles::write(path, {}, true);
        StoredRow before;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            // Text bound into the old file's STRING columns; numeric affinity stores each value it
            // can read as a number as REAL or INTEGER.
            QVERIFY(q.prepare("INSERT INTO T_Patients (oid, name, zipcode, tel1, tel2, fax, insurance) "
                              "VALUES ('{a}', :0, :1, :2, :3, :4, :5)"));
            const QStringList typed = {"3.141592653589793",   "0.30000000000000004", "1e400", "-1e400",
                                       "9223372036854775807", "12345678901234567890"};
            for (int i = 0; i < typed.size(); ++i)
                q.bindValue(i, typed[i]);
            QVERIFY(q.exec());
            // city gets raw bytes as text and remarks a blob; neither is a number, so neither may
            // change.
            QVERIFY(q.exec("UPDATE T_Patients SET city = CAST(X'41C3' AS TEXT), remarks = X'00FF31'"));
            // '2.5e-7' is stored as a REAL; after conversion it must read as Qt printed that REAL,
            // "2.5e-07".
            QVERIFY(q.exec("INSERT INTO T_Consultations (oid, patientoid, drug) VALUES ('{c}', '{a}', '2.5e-7')"));
            before = storedRow(old, "T_Patients", columns, "{a}");
        }
        QSqlDatabase::removeDatabase("old");
        // The first six texts as Qt showed them before opening: two doubles with all their digits,
        // infinity both ways, the largest 64-bit integer and the number too large for it.
        QCOMPARE(before.texts.mid(0, 6), QStringList({"3.141592653589793", "0.30000000000000004", "inf", "-inf",
                                                      "9223372036854775807", "12345678901234567000"}));
        QCOMPARE(before.types, QStringList({"real", "real", "real", "real", "integer", "real", "text", "blob"}));

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlDatabase db = QSqlDatabase::database();
        QCOMPARE(stringDeclarations(db), 0);
        const StoredRow after = storedRow(db, "T_Patients", columns, "{a}");
        QCOMPARE(after.texts, before.texts);
        QCOMPARE(after.types, QStringList({"text", "text", "text", "text", "text", "text", "text", "blob"}));
        // Only the last two columns keep their bytes. The first six held numbers and are now
        // stored as text, so their hex differs.
        QCOMPARE(after.hex.mid(6), before.hex.mid(6));
        QCOMPARE(singleValue(db, "SELECT drug FROM T_Consultations"), QString("2.5e-07"));
    }

    // A file that fails SQLite's integrity check is not rebuilt, and nothing
    // at start writes into it: it is used as it is.
    void damagedFileIsNotConverted_data()
    {
        // file names the file to damage and table the table whose oid index is broken; the user
        // row also selects the default connection below.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::newRow("repertory") << "zavuzeduvad.db"
                                   << "T_Symptoms";
        QTest::newRow("user") << "user.db"
                              << "T_Patients";
    }

    void damagedFileIsNotConverted()
    {
        QFETCH(QString, file);
        QFETCH(QString, table);
        const QString path = m_dir->path() + "/" + file;
        // Three rows in either file, so the damaged index has entries and the scan below has rows
        // to count.
        if (table == "T_Patients") {
            userDatabaseFiles::write(path, {"Huber", "Meier", "Schulz"}, true);
        } else {
            {
                QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
                old.setDatabaseName(path);
                QVERIFY(old.open());
                for (const QString& statement : s_oldRepertorySchema)
                    QVERIFY(QSqlQuery(old).exec(statement));
                for (int i = 0; i < 3; ++i)
                    QVERIFY(insertLine(old, QString("%1|Kopf|Schmerz|||||Bell (3)|Kent|Rep").arg(i),
                                       QString("{%1}").arg(i)));
            }
            QSqlDatabase::removeDatabase("old");
        }
        damageOidIndex(path, table);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            // quick_check must report the damage, yet a plain scan reads all three rows, since it
            // goes through the table and not the broken index.
            QVERIFY(singleValue(old, "PRAGMA quick_check") != "ok");
            QSqlQuery q(old);
            QVERIFY2(q.exec("SELECT * FROM " + table), qPrintable(q.lastError().text()));
            int rows = 0;
            while (q.next())
                ++rows;
            QCOMPARE(rows, 3);
        }
        QSqlDatabase::removeDatabase("old");
        // The damaged bytes; opening must leave them exactly as they are.
        const QByteArray damaged = userDatabaseFiles::contents(path);

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        QVERIFY(userDatabaseFiles::contents(path) == damaged);
        closeDatabases();
        // The next start reads the file as before.
        QVERIFY(openDatabases());
        const QSqlDatabase db = QSqlDatabase::database(table == "T_Patients" ? QString(QSqlDatabase::defaultConnection)
                                                                             : zavuzeduvadConnectionName);
        // Every STRING declaration stays: three tables in the user file, two in the repertory
        // file.
        QCOMPARE(singleValue(db, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'").toInt(),
                 table == "T_Patients" ? 3 : 2);
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // What a killed copy onto one of the two files leaves in the data folder is
    // removed at start, by its names alone; a journal of SQLite's own and any
    // other file stay.
    void leftoverCopiesAreRemoved()
    {
        // removeLeftoverCopies is called directly with the two file paths, without opening
        // anything.
        const QDir data(m_dir->path());
        // Names that go: a dot, one of the two file names, .new-, .restore- or .read-, six letters
        // or digits, and optionally SQLite's -journal, -wal or -shm ending. The journal of Gone02
        // goes even though its own file is absent.
        const QStringList leftovers = {".user.db.new-a1B2c3",        ".user.db.new-a1B2c3-journal",
                                       ".user.db.restore-QxYz09",    ".user.db.restore-QxYz09-wal",
                                       ".user.db.read-Rd0001",       ".user.db.read-Rd0001-wal",
                                       ".user.db.read-Rd0001-shm",   ".user.db.read-Gone02-journal",
                                       ".zavuzeduvad.db.new-ZZZZZZ", ".zavuzeduvad.db.new-ZZZZZZ-shm"};
        // Names that stay, each missing the pattern: no leading dot, seven or three characters
        // instead of six, another file name, an extra ending, a file unrelated to either, and the
        // main file's own journal.
        const QStringList others = {"user.db-journal",      "user.db.new-a1B2c3",      ".user.db.new-a1B2c3d",
                                    ".other.db.new-a1B2c3", ".user.db.new-a1B2c3.bak", "20240101-Datensicherung.db",
                                    ".user.db.restore-abc"};
        for (const QString& name : leftovers + others)
            writeFile(data.filePath(name), "x");
        // A folder with a leftover's name stays, because only files are removed.
        QVERIFY(data.mkdir(".user.db.new-Folder"));
        removeLeftoverCopies({data.filePath("user.db"), data.filePath("zavuzeduvad.db")});
        QStringList expected = others;
        expected.sort();
        // Hidden and System make entryList include dot files.
        QCOMPARE(data.entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
        QVERIFY(data.exists(".user.db.new-Folder"));
    }

    // A start beside a copy under way: the copy's new file, held locked by
    // the process writing it, stays with its journal, while what a killed
    // copy left goes, beside a linked file's target too.
    void leftoverHeldByALiveProcessSurvives()
    {
        // user.db is a relative link to a file elsewhere. Leftovers named after that file lie
        // beside it, and those must go too.
        const QDir data(m_dir->path() + "/data");
        const QDir elsewhere(m_dir->path() + "/elsewhere");
        QVERIFY(data.mkpath(".") && elsewhere.mkpath("."));
        userDatabaseFiles::write(elsewhere.filePath("patienten.db"), {"Roth"});
        QVERIFY(QFile::link("../elsewhere/patienten.db", data.filePath("user.db")));
        // The held copy and its journal stay together, though only the copy itself is locked.
        const QStringList held = {".user.db.new-Held01", ".user.db.new-Held01-journal"};
        const QStringList unheld = {".zavuzeduvad.db.new-Dead01", ".zavuzeduvad.db.new-Dead01-journal",
                                    ".user.db.new-Gone01-wal",    ".user.db.read-Dead03",
                                    ".user.db.read-Dead03-wal",   ".user.db.read-Dead03-shm"};
        const QStringList unheldElsewhere = {".patienten.db.new-Dead02", ".patienten.db.new-Dead02-journal"};
        for (const QString& name : held + unheld)
            writeFile(data.filePath(name), "x");
        for (const QString& name : unheldElsewhere)
            writeFile(elsewhere.filePath(name), "x");
        // The lock is taken before opening and kept until the end of the test.
        const auto holder = FileHolder::lock(data.filePath(held.first()));
        QVERIFY(holder->holds());

        useDataPath(data.path());
        QVERIFY(openDatabases());
        closeDatabases();
        // What stays: the held pair plus both database names, user.db being the link.
        QStringList expected = held + QStringList({"user.db", "zavuzeduvad.db"});
        expected.sort();
        QCOMPARE(data.entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
        QCOMPARE(elsewhere.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList("patienten.db"));
    }

    // Where the file system keeps no locks, or takes an exclusive one only on
    // a descriptor open for writing (NFS), what killed copies left goes all
    // the same; a copy a live process holds stays where its lock can be seen.
    void leftoversGoWhereLocksAreNotKept_data()
    {
        QTest::addColumn<bool>("noLocks");
        QTest::newRow("no locks at all") << true;
        QTest::newRow("exclusive locks for writers alone") << false;
    }

    void leftoversGoWhereLocksAreNotKept()
    {
        QFETCH(bool, noLocks);
        const QDir data(m_dir->path());
        const QStringList leftovers = {".user.db.new-Dead01", ".user.db.new-Dead01-journal", ".user.db.read-Dead02",
                                       ".user.db.read-Dead02-wal", ".zavuzeduvad.db.new-Dead03"};
        for (const QString& name : leftovers)
            writeFile(data.filePath(name), "x");
        // A zero-byte user.db, which SQLite opens as an empty database.
        writeFile(data.filePath("user.db"), QByteArray());
        QStringList expected = {"user.db", "zavuzeduvad.db"};
        std::unique_ptr<FileHolder> holder;
        // Only where exclusive locks work on a writable descriptor can a held copy be seen, so
        // only then is one added to what must stay.
        if (!noLocks) {
            expected << ".user.db.new-Held01";
            writeFile(data.filePath(expected.last()), "x");
            holder = FileHolder::lock(data.filePath(expected.last()));
            QVERIFY(holder->holds());
        }
        {
            // LocksUnavailable lasts for this block: the probe, the opening and the closing all
            // run under it.
            LocksUnavailable locks(noLocks ? LocksUnavailable::Kind::NotKept
                                           : LocksUnavailable::Kind::WritableDescriptor);
            // The program meets the failure it is to meet.
            const int probe = ::open(QFile::encodeName(data.filePath("user.db")).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(probe >= 0);
            const int locked = ::flock(probe, LOCK_EX | LOCK_NB);
            const int error = errno;
            ::close(probe);
            QCOMPARE(locked, -1);
            QCOMPARE(error, noLocks ? ENOLCK : EBADF);
            useDataPath(data.path());
            QVERIFY(openDatabases());
            closeDatabases();
        }
        expected.sort();
        QCOMPARE(data.entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
    }

    // A journal whose header is not final (its first bytes zeros, as a write
    // killed before SQLite synced its journal leaves it) is not hot: SQLite
    // neither rolls it back nor removes it. A start has SQLite remove it,
    // and the data stay as they were committed.
    void journalLeftNotHotGoesAtStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("linked");
        QTest::newRow("user database") << "user.db" << false;
        QTest::newRow("repertory database") << "zavuzeduvad.db" << false;
        QTest::newRow("user database through a link") << "user.db" << true;
    }

    void journalLeftNotHotGoesAtStart()
    {
        QFETCH(QString, file);
        QFETCH(bool, linked);
        const bool user = file == "user.db";
        // A linked file has its journal beside the file the link names.
        QString path = m_dir->path() + "/" + file;
        // The link is made before its target exists; opening creates patienten.db through it.
        if (linked) {
            QVERIFY(QDir(m_dir->path()).mkdir("elsewhere"));
            path = m_dir->path() + "/elsewhere/patienten.db";
            QVERIFY(QFile::link(path, m_dir->path() + "/" + file));
        }
        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        // Both files get the text "Alt"; the tool below changes only one of them.
        QVERIFY(QSqlQuery().exec("INSERT INTO T_Patients (oid, name) VALUES ('{p}', 'Alt')"));
        QVERIFY(QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName))
                    .exec("INSERT INTO T_Configuration (key, data) VALUES ('RepertoryVersion', 'Alt')"));
        closeDatabases();
        // A commit in PERSIST mode leaves its journal, the old pages behind a
        // header of zeros: rolled back, it would bring back "Alt".
        {
            QSqlDatabase tool = QSqlDatabase::addDatabase("QSQLITE", "tool");
            tool.setDatabaseName(path);
            QVERIFY(tool.open());
            QSqlQuery q(tool);
            // In PERSIST mode SQLite keeps the journal after a commit and zeroes its header
            // instead of deleting the file.
            QVERIFY(q.exec("PRAGMA journal_mode=PERSIST"));
            QVERIFY(q.exec(user ? "UPDATE T_Patients SET name = 'Neu'" : "UPDATE T_Configuration SET data = 'Neu'"));
        }
        QSqlDatabase::removeDatabase("tool");
        const QByteArray journal = userDatabaseFiles::contents(path + "-journal");
        // Longer than a bare header, so it still holds old pages; its first 12 bytes are the zeros
        // that make it not hot.
        QVERIFY(journal.size() > 512);
        QCOMPARE(journal.left(12), QByteArray(12, '\0'));

        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        // The changed file reads "Neu" and the other still "Alt": nothing was rolled back.
        QCOMPARE(singleValue(QSqlDatabase::database(), "SELECT group_concat(name) FROM T_Patients"),
                 QString(user ? "Neu" : "Alt"));
        QCOMPARE(singleValue(QSqlDatabase::database(zavuzeduvadConnectionName),
                             "SELECT group_concat(data) FROM T_Configuration"),
                 QString(user ? "Alt" : "Neu"));
        QCOMPARE(singleValue(QSqlDatabase::database(user ? QSqlDatabase::defaultConnection : zavuzeduvadConnectionName),
                             "PRAGMA integrity_check"),
                 QString("ok"));
        closeDatabases();
        // After closing, the journal is gone from the data folder and from beside the link's
        // target.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"user.db", "zavuzeduvad.db"}));
        if (linked)
            QCOMPARE(QDir(m_dir->path() + "/elsewhere").entryList(QDir::Files | QDir::Hidden | QDir::System),
                     QStringList("patienten.db"));
    }

    // Another process holds an older user database in WAL mode and has only
    // read it (its WAL is empty), then commits after the start converted the
    // file: the commit goes on top of the converted rows, in a sound file.
    void conversionBesideAReaderInWalMode()
    {
        const QString path = m_dir->path() + "/user.db";
        // Two patients written with the older declarations.
        userDatabaseFiles::write(path, {"Alt", "Beta"}, true);
        {
            // Free pages among the rows: the converted file has its pages elsewhere.
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(old.transaction());
            // 300 large rows in one transaction, then about two thirds deleted by rowid, leave
            // free pages scattered among the rows; freelist_count above 10 confirms it.
            for (int i = 0; i < 300; ++i)
                QVERIFY(q.exec(QString("INSERT INTO T_Patients (oid, name, remarks) VALUES ('{x%1}', 'Weg', '%2')")
                                   .arg(i)
                                   .arg(QString("Bemerkung %1 ").arg(i).repeated(20))));
            QVERIFY(old.commit());
            QVERIFY(q.exec("DELETE FROM T_Patients WHERE name = 'Weg' AND rowid % 3 <> 0"));
            QVERIFY(q.exec("PRAGMA freelist_count") && q.next() && q.value(0).toInt() > 10);
        }
        QSqlDatabase::removeDatabase("old");
        {
            // other keeps the old file open in WAL mode having only read it, so its WAL is empty
            // while the program converts the file.
            const auto other = FileHolder::readInWalMode(path);
            QVERIFY(other->holds());
            QCOMPARE(QFileInfo(path + "-wal").size(), 0);
            useDataPath(m_dir->path());
            QVERIFY(openDatabases());
            QCOMPARE(rpMessageBox::count(), 0);
            QCOMPARE(stringDeclarations(QSqlDatabase::database()), 0);
            closeDatabases();
            // The commit comes after the program closed; it must land on top of the converted rows
            // and keep the file sound.
            QVERIFY(other->commitAfterwards());
        }
        QVERIFY(openDatabases());
        const QSqlDatabase db = QSqlDatabase::database();
        QCOMPARE(singleValue(db, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(stringDeclarations(db), 0);
        // The expected names show the other process's row as "Danach". The count of 103 is the two
        // first patients, the 'Weg' rows that survived the delete and that one row.
        QCOMPARE(singleValue(db, "SELECT group_concat(name, ',') FROM (SELECT DISTINCT name FROM T_Patients ORDER BY "
                                 "name)"),
                 QString("Alt,Beta,Danach,Weg"));
        QCOMPARE(singleValue(db, "SELECT count(*) FROM T_Patients"), QString("103"));
        closeDatabases();
        // After closing, no -wal or -shm file remains.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList({"user.db", "zavuzeduvad.db"}));
    }

    // An older file in WAL mode is converted, and reading it leaves neither a
    // WAL nor a WAL index beside it once the program closes it.
    void oldWalFileLeavesNothingBeside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("user database") << "user.db";
        QTest::newRow("repertory database") << "zavuzeduvad.db";
    }

    void oldWalFileLeavesNothingBeside()
    {
        QFETCH(QString, file);
        const QString path = m_dir->path() + "/" + file;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
            if (file == "user.db") {
                // The current user statements with " TEXT" turned into " STRING" give the older
                // declarations.
                for (const QString& statement : userSchemaStatements())
                    QVERIFY(q.exec(QString(statement).replace(" TEXT", " STRING")));
                QVERIFY(q.exec("INSERT INTO T_Patients (oid, name) VALUES ('{a}', 'Alt')"));
            } else {
                for (const QString& statement : s_oldRepertorySchema)
                    QVERIFY(q.exec(statement));
                QVERIFY(insertLine(old, "1|Kopf|Schmerz|||||Bell (3)|Kent|Rep", "{a}"));
            }
        }
        QSqlDatabase::removeDatabase("old");
        const QStringList both = {"user.db", "zavuzeduvad.db"};

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        {
            // The converted file has no STRING declaration and keeps its single row.
            const QSqlDatabase db = QSqlDatabase::database(file == "user.db" ? QString(QSqlDatabase::defaultConnection)
                                                                             : zavuzeduvadConnectionName);
            QCOMPARE(singleValue(db, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'").toInt(), 0);
            QCOMPARE(singleValue(db, "SELECT oid FROM " + QString(file == "user.db" ? "T_Patients" : "T_Symptoms")),
                     QString("{a}"));
        }
        // The file stays in WAL mode: while open, its own WAL and WAL index
        // lie beside it, and nothing else.
        QStringList whileOpen = both + QStringList({file + "-shm", file + "-wal"});
        whileOpen.sort();
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), whileOpen);
        closeDatabases();
        // After closing, only the two database files remain.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), both);
    }

    // An older repertory file kept elsewhere, the data folder holding a link
    // to it: the file the link names is converted, and the link stays.
    void linkedOldFileIsConvertedWhereItLies_data()
    {
        // Three ways for data/zavuzeduvad.db to reach elsewhere/kent.db; the marker "ABSOLUTE" is
        // replaced below by the target's absolute path.
        QTest::addColumn<QString>("link");
        QTest::newRow("relative link") << "../elsewhere/kent.db";
        QTest::newRow("absolute link") << "ABSOLUTE";
        QTest::newRow("link to a link") << "../elsewhere/link-to-kent.db";
    }

    void linkedOldFileIsConvertedWhereItLies()
    {
        QFETCH(QString, link);
        const QDir data(m_dir->path() + "/data");
        const QDir elsewhere(m_dir->path() + "/elsewhere");
        QVERIFY(data.mkpath(".") && elsewhere.mkpath("."));
        const QString target = elsewhere.filePath("kent.db");
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(target);
            QVERIFY(old.open());
            for (const QString& statement : s_oldRepertorySchema)
                QVERIFY(QSqlQuery(old).exec(statement));
            QVERIFY(insertLine(old, "1|Kopf|Schmerz|||||Bell (3)|Kent|Rep", "{k1}"));
            QVERIFY(insertLine(old, s_numericLine, "{n}"));
        }
        QSqlDatabase::removeDatabase("old");
        // Mode 640 on the target, which the converted file must keep.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QStringList besideTarget = {"kent.db"};
        if (link == "ABSOLUTE")
            link = target;
        // The chain runs from the data link to link-to-kent.db to kent.db; the middle link lies
        // beside the target and must remain.
        if (link.contains("link-to")) {
            QVERIFY(QFile::link("kent.db", elsewhere.filePath("link-to-kent.db")));
            besideTarget << "link-to-kent.db";
        }
        QVERIFY(QFile::link(link, data.filePath("zavuzeduvad.db")));

        useDataPath(data.path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        {
            const QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName);
            QCOMPARE(singleValue(db, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'").toInt(), 0);
            // '{n}' shows "7": the converted file keeps what the old one had stored for "007".
            QCOMPARE(storedRow(db, "T_Symptoms", {"chapter"}, "{n}").texts, QStringList("7"));
        }
        closeDatabases();

        const QFileInfo linked(data.filePath("zavuzeduvad.db"));
        QVERIFY(linked.isSymLink());
        // The data folder still holds a link, naming the place it was made to name.
        QCOMPARE(QFile::symLinkTarget(linked.filePath()),
                 link == target ? target : QFileInfo(data.filePath(link)).absoluteFilePath());
        QCOMPARE(data.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"user.db", "zavuzeduvad.db"}));
        besideTarget.sort();
        QCOMPARE(elsewhere.entryList(QDir::Files | QDir::Hidden | QDir::System), besideTarget);
        QCOMPARE(fileMode(target), QString("640")); // a repertory file keeps its mode
        // What the link names is the converted file.
        {
            // A connection of its own opens the target directly, to find it converted with both
            // rows.
            QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
            check.setDatabaseName(target);
            QVERIFY(check.open());
            QCOMPARE(singleValue(check, "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%STRING%'").toInt(), 0);
            QCOMPARE(singleValue(check, "SELECT count(*) FROM T_Symptoms"), QString("2"));
        }
        QSqlDatabase::removeDatabase("check");
    }

    // An old repertory file whose tree index is one write behind its table on
    // one page: SQLite's quick check finds nothing, the full check does. The
    // table holds the texts; the index still has the number one of them
    // replaced, and a conversion that read it would make the number the data.
    void staleIndexLeavesTheFileAsItIs()
    {
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        // The newer copy lies outside the data folder, so opening never sees it.
        QTemporaryDir elsewhere;
        const QString newer = elsewhere.filePath("newer.db");
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            for (const QString& statement : s_oldRepertorySchema)
                QVERIFY(QSqlQuery(old).exec(statement));
            // This row's third level is a number the old declaration stores as REAL; it is the
            // value the index keeps.
            QVERIFY(insertLine(old, "1|Kopf|Schmerz|0.30000000000000004||||Bell (3)|Kent|Rep", "{k}"));
            QVERIFY(insertLine(old, "2|Kopf|Schmerz|Stirn||||Acon (1)|Kent|Rep", "{s}"));
        }
        QSqlDatabase::removeDatabase("old");
        QVERIFY(QFile::copy(path, newer));
        int page = 0;
        int pageSize = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(newer);
            QVERIFY(db.open());
            // Only the copy changes: its third level becomes text, in the copy's table and its
            // index.
            QVERIFY(QSqlQuery(db).exec("UPDATE T_Symptoms SET subCategory1 = 'Kopfweh' WHERE oid = '{k}'"));
            page = singleValue(db, "SELECT rootpage FROM sqlite_master WHERE name = 'T_Symptoms'").toInt();
            pageSize = singleValue(db, "PRAGMA page_size").toInt();
        }
        QSqlDatabase::removeDatabase("newer");
        // The table's page of the newer file into the older one, whose index
        // pages still hold the number.
        QByteArray bytes = userDatabaseFiles::contents(path);
        // T_Symptoms' root page from the copy replaces the same page in the old file. Page p
        // starts at (p - 1) * pageSize, so page 2 of 4096-byte pages covers bytes 4096 to 8191.
        bytes.replace(qsizetype(page - 1) * pageSize, pageSize,
                      userDatabaseFiles::contents(newer).mid(qsizetype(page - 1) * pageSize, pageSize));
        writeFile(path, bytes);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            // quick_check passes because each page is well formed on its own; only integrity_check
            // compares the index against the table.
            QCOMPARE(singleValue(old, "PRAGMA quick_check"), QString("ok"));
            QVERIFY2(singleValue(old, "PRAGMA integrity_check").contains("missing from index T_Symptoms_tree"),
                     qPrintable(singleValue(old, "PRAGMA integrity_check")));
            // NOT INDEXED reads the table and finds the new text. The next read, which needs only
            // an indexed column, still finds the REAL held in the index.
            QCOMPARE(singleValue(old, "SELECT subCategory1 FROM T_Symptoms NOT INDEXED WHERE number = 1"),
                     QString("Kopfweh"));
            QCOMPARE(singleValue(old, "SELECT subCategory1 FROM T_Symptoms WHERE typeof(subCategory1) = 'real'"),
                     QString("0.30000000000000004"));
        }
        QSqlDatabase::removeDatabase("old");

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        // After opening, the rows read from the table, and the file keeps exactly the bytes it
        // had.
        QCOMPARE(rowTexts("{k}"), QStringList({"Kopf", "Schmerz", "Kopfweh", "", "", "", "Kent", "Rep"}));
        QCOMPARE(rowTexts("{s}"), QStringList({"Kopf", "Schmerz", "Stirn", "", "", "", "Kent", "Rep"}));
        QVERIFY(userDatabaseFiles::contents(path) == bytes);
    }

    // An old file that fails the check is not written by anything at start,
    // not even by the tree index that a sound file of its age gains.
    void damagedOldFileKeepsItsBytes()
    {
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            // Only the two tables and no tree index: a sound file like this would gain the index
            // at start.
            for (const QString& statement : s_oldRepertorySchema.mid(0, 2))
                QVERIFY(QSqlQuery(old).exec(statement));
            QVERIFY(insertLine(old, "1|Kopf|Schmerz|||||Bell (3)|Kent|Rep", "{k}"));
            QVERIFY(QSqlQuery(old).exec("INSERT INTO T_Configuration (key, data) VALUES ('RepertoryVersion', 'x')"));
        }
        QSqlDatabase::removeDatabase("old");
        int page = 0;
        int pageSize = 0;
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            // T_Configuration's one row sits on its root page, and that page is the one damaged.
            page = singleValue(old, "SELECT rootpage FROM sqlite_master WHERE name = 'T_Configuration'").toInt();
            pageSize = singleValue(old, "PRAGMA page_size").toInt();
        }
        QSqlDatabase::removeDatabase("old");
        QByteArray bytes = userDatabaseFiles::contents(path);
        // The cell pointer of the page's one row points outside the page.
        bytes[qsizetype(page - 1) * pageSize + 8] = '\xff';
        bytes[qsizetype(page - 1) * pageSize + 9] = '\xff';
        writeFile(path, bytes);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QVERIFY(singleValue(old, "PRAGMA integrity_check") != "ok");
        }
        QSqlDatabase::removeDatabase("old");

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        // Not one byte is added or changed: the index was not made and no conversion ran.
        QCOMPARE(userDatabaseFiles::contents(path).size(), bytes.size());
        QVERIFY(userDatabaseFiles::contents(path) == bytes);
        // Reads of T_Symptoms still work, its pages being undamaged.
        QCOMPARE(rowTexts("{k}"), QStringList({"Kopf", "Schmerz", "", "", "", "", "Kent", "Rep"}));
    }

    // A converted file is a new one: about the size the old one had, with no
    // free pages, and with the old one's mode.
    void convertedFileHasNoFreePages()
    {
        const QString repertoryPath = m_dir->path() + "/zavuzeduvad.db";
        const QString userPath = m_dir->path() + "/user.db";
        // 2000 patients and 3000 symptoms with long remedy lists make both files large enough for
        // the size comparison to mean something.
        userDatabaseFiles::write(userPath, {}, true);
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(userPath);
            QVERIFY(old.open());
            QVERIFY(old.transaction());
            QSqlQuery insert(old);
            QVERIFY(insert.prepare("INSERT INTO T_Patients (oid, name, remarks) VALUES (:0, :1, :2)"));
            for (int i = 0; i < 2000; ++i) {
                insert.bindValue(0, QString("{p%1}").arg(i));
                insert.bindValue(1, QString("Patient %1").arg(i));
                insert.bindValue(2, QString("Bemerkung %1 ").arg(i).repeated(20));
                QVERIFY(insert.exec());
            }
            QVERIFY(old.commit());
        }
        QSqlDatabase::removeDatabase("old");
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(repertoryPath);
            QVERIFY(old.open());
            for (const QString& statement : s_oldRepertorySchema)
                QVERIFY(QSqlQuery(old).exec(statement));
            QVERIFY(old.transaction());
            const QString drugs = QString("Acon (1),Bell (3),Nux-v (2),").repeated(10) + "Sulph (1)";
            // Chapters are i / 100, giving 30 chapters of 100 rubrics each.
            for (int i = 0; i < 3000; ++i)
                QVERIFY(insertLine(
                    old, QString("%1|Kapitel %2|Rubrik %3|||||%4|Kent|Rep").arg(i).arg(i / 100).arg(i).arg(drugs),
                    QString("{%1}").arg(i)));
            QVERIFY(old.commit());
        }
        QSqlDatabase::removeDatabase("old");
        // The repertory file gets 640 before opening and must keep it, while the user file ends at
        // 600.
        QVERIFY(::chmod(QFile::encodeName(repertoryPath).constData(), 0640) == 0);
        const qint64 repertorySize = QFileInfo(repertoryPath).size();
        const qint64 userSize = QFileInfo(userPath).size();

        useDataPath(m_dir->path());
        QVERIFY(openDatabases());
        QCOMPARE(rpMessageBox::count(), 0);
        for (const QString& connection : {QString(QSqlDatabase::defaultConnection), zavuzeduvadConnectionName}) {
            const QSqlDatabase db = QSqlDatabase::database(connection);
            QCOMPARE(stringDeclarations(db), 0);
            QCOMPARE(singleValue(db, "PRAGMA freelist_count"), QString("0"));
            QCOMPARE(singleValue(db, "PRAGMA integrity_check"), QString("ok"));
        }
        QCOMPARE(singleValue(QSqlDatabase::database(), "SELECT count(*) FROM T_Patients"), QString("2000"));
        QCOMPARE(singleValue(QSqlDatabase::database(zavuzeduvadConnectionName), "SELECT count(*) FROM T_Symptoms"),
                 QString("3000"));
        // At most a tenth larger than before, with the multiplication done first in integer
        // arithmetic: 4,000,000 bytes allow up to 4,400,000.
        QVERIFY2(QFileInfo(repertoryPath).size() <= repertorySize * 11 / 10,
                 qPrintable(QString("%1 -> %2").arg(repertorySize).arg(QFileInfo(repertoryPath).size())));
        QVERIFY2(QFileInfo(userPath).size() <= userSize * 11 / 10,
                 qPrintable(QString("%1 -> %2").arg(userSize).arg(QFileInfo(userPath).size())));
        QCOMPARE(fileMode(repertoryPath), QString("640"));
        QCOMPARE(fileMode(userPath), QString("600"));
        QCOMPARE(fileModesBelow(m_dir->path()), QStringList({"user.db 600", "zavuzeduvad.db 640"}));
    }

    // A repertory file that cannot be converted is used as it is, untouched as
    // a whole; the version still goes in as written.
    void failedRepertoryConversionKeepsOldTables_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only file") << "read-only";
        QTest::newRow("two symptoms of one oid") << "repeated oid";
    }

    void failedRepertoryConversionKeepsOldTables()
    {
        QFETCH(QString, obstacle);
        const QString path = m_dir->path() + "/zavuzeduvad.db";
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(path);
            QVERIFY(old.open());
            // The loop takes each statement by value, so remove() changes only a copy; with it the
            // table is declared without UNIQUE (oid).
            for (QString statement : s_oldRepertorySchema)
                QVERIFY(
                    QSqlQuery(old).exec(obstacle == "repeated oid" ? statement.remove(", UNIQUE (oid)") : statement));
            QVERIFY(insertLine(old, "1|Kopf|Schmerz|||||Bell (3)|Kent|Repertorium", "{k1}"));
            if (obstacle == "repeated oid") {
                // A second row with '{k2}', so a rebuild keeping UNIQUE (oid) cannot copy both.
                QVERIFY(insertLine(old, "2|Kopf|Stirn|||||Bell (3)|Kent|Repertorium", "{k2}"));
                QVERIFY(insertLine(old, "3|Kopf|Auge|||||Bell (3)|Kent|Repertorium", "{k2}"));
            }
        }
        QSqlDatabase::removeDatabase("old");
        if (obstacle == "read-only")
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        useDataPath(m_dir->path());
        {
            WithoutFileRights asAnyUser;
            QVERIFY(openDatabases());
        }
        QCOMPARE(rpMessageBox::count(), 0);
        QSqlDatabase repertory = QSqlDatabase::database(zavuzeduvadConnectionName);
        // Both old tables still declare STRING.
        QCOMPARE(stringDeclarations(repertory), 2);
        QCOMPARE(rowTexts("{k1}"), QStringList({"Kopf", "Schmerz", "", "", "", "", "Kent", "Repertorium"}));
        QSqlQuery q(repertory);
        // The old tree index is still present.
        QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE name = 'T_Symptoms_tree'") && q.next());
        QCOMPARE(q.value(0).toInt(), 1);

        // Only the writable file takes a version: writing it and reading it back must work on the
        // unconverted table.
        if (obstacle == "repeated oid") {
            QVERIFY(!writeRepertoryVersion("1.0").isValid());
            QString version;
            QVERIFY(readRepertoryVersion(&version));
            QCOMPARE(version, QString("1.0"));
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    void failures_data()
    {
        // setup names what stands in the way of opening; messages is how many message boxes the
        // failure shows.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("messages");
        QTest::newRow("data directory is a file") << "data-is-file" << 1;
        QTest::newRow("user file is not a database") << "user-garbage" << 1;
        QTest::newRow("repertory file cannot be opened") << "repertory-dir" << 2;
        QTest::newRow("repertory file is not a database") << "repertory-garbage" << 1;
    }

    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(int, messages);
        // data-is-file points the data path at a plain file. The other setups put a garbage user
        // file, a folder named like the repertory file or a garbage repertory file into the
        // folder.
        QString data = m_dir->path();
        const QByteArray garbage(4096, 'x');
        if (setup == "data-is-file") {
            data += "/file";
            writeFile(data, "not a directory");
        } else if (setup == "user-garbage") {
            writeFile(data + "/user.db", garbage);
        } else if (setup == "repertory-dir") {
            QVERIFY(QDir(data).mkdir("zavuzeduvad.db"));
        } else if (setup == "repertory-garbage") {
            writeFile(data + "/zavuzeduvad.db", garbage);
        }
        useDataPath(data);
        // Opening must fail in every case.
        QVERIFY(!openDatabases());
        QCOMPARE(rpMessageBox::count(), messages);
        // Every box shown must be critical, carry the program's title, have no parent and offer
        // only Ok.
        for (const rpMessageBox::Shown& box : rpMessageBox::shown()) {
            QCOMPARE(box.icon, QMessageBox::Critical);
            QCOMPARE(box.title, QString("Zavuzeduvad"));
            QVERIFY(!box.hadParent);
            QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        // The first box must contain some text.
        QVERIFY(!rpMessageBox::shown().first().text.isEmpty());
        // A bad user file stops opening before the repertory connection is made; the later
        // failures leave that connection registered.
        if (setup == "user-garbage")
            QVERIFY(!QSqlDatabase::contains(zavuzeduvadConnectionName)); // repertory not touched
        else if (setup != "data-is-file")
            QVERIFY(QSqlDatabase::contains(zavuzeduvadConnectionName)); // nothing undone
    }

    void closeRemovesBothConnections()
    {
        useDataPath(m_dir->path());
        // After a successful opening, closing must remove both connection names.
        QVERIFY(openDatabases());
        closeDatabases();
        QVERIFY(!QSqlDatabase::contains(zavuzeduvadConnectionName));
        QVERIFY(!QSqlDatabase::contains(QSqlDatabase::defaultConnection));
    }
};

ZV_TEST_MAIN_WITH_FILE_HOLDER(tst_databases)
#include "tst_databases.moc"
