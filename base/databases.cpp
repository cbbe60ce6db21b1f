#include "databases.h"

#include "directories.h"
#include "ownerOnlyFiles.h"
#include "rpMessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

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
// SQLite checks the file's structure; only a sound file is rebuilt, since
// rebuilding a damaged one can leave it unreadable.
bool passesQuickCheck(const QSqlDatabase& db, QString* error)
{
    QSqlQuery check(db);
    QStringList findings;
    if (!check.exec(QStringLiteral("PRAGMA quick_check")))
        findings.append(check.lastError().text());
    while (check.next())
        findings.append(check.value(0).toString());
    if (check.lastError().isValid() && findings.isEmpty())
        findings.append(check.lastError().text());
    if (findings == QStringList(QStringLiteral("ok")))
        return true;
    if (error)
        *error = findings.join(QLatin1Char('\n'));
    return false;
}

// The copy into a TEXT column writes a REAL with 15 significant digits; the
// program has always shown such a value as Qt's text of the double ("inf",
// "0.30000000000000004"), and a repertory's key is made from those texts.
// Each REAL of the old table is written again as that text.
bool keepShownTextOfReals(const QSqlDatabase& db, const QString& name, const QString& old, const Table& table,
                          QSqlError* failure)
{
    for (const Column& column : expectedColumns(table)) {
        if (column.type.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) != 0)
            continue;
        QSqlQuery reals(db);
        reals.setForwardOnly(true);
        if (!reals.exec(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE typeof(%1) = 'real'").arg(column.name, old))) {
            *failure = reals.lastError();
            return false;
        }
        QSqlQuery update(db);
        if (!update.prepare(QStringLiteral("UPDATE %1 SET %2 = :0 WHERE rowid = :1").arg(name, column.name))) {
            *failure = update.lastError();
            return false;
        }
        while (reals.next()) {
            update.bindValue(0, reals.value(1).toString());
            update.bindValue(1, reals.value(0));
            if (!update.exec()) {
                *failure = update.lastError();
                return false;
            }
        }
        if (reals.lastError().isValid()) {
            *failure = reals.lastError();
            return false;
        }
    }
    return true;
}

// Rebuilds each table that still has the older STRING declarations with the
// current ones, keeping every row with its rowid, all tables and then the
// statements that follow (an index in place of one dropped with a table) in
// one transaction. SQLite keeps a number stored under numeric affinity as its
// text, a REAL as the program showed it. A file that fails the quick check is
// left as it is. After the commit the pages of the old tables are given back;
// where that fails (no room for the copy it makes) the file stays converted
// and keeps them free.
template <size_t N>
bool convertTables(const QString& connectionName, const Table (&tables)[N], const QStringList& afterwards,
                   QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    QList<const Table*> pending;
    for (const Table& table : tables)
        if (needsConversion(tableColumns(db, QString::fromLatin1(table.name)), expectedColumns(table)))
            pending.append(&table);
    if (pending.isEmpty())
        return true;
    if (!passesQuickCheck(db, error))
        return false;

    auto fail = [&](const QSqlError& sqlError) {
        if (error)
            *error = sqlError.text();
        db.rollback();
        return false;
    };

    if (!db.transaction())
        return fail(db.lastError());
    for (const Table* table : pending) {
        const QString name = QString::fromLatin1(table->name);
        const QString old = name + QStringLiteral("_old");
        QStringList columnNames;
        for (const Column& column : tableColumns(db, name))
            columnNames.append(column.name);
        const QString columns = columnNames.join(QStringLiteral(", "));
        const QStringList steps = {
            QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(name, old),
            QString::fromLatin1(table->createStatement),
            QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT rowid, %2 FROM %3").arg(name, columns, old),
        };
        for (const QString& step : steps) {
            QSqlQuery query(db);
            if (!query.exec(step))
                return fail(query.lastError());
        }
        QSqlError failure;
        if (!keepShownTextOfReals(db, name, old, *table, &failure))
            return fail(failure);
        QSqlQuery drop(db);
        if (!drop.exec(QStringLiteral("DROP TABLE %1").arg(old)))
            return fail(drop.lastError());
    }
    // These may fail without undoing the conversion: SQLite takes back only
    // the failed statement.
    for (const QString& statement : afterwards)
        QSqlQuery(db).exec(statement);
    if (!db.commit())
        return fail(db.lastError());
    // VACUUM rewrites the file in place, so it keeps its mode and owner.
    QSqlQuery(db).exec(QStringLiteral("VACUUM"));
    return true;
}
} // namespace

bool convertUserTables(const QString& connectionName, QString* error)
{
    return convertTables(connectionName, s_userTables, {}, error);
}

