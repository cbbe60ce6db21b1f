#pragma once

#include <QMainWindow>

// The patient window, the program's main window. Its form, lists and record
// handling are added as the patient management grows; for now it opens the
// repertory window, answers a second start and asks before the program ends.
class rpPatientManagement : public QMainWindow
{
    Q_OBJECT

public:
    explicit rpPatientManagement(QWidget* parent = nullptr);
    ~rpPatientManagement() override;

public Q_SLOTS:
    void openZavuzeduvad();
    void onSingletonMessage(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Set while the patient window exists.
extern rpPatientManagement* g_patientManagement;
// Set when the program is being closed from outside: the patient window then closes without asking.
extern bool g_quitting;
