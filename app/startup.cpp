/*
 * Startup helpers run in a fixed order around the application object. They read the launcher's
 * variables into a U3Environment, settle the program, device and data directories from them, and
 * move settings into INI files when a data path is given. They then create the settings file
 * owner-only and load the translation before the window exists. A close request that arrives
 * during start-up is handled through kvShutdownRecord and g_quitting, so the event loop is skipped
 * or its hidden window disposed of once.
 */
#include "startup.h"

#include "directories.h"
#include "kvU3Killer.h"
#include "ownerOnlyFiles.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSplashScreen>
#include <QTranslator>

#include <cstdlib>

QString readU3Variable(const char* name)
{
    // The launcher writes Windows paths; backslashes become forward slashes
    // here too, where they are not the native separator.
    return QDir::fromNativeSeparators(QString::fromLocal8Bit(std::getenv(name)))
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

U3Environment readU3Environment()
{
    U3Environment environment;
    environment.hostExecPath = readU3Variable("U3_HOST_EXEC_PATH");
    environment.deviceExecPath = readU3Variable("U3_DEVICE_EXEC_PATH");
    environment.appDataPath = readU3Variable("U3_APP_DATA_PATH");
    return environment;
}

void settleDirectories(const U3Environment& environment)
{
    const QString programDir = QCoreApplication::applicationDirPath();
    // Each empty variable falls back separately: with only the data path set, host and device
    // paths both become the program directory; with none set and the program in /opt/z/bin, data
    // goes to /opt/z/bin/data.
    setDirectories(environment.hostExecPath.length() ? environment.hostExecPath : programDir,
                   environment.deviceExecPath.length() ? environment.deviceExecPath : programDir,
                   environment.appDataPath.length() ? environment.appDataPath : programDir + "/data");
}

void applySettingsLocation(const U3Environment& environment)
{
    // Leaves QSettings' format and path untouched, so the platform default applies.
    if (!environment.appDataPath.length())
        return;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, environment.appDataPath);
}

void prepareSettingsFile()
{
    // A default QSettings takes its file name from the identity and location already set, so those
    // calls must precede this one to name the right file.
    const QSettings settings;
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // The native store there is the registry or the preferences system, no file of ours.
    if (settings.format() != QSettings::IniFormat)
        return;
#endif
    const QString path = settings.fileName();
    if (QFileInfo::exists(path))
        return;
    // The folder is restricted before the file appears in it, and the file is created empty so its
    // mode is in place before QSettings writes.
    makeOwnerOnlyPath(QFileInfo(path).absolutePath());
    createOwnerOnlyFile(path);
}

void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brelvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brelvane.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavuzeduvad"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.7"));
}

CommandLineOption commandLineOption(int argc, const char* const* argv)
{
    // A null argv[1] is treated like no argument at all.
    if (argc < 2 || !argv[1])
        return CommandLineOption::None;
    if (qstrcmp(argv[1], "-exit") == 0)
        return CommandLineOption::Exit;
    if (qstrcmp(argv[1], "-cleanup") == 0)
        return CommandLineOption::Cleanup;
    return CommandLineOption::None;
}

void shutdownCleanup(kvShutdownRecord* record)
{
    if (!record || record->done)
        return;
    // Marking the record done and taking the pointer out first makes any later call, including a
    // nested one during deletion, return at once.
    record->done = true;
    kvU3Killer* window = record->hiddenWindow;
    record->hiddenWindow = nullptr;
    if (!window)
        return;
    // A window still inside its own request handler is deleted later by the event loop, not under
    // that running handler.
    if (window->isHandlingRequest())
        window->deleteLater();
    else
        delete window;
}

bool loadTranslation(QTranslator& translator)
{
    // hostExecPath() is what settleDirectories set, so the directories must be settled before this
    // runs.
    const bool loaded = translator.load(hostExecPath() + QStringLiteral("/qt_de.qm"));
    if (!loaded)
        rpMessageBox::warning(nullptr, QCoreApplication::applicationName(),
                              QStringLiteral("Das Wörterbuch wurde nicht gefunden."), QMessageBox::Ok,
                              QMessageBox::NoButton);
    QCoreApplication::installTranslator(&translator);
    return loaded;
}

void showSplashMessage(QSplashScreen& splash, const QString& text)
{
    splash.showMessage(text, Qt::AlignLeft, QColor(Qt::white));
}

int runEventLoop()
{
    // A close request served by a dialog during start-up has already quit,
    // before this loop existed to be quit.
    if (g_quitting)
        return 0;
    // Only a normal return from exec ends the loop; after each reported exception the loop is
    // entered again with the same application state.
    for (;;) {
        try {
            return QApplication::exec();
        } catch (...) {
            rpMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                                   QStringLiteral("Es ist ein unbekannter Fehler aufgetreten."), QMessageBox::Ok,
                                   QMessageBox::NoButton);
        }
    }
}
