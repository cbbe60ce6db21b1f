#pragma once

#include "directories.h"

#include <QString>

class kvU3Killer;
class QSplashScreen;
class QTranslator;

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

// Creates the settings file, where the settings are a file, as the owner's
// alone before anything is written into it; Qt keeps an existing file's mode
// when it rewrites it. An existing file is left as it is.
void prepareSettingsFile();

// The application's identity, set before the application object exists.
void setApplicationIdentity();

// The launcher's two options, recognised only as the whole first argument.
enum class CommandLineOption {
    None,
    Exit,
    Cleanup,
};
CommandLineOption commandLineOption(int argc, const char* const* argv);

// Lives on main's stack for the whole run; the hidden window of the close
// request is disposed of through it exactly once.
struct kvShutdownRecord
{
    kvU3Killer* hiddenWindow = nullptr;
    bool done = false;
};

// Disposes of the record's hidden window the first time it is called;
// deferred when that window is handling a request at the moment.
void shutdownCleanup(kvShutdownRecord* record);

// Loads Qt's German texts from the program directory and installs the
// translator either way; warns when the file cannot be loaded.
bool loadTranslation(QTranslator& translator);

void showSplashMessage(QSplashScreen& splash, const QString& text);

// The event loop under a catch-all: an exception that escapes it is reported
// and the loop is entered again. Not entered at all when the program was
// already asked to close while it was still starting.
int runEventLoop();
