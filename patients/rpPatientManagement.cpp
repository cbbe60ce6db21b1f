#include "rpPatientManagement.h"

#include "rpMessageBox.h"
#include "rpZavuzeduvad.h"

#include <QCloseEvent>

rpPatientManagement* g_patientManagement = nullptr;
bool g_quitting = false;

rpPatientManagement::rpPatientManagement(QWidget* parent)
    : QMainWindow(parent)
{
    g_patientManagement = this;
    resize(1024, 768);
}

rpPatientManagement::~rpPatientManagement()
{
    g_patientManagement = nullptr;
}

void rpPatientManagement::openZavuzeduvad()
{
    if (g_zavuzeduvad) {
        g_zavuzeduvad->showNormal();
        g_zavuzeduvad->raise();
    } else {
        auto window = new rpZavuzeduvad; // shows itself
        window->setPatientLabel(QString(), false);
    }
    g_zavuzeduvad->activateWindow();
}

void rpPatientManagement::onSingletonMessage(const QString& message)
{
    if (message != QLatin1String("Raise"))
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
}

void rpPatientManagement::closeEvent(QCloseEvent* event)
{
    if (g_quitting) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer =
        rpMessageBox::warning(this, QStringLiteral("Beenden"), QStringLiteral("Möchten Sie die Anwendung wirklich beenden?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    delete g_zavuzeduvad;
    event->accept();
}
