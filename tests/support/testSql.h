#pragma once

#include <QString>
#include <QVariant>

class QWidget;

// Statements on the default connection (the user database of TestDatabases).
namespace testSql
{
// Runs the statement; a failure fails the calling test.
void exec(const QString& statement);
// The first column of the first row as a number, -1 when the query fails.
int count(const QString& statement);
// The first column of the first row, invalid when the query fails.
QVariant single(const QString& statement);
// A trigger that makes every event (INSERT, UPDATE, DELETE) on the table fail
// with "refused by test"; it is called fail_<event>_<table>.
void failOn(const QString& event, const QString& table);
// The last recorded box is the critical box of a failed statement: parent,
// the application name, Ok alone, and a driver text containing fragment.
void verifyDatabaseError(QWidget* parent, const QString& fragment = QStringLiteral("refused by test"));
} // namespace testSql
