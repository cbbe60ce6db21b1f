#include "QtSingleApplication.h"
#include "databases.h"
#include "kvU3Killer.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "startup.h"

#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>
#include <QTranslator>

int main(int argc, char** argv)
{
    setApplicationIdentity();
    kvShutdownRecord shutdownRecord;
    QtSingleApplication app(QCoreApplication::applicationName(), argc, argv);

    switch (commandLineOption(argc, argv)) {
    case CommandLineOption::Exit:
        stopRunningInstance();
        return 0;
    case CommandLineOption::Cleanup:
        return 0;
    case CommandLineOption::None:
        break;
    }

    // A running instance can be busy for seconds (a restore, a conversion)
    // before it answers; it is waited for up to a minute.
    if (app.reachRunningInstance(QStringLiteral("Raise"), 5000, 60000))
        return 0;
    app.initialize();

    const U3Environment environment = readU3Environment();
    shutdownRecord.hiddenWindow = new kvU3Killer(&shutdownRecord);
    settleDirectories(environment);
    applySettingsLocation(environment);

    QTranslator translator;
    loadTranslation(translator);

    QSplashScreen splash(QPixmap(QStringLiteral(":images/splash.png")));
    splash.show();

    showSplashMessage(splash, QStringLiteral("Öffne Datenbank ..."));
    if (!openDatabases()) {
        rpMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                               QStringLiteral("Die Datenbank kann nicht geöffnet werden, die Anwendung wird beendet."),
                               QMessageBox::Ok, QMessageBox::NoButton);
        shutdownCleanup(&shutdownRecord);
        return -1;
    }
    prepareSettingsFile();

    showSplashMessage(splash, QStringLiteral("Öffne Patientenverwaltung ..."));
    QPointer<rpPatientManagement> patientManagement = new rpPatientManagement;
    QObject::connect(&app, &QtSingleApplication::messageReceived, patientManagement,
                     &rpPatientManagement::onSingletonMessage);
    patientManagement->show();
    splash.raise();

    showSplashMessage(splash, QStringLiteral("Öffne Repertorien ..."));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!g_quitting) // a close request may have been handled while events were processed
        patientManagement->openZavuzeduvad();
    splash.finish(patientManagement);

    const int result = runEventLoop();
    // The windows' destructors can still show boxes: a start meanwhile is not
    // to be answered by this instance, but to wait for its end.
    app.stopListening();

    delete patientManagement.data();
    closeDatabases();
    shutdownCleanup(&shutdownRecord);
    return result;
}
