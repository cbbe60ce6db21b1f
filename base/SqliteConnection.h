#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// A connection through SQLite's own interface, for what Qt's driver does not
// offer (the online backup). It is the library Qt's driver uses as well, so
// that the process's connections to one file know each other's locks.
class SqliteConnection
{
public:
    SqliteConnection() = default;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    // Opens the file (a URI with SQLITE_OPEN_URI among the flags); false,
    // with error() telling why, when it cannot be opened.
    bool open(const QByteArray& name, int flags);
    // How long a statement waits for another connection's lock; by default
    // long enough for another connection's transaction of a user's edit to end.
    void setBusyTimeout(int ms = 5000);

    sqlite3* handle() const { return m_db; }
    QString error() const { return m_error; }

    // Runs the statement; false, with error() set, when it fails.
    bool exec(const char* statement);
    // The first column of the statement's first row; false when there is none.
    bool value(const char* statement, QString* result);

    // Writes every page of source's main database into this connection's,
    // in one write transaction of SQLite's: another connection open on this
    // file sees the new data at its next read, and a kill leaves SQLite's
    // journal, which rolls back to the old data.
    bool copyPagesFrom(const SqliteConnection& source);

private:
    bool failed(const QString& text);
    bool failed();

    sqlite3* m_db = nullptr;
    QString m_error;
};
