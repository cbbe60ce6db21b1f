#include "pageCopy.h"

#include "SqliteConnection.h"
#include "fileNames.h"

#include <sqlite3.h>

bool writePageCopy(const QString& databaseFile, const QString& copy)
{
    // For writing: a hot journal is rolled back before anything is read.
    SqliteConnection source;
    SqliteConnection into;
    if (!source.open(encoded(databaseFile), SQLITE_OPEN_READWRITE) || !into.open(encoded(copy), SQLITE_OPEN_READWRITE))
        return false;
    source.setBusyTimeout();
    // The pages of a file in WAL mode say so.
    return into.copyPagesFrom(source) && into.exec("PRAGMA journal_mode = DELETE");
}
