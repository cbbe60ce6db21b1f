#include "rpPatientManagement.h"

rpPatientManagement* g_patientManagement = nullptr;
bool g_quitting = false;

rpPatientManagement::rpPatientManagement(QWidget* parent)
    : QMainWindow(parent)
{
    g_patientManagement = this;
}

rpPatientManagement::~rpPatientManagement()
{
    g_patientManagement = nullptr;
}

void rpPatientManagement::onSingletonMessage(const QString& message)
{
    Q_UNUSED(message);
}
