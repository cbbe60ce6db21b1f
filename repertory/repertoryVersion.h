#pragma once

#include <QSqlError>
#include <QString>

// The version of the repertory data: the row "RepertoryVersion" of the
// repertory database's T_Configuration, stored with one blank added on each side.

// The stored version with white space removed at both ends; false when there
// is no row or the query fails.
bool readRepertoryVersion(QString* version);

// Stores " text " (one blank before, one after), as text; in a file whose
// column still has the older numeric affinity, as bytes, which SQLite keeps as
// written. Returns the driver's error; invalid on success.
QSqlError writeRepertoryVersion(const QString& text);
