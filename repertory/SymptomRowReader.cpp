#include "SymptomRowReader.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>

namespace
{
// What Qt's SQLite driver makes of a value that is neither text nor a blob,
// so that the conversions below stay exactly the driver's.
QVariant driverValue(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant(QString(static_cast<const QChar*>(sqlite3_column_text16(statement, column)),
                                sqlite3_column_bytes16(statement, column) / qsizetype(sizeof(QChar))));
    }
}
} // namespace

SymptomRowReader::SymptomRowReader(QSqlQuery& query) : m_query(query)
{
    const QSqlResult* result = query.result();
    const QSqlDriver* driver = query.driver();
    if (!result || !driver || driver->dbmsType() != QSqlDriver::SQLite || !query.isActive() || !query.isSelect())
        return;
    const QVariant handle = result->handle();
    if (handle.isValid() && std::strcmp(handle.typeName(), "sqlite3_stmt*") == 0)
        m_statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
}

bool SymptomRowReader::next()
{
    if (!m_statement)
        return m_query.next();
    if (!m_started) {
        m_started = true;
        // The driver has stepped onto the first row while executing; after an
        // empty result it has reset the statement, which then is not busy.
        return sqlite3_stmt_busy(m_statement);
    }
    return sqlite3_step(m_statement) == SQLITE_ROW;
}

QString SymptomRowReader::text(int column) const
{
    if (!m_statement)
        return m_query.value(column).toString();
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_TEXT:
        return QString(static_cast<const QChar*>(sqlite3_column_text16(m_statement, column)),
                       sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
    case SQLITE_INTEGER: // the symptom number, and levels that read as whole numbers
        return QString::number(qlonglong(sqlite3_column_int64(m_statement, column)));
    case SQLITE_NULL:
        return QString();
    default:
        return driverValue(m_statement, column).toString();
    }
}

QByteArray SymptomRowReader::bytes(int column) const
{
    if (!m_statement)
        return m_query.value(column).toByteArray();
    if (sqlite3_column_type(m_statement, column) == SQLITE_BLOB)
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                          sqlite3_column_bytes(m_statement, column));
    return driverValue(m_statement, column).toByteArray();
}
