#include "rpPatientList.h"

#include "UnwrittenRecords.h"
#include "rpPatient.h"

#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>

rpPatientList::rpPatientList(QWidget* parent) : QTreeWidget(parent), m_keeper(UnwrittenRecords::of(this))
{
    loadPatients();
}

void rpPatientList::loadPatients()
{
    // Reported as no longer current while it still exists, so that it is
    // stored and written before it goes.
    setCurrentItem(nullptr);
    m_keeper.keepFrom(this);
    clear();
    QSqlQuery query;
    if (query.exec(QStringLiteral("SELECT * FROM T_Patients ORDER BY name"))) {
        while (query.next())
            m_keeper.replace(new rpPatient(this, query));
    } else {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
    }
    // Those without a row: new patients never written.
    m_keeper.giveBack(
        this, [](const rpPersistentData& record) { return dynamic_cast<const rpPatient*>(&record) != nullptr; });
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
