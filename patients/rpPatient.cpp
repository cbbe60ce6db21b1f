#include "rpPatient.h"

#include "parseDate.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

rpPatient::rpPatient(QTreeWidget* list, QSqlQuery& query) : rpPersistentData(list, query)
{
    setTable(QStringLiteral("T_Patients"));
    updateDisplay();
}

rpPatient::rpPatient(QTreeWidget* list) : rpPersistentData(list)
{
    setTable(QStringLiteral("T_Patients"));
    setValue(QStringLiteral("name"), QStringLiteral("neuer Patient"));
    save();
    updateDisplay();
}

void rpPatient::updateDisplay()
{
    QString name = noValueText();
    const QVariant surname = value(QStringLiteral("name"));
    if (surname.isValid())
        name = surname.toString();
    const QVariant forename = value(QStringLiteral("forename"));
    // An emptied forename field leaves an empty text until the record is next
    // stored; it must not leave a dangling comma behind the name.
    if (!forename.toString().isEmpty())
        name += QStringLiteral(", ") + forename.toString();
    setText(0, name);

    const QVariant birthday = value(QStringLiteral("birthday"));
    setText(1, dateText(birthday.toDate()));
}

bool rpPatient::remove()
{
    const QString oid = value(QStringLiteral("oid")).toString();
    QSqlDatabase db = QSqlDatabase::database();

    // The three deletes stand or fall together: a patient's consultations and
    // calculations must never outlive the patient row that makes them reachable.
    if (!db.transaction()) {
        showDatabaseError(db.lastError().text());
        return false;
    }
    const QString statements[] = {
        QStringLiteral("DELETE FROM T_Patients WHERE oid=:0"),
        QStringLiteral("DELETE FROM T_Consultations WHERE patientoid=:0"),
        QStringLiteral("DELETE FROM T_Calculations WHERE patientoid=:0"),
    };
    QSqlQuery query(db);
    for (const QString& statement : statements) {
        bool ok = query.prepare(statement);
        if (ok) {
            query.bindValue(0, oid);
            ok = query.exec();
        }
        if (!ok) {
            const QString text = query.lastError().text();
            query.finish();
            db.rollback();
            showDatabaseError(text);
            return false;
        }
    }
    query.finish();
    if (!db.commit()) {
        const QString text = db.lastError().text();
        db.rollback();
        showDatabaseError(text);
        return false;
    }
    return true;
}
