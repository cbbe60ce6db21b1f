#pragma once

#include "UnwrittenRecords.h"

#include <QString>
#include <QTreeWidget>

// The consultations of one patient, by date, followed by the ones added since.
// A consultation whose write failed outlives the emptying of the list: it is
// kept, with its edits, until it is written or its patient is listed again.
class rpConsultationList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit rpConsultationList(QWidget* parent = nullptr);
    ~rpConsultationList() override;

    // Writes the kept consultations, each failure shown to the user with the
    // list as parent; stops at the first failure unless all are to be tried.
    // Returns whether all were written.
    bool writeUnwritten(bool tryAll = false);
    // Gives up the kept consultations of that patient, or all for a null oid:
    // their patient or their database has gone.
    void forgetUnwritten(const QString& patientOid);

public Q_SLOTS:
    // Lists that patient's consultations and makes the most recent current;
    // an empty oid leaves the list empty. The current one is let go first,
    // while it still exists; those not yet written are kept, and shown again
    // in place of their rows when their patient is listed.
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
    UnwrittenRecords m_unwritten;
};
