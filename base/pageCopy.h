#pragma once

#include <QString>

// Writes into copy, an empty file, SQLite's online backup of the database
// file: every page of its last commit, a WAL's transactions included, waiting
// a few seconds for another connection's transaction. The copy is a file of
// its own in rollback-journal mode, so a reader opens it without making a WAL
// beside it. False when the file cannot be read or stays in use.
bool writePageCopy(const QString& databaseFile, const QString& copy);
