#include "rpPatientList.h"

#include "rpPatient.h"

#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>

rpPatientList::rpPatientList(QWidget* parent) : QTreeWidget(parent)
{
    loadPatients();
}

void rpPatientList::loadPatients()
{
    clear();
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT * FROM T_Patients ORDER BY name"))) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
        return;
    }
    while (query.next())
        new rpPatient(this, query);
}

void rpPatientList::addPatient()
{
    rpPatient* patient = new rpPatient(this);
    setCurrentItem(patient, 0, QItemSelectionModel::ClearAndSelect);
}

void rpPatientList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        Q_EMIT deletePressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}
