#pragma once

#include <QString>
#include <QTreeWidget>

class UnwrittenRecords;

// The consultations of one patient, by date, followed by the ones added since.
class rpConsultationList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit rpConsultationList(QWidget* parent = nullptr);
    ~rpConsultationList() override;

public Q_SLOTS:
    // Lists that patient's consultations and makes the most recent current;
    // an empty oid leaves the list empty. The current one is let go first,
    // while it still exists.
    void setPatientOid(const QString& oid);
    QString patientOid();
    // Adds a consultation dated today (written at once) at the end and makes
    // it current; does nothing while no patient is chosen.
    void addConsultation();
    // Asks, then deletes the selected consultations from the database and the list.
    void removeConsultations();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_patientOid;
    // Where the consultations not yet written go when the list is emptied,
    // to come back in place of their rows when their patient is listed
    // again: the patient window's keeper inside it, the list's own standing
    // alone.
    UnwrittenRecords& m_keeper;
};
