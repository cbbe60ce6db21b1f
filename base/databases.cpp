#include "databases.h"

#include "SqliteConnection.h"
#include "directories.h"
#include "fileNames.h"
#include "hiddenCopies.h"
#include "ownerOnlyFiles.h"
#include "rowCopy.h"
#include "rpMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

namespace
{
struct Table
{
    const char* name;
    const char* createStatement;
};

// Column names and order as the files have always had them; only the declared
// type of the text columns changed from STRING to TEXT.
const Table s_userTables[] = {
    {"T_Patients", "CREATE TABLE IF NOT EXISTS T_Patients (oid TEXT, name TEXT, forename TEXT, birthday DATETIME, "
                   "street TEXT, zipcode TEXT, city TEXT, country TEXT, tel1 TEXT, tel2 TEXT, fax TEXT, email TEXT, "
                   "gender TEXT, insurance TEXT, maindiagnosis TEXT, cotherapists, remarks TEXT, UNIQUE (oid))"},
    {"T_Consultations",
     "CREATE TABLE IF NOT EXISTS T_Consultations (oid TEXT, patientoid TEXT, date DATETIME, diagnosis TEXT, "
     "remarks TEXT, druglist TEXT, drug TEXT, recommendation TEXT, anamnesis TEXT, UNIQUE (oid))"},
    {"T_Calculations",
     "CREATE TABLE IF NOT EXISTS T_Calculations (oid TEXT, patientoid TEXT, date DATETIME, description TEXT, "
     "data BLOB, UNIQUE (oid))"},
};

// Texts of an import file, and the version, stay as given: a title "1.0" read
// back as "1" would no longer give the key its remedy lists were enciphered with.
const Table s_repertoryTables[] = {
    {"T_Symptoms",
     "CREATE TABLE IF NOT EXISTS T_Symptoms (oid TEXT, number INTEGER, chapter TEXT, category TEXT, "
     "subCategory1 TEXT, subCategory2 TEXT, subCategory3 TEXT, subCategory4 TEXT, author TEXT, zavuzeduvad TEXT, "
     "drugs BLOB, UNIQUE (oid))"},
    {"T_Configuration", "CREATE TABLE IF NOT EXISTS T_Configuration (key TEXT, data TEXT, UNIQUE (key))"},
};

const char s_repertoryIndexStatement[] =
    "CREATE INDEX IF NOT EXISTS T_Symptoms_tree ON T_Symptoms (author, zavuzeduvad, chapter, category, "
    "subCategory1, subCategory2, subCategory3, subCategory4)";

void showError(const QString& text)
{
    rpMessageBox::critical(nullptr, QCoreApplication::applicationName(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void makeDataDirectory(const QString& filePath)
{
    if (QFileInfo::exists(filePath) || QFileInfo::exists(appDataPath()))
        return;
    makeOwnerOnlyPath(filePath.left(filePath.lastIndexOf('/'))); // a failure shows when the file is opened
}

// A new database file is made the owner's alone before SQLite writes into it;
// SQLite gives its journal the database file's mode.
void prepareDatabaseFile(const QString& filePath)
{
    if (!QFileInfo::exists(filePath))
        createOwnerOnlyFile(filePath); // SQLite takes an empty file for a new database
}

// A write killed before SQLite had made its journal's header final (the first
// bytes are zeros until the journal is synced) leaves a journal that is not
// hot: SQLite neither rolls it back nor removes it, and it would stay beside
// the file for good. A write transaction that changes a page and is rolled
// back makes SQLite take the journal over and remove it; a hot one is rolled
// back on the way. While another connection writes, the journal is that
// one's: the transaction cannot begin then, and the journal stays. It is never
// removed by name.
void settleJournal(const QString& filePath)
{
    // Where the file is a link, SQLite keeps the journal beside the file it names.
    const QString named = QFileInfo(filePath).canonicalFilePath();
    if (!QFileInfo::exists((named.isEmpty() ? filePath : named) + QStringLiteral("-journal")))
        return;
    SqliteConnection connection;
    QString version;
    if (!connection.open(encoded(filePath), SQLITE_OPEN_READWRITE) || !connection.exec("BEGIN IMMEDIATE"))
        return;
    if (connection.value("PRAGMA user_version", &version))
        connection.exec(QStringLiteral("PRAGMA user_version = %1").arg(version.toLongLong()).toLatin1().constData());
    connection.exec("ROLLBACK");
}

// Runs the statements in order; the first failure is shown and ends the run.
bool execStatements(const QSqlDatabase& db, const QStringList& statements)
{
    for (const QString& statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            showError(query.lastError().text());
            return false;
        }
    }
    return true;
}

struct Column
{
    QString name;
    QString type;
};

QList<Column> tableColumns(const QSqlDatabase& db, const QString& table)
{
    QList<Column> columns;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return columns;
    while (query.next())
        columns.append({query.value(1).toString(), query.value(2).toString()});
    return columns;
}

// The columns the current statement declares, read back from a scratch table
// in memory so that the statement stays the one place that defines them.
QList<Column> expectedColumns(const Table& table)
{
    const QString connection = QStringLiteral("zavuzeduvad-schema-probe");
    QList<Column> columns;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        probe.setDatabaseName(QStringLiteral(":memory:"));
        if (probe.open()) {
            QSqlQuery query(probe);
            if (query.exec(QString::fromLatin1(table.createStatement)))
                columns = tableColumns(probe, QString::fromLatin1(table.name));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return columns;
}

bool needsConversion(const QList<Column>& present, const QList<Column>& expected)
{
    if (present.size() != expected.size())
        return false;
    bool stringDeclared = false;
    for (int i = 0; i < present.size(); ++i) {
        if (present[i].name.compare(expected[i].name, Qt::CaseInsensitive) != 0)
            return false;
        if (present[i].type.compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0)
            stringDeclared = true;
    }
    return stringDeclared;
}
} // namespace

QStringList userSchemaStatements()
{
    QStringList statements;
    for (const Table& table : s_userTables)
        statements.append(QString::fromLatin1(table.createStatement));
    return statements;
}

QStringList repertorySchemaStatements()
{
    QStringList statements;
    for (const Table& table : s_repertoryTables)
        statements.append(QString::fromLatin1(table.createStatement));
    return statements;
}

bool createRepertoryIndex(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    return query.exec(QString::fromLatin1(s_repertoryIndexStatement));
}

namespace
{
template <size_t N> RowCopySchema rowCopySchema(const Table (&tables)[N], const QStringList& afterwards, bool ownerOnly)
{
    RowCopySchema schema;
    for (const Table& table : tables)
        schema.tables.append({QString::fromLatin1(table.name), QString::fromLatin1(table.createStatement), false});
    schema.afterwards = afterwards;
    schema.ownerOnly = ownerOnly;
    return schema;
}

enum class Conversion { NotNeeded, Done, Refused };

// Older files declared the text columns STRING (numeric affinity). Such a
// file is rebuilt once from its rows and written over through SQLite (see
// writeRowsInto), with the connection closed around it; a file that fails the
// check, or cannot be rebuilt now, is used as it is and converted at a later
// start. Returns false after a failure to open the file again has
// been shown.
template <size_t N>
bool convertOldFile(QSqlDatabase& db, const Table (&tables)[N], const RowCopySchema& schema, Conversion* result)
{
    const bool needed = std::any_of(std::begin(tables), std::end(tables), [&db](const Table& table) {
        return needsConversion(tableColumns(db, QString::fromLatin1(table.name)), expectedColumns(table));
    });
    *result = Conversion::NotNeeded;
    if (!needed)
        return true;
    const QString path = db.databaseName();
    db.close();
    *result = writeRowsInto(path, RowSource::Own, path, schema) ? Conversion::Done : Conversion::Refused;
    if (!db.open()) {
        showError(db.lastError().text());
        return false;
    }
    return true;
}
} // namespace

RowCopySchema userRowCopySchema(PatientsTable patients)
{
    RowCopySchema schema = rowCopySchema(s_userTables, {}, true);
    schema.tables.first().required = patients == PatientsTable::Required;
    return schema;
}

bool openDatabases()
{
    const QString userPath = appDataPath() + QStringLiteral("/user.db");
    makeDataDirectory(userPath);
    const QString repertoryPath = appDataPath() + QStringLiteral("/zavuzeduvad.db");
    removeLeftoverCopies({userPath, repertoryPath});
    prepareDatabaseFile(userPath);
    settleJournal(userPath);
    // Older installations left the patient records readable for every local
    // account. Where the file system keeps no modes this fails, and that is fine.
    restrictToOwner(userPath);
    QCoreApplication::addLibraryPath(deviceExecPath());

    QSqlDatabase userDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    userDb.setDatabaseName(userPath);
    if (!userDb.open()) {
        showError(userDb.lastError().text());
        return false;
    }
    // Unlike a restored backup, an older file without patients is converted
    // all the same: it gets the table, as a new file does.
    Conversion userConversion = Conversion::NotNeeded;
    if (!convertOldFile(userDb, s_userTables, userRowCopySchema(PatientsTable::MadeWhenMissing), &userConversion))
        return false;
    // A file that could not be converted is used as it is, and nothing here
    // writes into it: a damaged one could only get worse. Its tables are
    // converted at a later start, once it passes.
    if (userConversion != Conversion::Refused && !execStatements(userDb, userSchemaStatements()))
        return false;

    makeDataDirectory(repertoryPath);
    prepareDatabaseFile(repertoryPath);
    settleJournal(repertoryPath);
    QCoreApplication::addLibraryPath(deviceExecPath());

    QSqlDatabase repertoryDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), zavuzeduvadConnectionName);
    repertoryDb.setDatabaseName(repertoryPath);
    if (!repertoryDb.open())
        showError(repertoryDb.lastError().text()); // the first statement below fails and ends the run
    // The repertory file keeps the mode it had.
    const RowCopySchema repertorySchema =
        rowCopySchema(s_repertoryTables, {QString::fromLatin1(s_repertoryIndexStatement)}, false);
    Conversion repertoryConversion = Conversion::NotNeeded;
    if (repertoryDb.isOpen() && !convertOldFile(repertoryDb, s_repertoryTables, repertorySchema, &repertoryConversion))
        return false;
    if (repertoryConversion == Conversion::Refused)
        return true;
    if (!execStatements(repertoryDb, repertorySchemaStatements()))
        return false;
    createRepertoryIndex(repertoryDb);
    return true;
}

void closeDatabases()
{
    QSqlDatabase::removeDatabase(zavuzeduvadConnectionName);
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}
