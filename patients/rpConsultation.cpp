/*
 * Binds consultation items to T_Consultations and their patient's oid, either from a query row or
 * as a new record dated today and saved at once, and fills the three columns from the record's
 * values.
 */
#include "rpConsultation.h"

#include "parseDate.h"

rpConsultation::rpConsultation(QTreeWidget* list, QSqlQuery& query, const QString& patientOid)
    : rpPersistentData(list, query)
{
    setTable(QStringLiteral("T_Consultations"));
    setValue(QStringLiteral("patientoid"), patientOid);
    updateDisplay();
}

rpConsultation::rpConsultation(QTreeWidget* list, const QString& patientOid) : rpPersistentData(list)
{
    setTable(QStringLiteral("T_Consultations"));
    setValue(QStringLiteral("patientoid"), patientOid);
    setValue(QStringLiteral("date"), QDate::currentDate());
    save();
    updateDisplay();
}

void rpConsultation::updateDisplay()
{
    const QVariant date = value(QStringLiteral("date"));
    // Without a stored date the column shows noValueText.
    setText(0, date.isValid() ? dateText(date.toDate()) : noValueText());
    setText(1, value(QStringLiteral("diagnosis")).toString());
    setText(2, value(QStringLiteral("drug")).toString());
}
