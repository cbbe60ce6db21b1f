#pragma once

#include <QString>

// The three directories of the program, settled once at start-up from the
// portable drive's environment and read everywhere else through copies.
QString hostExecPath();   // program directory: the translation file
QString deviceExecPath(); // library directory: Qt's SQLite driver plug-in
QString appDataPath();    // data directory: both database files, settings on the drive

// The launcher's variables as start-up reads them: getenv, local 8-bit
// decoding, forward slashes. An unset variable reads as an empty text.
struct U3Environment
{
    QString hostExecPath;
    QString deviceExecPath;
    QString appDataPath;
};

QString readU3Variable(const char* name);
U3Environment readU3Environment();

// Empty values fall back to the program's own directory ("/data" below it for
// the data directory). Called once by start-up; tests call it to set up.
void settleDirectories(const U3Environment& environment);

// Settings become INI files under the drive's data directory when its
// variable is set; otherwise the platform's store is left in place.
void applySettingsLocation(const U3Environment& environment);
