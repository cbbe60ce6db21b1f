#pragma once

#include <QSqlError>
#include <QString>

// The version of the repertory data: the row "RepertoryVersion" of the
// repertory database's T_Configuration, stored with one blank added on each side.

// The stored version with white space removed at both ends; false when there
// is no row or the query fails.
bool readRepertoryVersion(QString* version);

// Stores " text " (one blank before, one after). The column's numeric affinity
// would turn " 1.0 " into the integer 1, so the text goes in as bytes, which
// SQLite keeps as written. Returns the driver's error; invalid on success.
QSqlError writeRepertoryVersion(const QString& text);
