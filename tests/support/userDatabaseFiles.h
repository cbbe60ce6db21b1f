#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// User database files for tests that copy, check or open whole files.
namespace userDatabaseFiles
{
// A user database with the current tables (or, with oldSchema, the STRING
// declarations of older files) and one patient per name, oids {p0}, {p1}, ...
void write(const QString& path, const QStringList& patients, bool oldSchema = false);
// The patients' names in the file, ordered by name; empty when it cannot be read.
QStringList patients(const QString& path);
QByteArray contents(const QString& path);
void writeContents(const QString& path, const QByteArray& bytes);
} // namespace userDatabaseFiles