bool convertRepertoryTables(const QString& connectionName, QString* error)
{
    return convertTables(connectionName, s_repertoryTables, {QString::fromLatin1(s_repertoryIndexStatement)}, error);
}

QStringList missingUserColumns(const QSqlDatabase& db)
{
    QStringList missing;
    for (const Table& table : s_userTables) {
        const QString name = QString::fromLatin1(table.name);
        const QList<Column> present = tableColumns(db, name);
        if (present.isEmpty())
            continue;
        for (const Column& expected : expectedColumns(table)) {
            const bool found = std::any_of(present.begin(), present.end(), [&](const Column& column) {
                return column.name.compare(expected.name, Qt::CaseInsensitive) == 0;
            });
            if (!found)
                missing.append(name + QLatin1Char('.') + expected.name);
        }
    }
    return missing;
}

namespace
{
bool isOrdinaryTable(const QSqlDatabase& db, const QString& name, bool* present)
{
    // sqlite_master answers also where the table's own declaration cannot be
    // read: a view of a missing table, a virtual table of an unknown module.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = :0 COLLATE NOCASE AND "
                                 "type IN ('table', 'view')"));
    query.bindValue(0, name);
    *present = query.exec() && query.next();
    if (!*present)
        return false;
    if (query.value(0).toString() != QLatin1String("table") ||
        query.value(1).toString().simplified().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
        return false;
    // SQLite alone knows which tables a virtual table's module keeps as its
    // own; it names them "shadow" here. Builds of SQLite older than this list
    // do not answer, and their tables are taken as they are.
    QSqlQuery kind(db);
    if (kind.exec(QStringLiteral("PRAGMA table_list(%1)").arg(name)) && kind.next())
        return kind.value(2).toString() == QLatin1String("table");
    return true;
}

bool hasUniqueOid(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery indexes(db);
    if (!indexes.exec(QStringLiteral("PRAGMA index_list(%1)").arg(table)))
        return false;
    while (indexes.next()) {
        // A partial index leaves the rows outside it free to share an oid.
        if (indexes.value(2).toInt() != 1 || indexes.value(4).toInt() != 0)
            continue;
        QSqlQuery keys(db);
        QStringList columns;
        if (keys.exec(QStringLiteral("PRAGMA index_info(\"%1\")")
                          .arg(indexes.value(1).toString().replace(QLatin1Char('"'), QLatin1String("\"\"")))))
            while (keys.next())
                columns.append(keys.value(2).toString().toLower());
        if (columns == QStringList(QStringLiteral("oid")))
            return true;
    }
    return false;
}
} // namespace

QStringList unusableUserTables(const QSqlDatabase& db)
{
    QStringList unusable;
    for (const Table& table : s_userTables) {
        const QString name = QString::fromLatin1(table.name);
        bool present = false;
        const bool ordinary = isOrdinaryTable(db, name, &present);
        if (present && (!ordinary || !hasUniqueOid(db, name)))
            unusable.append(name);
    }
    return unusable;
}

bool completeUserSchema(const QString& connectionName)
{
    if (!execStatements(QSqlDatabase::database(connectionName), userSchemaStatements()))
        return false;
    // A file that cannot be converted (read-only, say) is used with its old
    // tables; the conversion has been rolled back and is tried at the next opening.
    convertUserTables(connectionName, nullptr);
    return true;
}

bool openDatabases()
{
    const QString userPath = appDataPath() + QStringLiteral("/user.db");
    makeDataDirectory(userPath);
    prepareDatabaseFile(userPath);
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
    if (!completeUserSchema(QLatin1String(QSqlDatabase::defaultConnection)))
        return false;

    const QString repertoryPath = appDataPath() + QStringLiteral("/zavuzeduvad.db");
    makeDataDirectory(repertoryPath);
    prepareDatabaseFile(repertoryPath);
    QCoreApplication::addLibraryPath(deviceExecPath());

    QSqlDatabase repertoryDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), zavuzeduvadConnectionName);
    repertoryDb.setDatabaseName(repertoryPath);
    if (!repertoryDb.open())
        showError(repertoryDb.lastError().text()); // the first statement below fails and ends the run
    if (!execStatements(repertoryDb, repertorySchemaStatements()))
        return false;
    // As with the user tables: a file that cannot be converted now is read
    // with its old tables, and converted at a later opening.
    convertRepertoryTables(zavuzeduvadConnectionName, nullptr);
    createRepertoryIndex(repertoryDb);
    return true;
}

void closeDatabases()
{
    QSqlDatabase::removeDatabase(zavuzeduvadConnectionName);
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}
