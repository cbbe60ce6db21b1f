/*
 * SqliteConnection owns one raw sqlite3 handle, which open replaces and the destructor closes.
 * Every operation reports failure by returning false through failed(), which keeps a message for
 * error().
 */
#include "SqliteConnection.h"

#include <sqlite3.h>

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

bool SqliteConnection::open(const QByteArray& name, int flags)
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // SQLite can hand back a handle even when opening fails; that handle holds the message, so
    // failed() reads it before the handle is closed and cleared.
    if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        failed();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void SqliteConnection::setBusyTimeout(int ms)
{
    sqlite3_busy_timeout(m_db, ms);
}

bool SqliteConnection::exec(const char* statement)
{
    // The || failed() form stores SQLite's message and still yields false.
    return sqlite3_exec(m_db, statement, nullptr, nullptr, nullptr) == SQLITE_OK || failed();
}

bool SqliteConnection::value(const char* statement, QString* result)
{
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(m_db, statement, -1, &query, nullptr) != SQLITE_OK)
        return failed();
    const int step = sqlite3_step(query);
    if (step == SQLITE_ROW)
        *result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    // A statement that finishes without a row counts as failure too, and *result is left as it
    // was.
    return step == SQLITE_ROW || failed();
}

bool SqliteConnection::copyPagesFrom(const SqliteConnection& source)
{
    sqlite3_backup* backup = sqlite3_backup_init(m_db, "main", source.m_db, "main");
    if (!backup)
        return failed();
    // Passing -1 copies all pages in one step; finish is always called so the backup object is
    // released even when the step failed.
    const int step = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (step == SQLITE_BUSY || step == SQLITE_LOCKED)
        return failed(QStringLiteral("the file is in use by another connection"));
    if (step != SQLITE_DONE)
        return failed(QString::fromUtf8(sqlite3_errstr(step)));
    return finished == SQLITE_OK || failed();
}

bool SqliteConnection::failed(const QString& text)
{
    m_error = text;
    return false;
}

bool SqliteConnection::failed()
{
    return failed(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"));
}
