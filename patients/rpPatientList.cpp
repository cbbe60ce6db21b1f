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
    // Reported as no longer current while it still exists, so that it is
    // stored and written before it goes. A patient whose write failed stays,
    // with its edits, in place of its row.
    setCurrentItem(nullptr);
    QList<rpPatient*> unwritten;
    for (int i = 0; i < topLevelItemCount();) {
        auto* patient = dynamic_cast<rpPatient*>(topLevelItem(i));
        if (patient && patient->isDirty()) {
            takeTopLevelItem(i);
            unwritten.append(patient);
        } else {
            ++i;
        }
    }
    clear();
    const auto takeUnwritten = [&](const QVariant& oid) -> rpPatient* {
        for (int i = 0; i < unwritten.size(); ++i)
            if (unwritten[i]->value(QStringLiteral("oid")) == oid)
                return unwritten.takeAt(i);
        return nullptr;
    };
    QSqlQuery query;
    if (query.exec(QStringLiteral("SELECT * FROM T_Patients ORDER BY name"))) {
        while (query.next()) {
            auto* patient = new rpPatient(this, query);
            if (rpPatient* kept = takeUnwritten(patient->value(QStringLiteral("oid")))) {
                delete patient;
                addTopLevelItem(kept);
            }
        }
    } else {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
    }
    // Those without a row: new patients never written.
    addTopLevelItems(QList<QTreeWidgetItem*>(unwritten.cbegin(), unwritten.cend()));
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
