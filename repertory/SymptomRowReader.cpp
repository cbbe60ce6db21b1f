#include "SymptomRowReader.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <iterator>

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
    if (!m_statement)
        return;
    sqlite3_stmt* encoding = nullptr;
    if (sqlite3_prepare_v2(sqlite3_db_handle(m_statement), "PRAGMA encoding", -1, &encoding, nullptr) == SQLITE_OK &&
        sqlite3_step(encoding) == SQLITE_ROW)
        m_utf8 = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(encoding, 0)), "UTF-8") == 0;
    sqlite3_finalize(encoding);
}

bool SymptomRowReader::next()
{
    if (!m_statement) {
        if (m_query.next())
            return true;
        if (m_query.lastError().isValid())
            m_error = m_query.lastError().text();
        return false;
    }
    if (!m_started) {
        m_started = true;
        // The driver has stepped onto the first row while executing; after an
        // empty result it has reset the statement, which then is not busy.
        return sqlite3_stmt_busy(m_statement);
    }
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE) {
        // The error Qt's driver makes of a row it cannot fetch.
        const QString database = QString(static_cast<const QChar*>(sqlite3_errmsg16(sqlite3_db_handle(m_statement))));
        m_error = QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"), database,
                            QSqlError::ConnectionError, QString::number(result))
                      .text();
    }
    return false;
}

QString SymptomRowReader::text(int column) const
{
    if (!m_statement)
        return m_query.value(column).toString();
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_TEXT:
        return textOf(column);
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
        return QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(m_statement, column)),
                                       sqlite3_column_bytes(m_statement, column));
    return driverValue(m_statement, column).toByteArray();
}

QString SymptomRowReader::textOf(int column) const
{
    // A database in UTF-8 (the one Qt's driver creates) gives its texts' own
    // bytes without a conversion. One in UTF-16 is only ever asked for UTF-16,
    // as Qt's driver does: asking for UTF-8 first converts the stored value in
    // place, and the way there and back does not keep an unpaired surrogate.
    const void* stored = m_utf8 ? static_cast<const void*>(sqlite3_column_text(m_statement, column))
                                : sqlite3_column_text16(m_statement, column);
    const int size = m_utf8 ? sqlite3_column_bytes(m_statement, column) : sqlite3_column_bytes16(m_statement, column);
    // A text equal to the column's last one is shared.
    LastText* last = column >= 0 && column < int(std::size(m_last)) ? &m_last[column] : nullptr;
    if (last && last->valid && last->stored.size() == size &&
        std::memcmp(last->stored.constData(), stored, size_t(size)) == 0)
        return last->text;
    // Kept before the conversion below, which may free the bytes.
    if (last) {
        last->stored.resize(size);
        std::memcpy(last->stored.data(), stored, size_t(size));
        last->valid = true;
    }
    const QString text = m_utf8 ? utf8TextOf(column, static_cast<const char*>(stored), size)
                                : QString(static_cast<const QChar*>(stored), size / qsizetype(sizeof(QChar)));
    if (last)
        last->text = text;
    return text;
}

QString SymptomRowReader::utf8TextOf(int column, const char* utf8, int size) const
{
    // ASCII characters alone are widened directly; anything else is converted
    // by SQLite, as its driver does.
    bool ascii = true;
    for (int i = 0; i < size && ascii; ++i)
        ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    if (ascii)
        return QString::fromLatin1(utf8, size);
    return QString(static_cast<const QChar*>(sqlite3_column_text16(m_statement, column)),
                   sqlite3_column_bytes16(m_statement, column) / qsizetype(sizeof(QChar)));
}
