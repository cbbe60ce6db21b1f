#pragma once

#include "rpPersistentData.h"

// A row of T_Patients, shown in the patient list as name and date of birth.
class rpPatient : public rpPersistentData
{
public:
    rpPatient(QTreeWidget* list, QSqlQuery& query);
    // A new patient named "neuer Patient", written at once.
    explicit rpPatient(QTreeWidget* list);

    void updateDisplay() override;

    // Deletes the patient's row, consultations and saved calculations, all or
    // none; a failure is shown to the user. The item itself stays. Returns
    // whether the rows are gone.
    bool remove();
};
