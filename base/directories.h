#pragma once

#include <QString>

// The three directories of the program, settled once at start-up from the
// portable drive's environment and read everywhere else through copies.
QString hostExecPath();   // program directory: the translation file
QString deviceExecPath(); // library directory: Qt's SQLite driver plug-in
QString appDataPath();    // data directory: both database files, settings on the drive

// Sets all three; start-up calls it once, after the fallbacks are applied.
void setDirectories(const QString& hostExec, const QString& deviceExec, const QString& appData);
