#pragma once

#include "rpPersistentData.h"

// A row of T_Consultations, shown in the consultation list as date, diagnosis
// and prescription.
class rpConsultation : public rpPersistentData
{
public:
    rpConsultation(QTreeWidget* list, QSqlQuery& query, const QString& patientOid);
    // A new consultation of that patient dated today, written at once.
    rpConsultation(QTreeWidget* list, const QString& patientOid);

    void updateDisplay() override;
};
