/*
 * Creates, reads and overwrites user database files apart from the program's own connections,
 * through one named SQLite connection that each function adds and removes around its work. write
 * builds the current or an older schema and fills T_Patients; patients lists names; contents and
 * writeContents copy raw bytes.
 */
#include "userDatabaseFiles.h"

#include "databases.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace userDatabaseFiles
{
namespace
{
// Only one function may use this name at a time, since each adds the connection and removes it at
// its end.
const QString s_connection = QStringLiteral("test-user-database-file");

const QStringList s_oldSchema = {
    "CREATE TABLE T_Patients (oid STRING, name STRING, forename STRING, birthday DATETIME, street STRING, "
    "zipcode STRING, city STRING, country STRING, tel1 STRING, tel2 STRING, fax STRING, email STRING, "
    "gender STRING, insurance STRING, maindiagnosis STRING, cotherapists, remarks STRING, UNIQUE (oid))",
    "CREATE TABLE T_Consultations (oid STRING, patientoid STRING, date DATETIME, diagnosis STRING, "
    "remarks STRING, druglist STRING, drug STRING, recommendation STRING, anamnesis STRING, UNIQUE (oid))",
    "CREATE TABLE T_Calculations (oid STRING, patientoid STRING, date DATETIME, description STRING, "
    "data BLOB, UNIQUE (oid))",
};
} // namespace

void write(const QString& path, const QStringList& patients, bool oldSchema)
{
    {
        // The inner scope ends db and query before removeDatabase, which needs the connection no
        // longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s_connection);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        for (const QString& statement : oldSchema ? s_oldSchema : userSchemaStatements())
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO T_Patients (oid, name) VALUES (:0, :1)")));
        for (int i = 0; i < patients.size(); ++i) {
            // The i-th name gets the oid {p<i>}; for example, the third gets {p2}.
            query.bindValue(0, QStringLiteral("{p%1}").arg(i));
            query.bindValue(1, patients.at(i));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(s_connection);
}

QStringList patients(const QString& path)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), s_connection);
        db.setDatabaseName(path);
        // Opened read-only, so listing never creates a missing file; a file that fails to open or
        // to query gives an empty list.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT name FROM T_Patients ORDER BY name")))
                while (query.next())
                    names.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(s_connection);
    return names;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContents(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace userDatabaseFiles
