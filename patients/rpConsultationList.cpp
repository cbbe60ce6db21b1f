/*
 * Fills the consultation list for one patient, adds and deletes consultations, and works with an
 * UnwrittenRecords keeper. Before the list is emptied, the records not yet written are handed to
 * the keeper. On reload, each consultation made from a row is swapped for its kept version, and
 * then the kept ones of that patient without a row are appended.
 */
#include "rpConsultationList.h"

#include "UnwrittenRecords.h"
#include "rpConsultation.h"
#include "rpMessageBox.h"

#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>

rpConsultationList::rpConsultationList(QWidget* parent) : QTreeWidget(parent), m_keeper(UnwrittenRecords::of(this)) {}

rpConsultationList::~rpConsultationList() = default;

void rpConsultationList::setPatientOid(const QString& oid)
{
    // Reported as no longer current while it still exists, so that it is
    // stored and written before it could go.
    setCurrentItem(nullptr);
    // Must come before clear(), which deletes the items.
    m_keeper.keepFrom(this);
    clear();
    m_patientOid = oid;
    if (m_patientOid.isEmpty())
        return;

    QSqlQuery query;
    bool ok = query.prepare(QStringLiteral("SELECT * FROM T_Consultations WHERE patientoid=:0 ORDER BY date"));
    if (ok) {
        query.bindValue(0, m_patientOid);
        ok = query.exec();
    }
    if (!ok) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
        return;
    }
    rpPersistentData* last = nullptr;
    while (query.next())
        last = m_keeper.replace(new rpConsultation(this, query, m_patientOid));
    // Kept ones without a row: new consultations never written.
    if (rpPersistentData* kept = m_keeper.giveBack(this, [&](const rpPersistentData& record) {
            return dynamic_cast<const rpConsultation*>(&record) &&
                   record.value(QStringLiteral("patientoid")).toString() == m_patientOid;
        }))
        last = kept;
    if (last)
        setCurrentItem(last);
}

QString rpConsultationList::patientOid()
{
    return m_patientOid;
}

void rpConsultationList::addConsultation()
{
    if (m_patientOid.isEmpty())
        return;
    rpConsultation* consultation = new rpConsultation(this, m_patientOid);
    // ClearAndSelect leaves the new consultation the only selected item.
    setCurrentItem(consultation, 0, QItemSelectionModel::ClearAndSelect);
}

void rpConsultationList::removeConsultations()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return;
    if (rpMessageBox::warning(this, QStringLiteral("Konsultation löschen"),
                              QStringLiteral("Die ausgewählte Konsulation wird unwiderruflich gelöscht!\n\n"
                                             "Sind Sie sicher?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;

    QSqlQuery query;
    if (!query.prepare(QStringLiteral("DELETE FROM T_Consultations WHERE oid=:0"))) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
        return;
    }
    for (QTreeWidgetItem* item : selected) {
        auto* consultation = dynamic_cast<rpConsultation*>(item);
        // An item that is no rpConsultation binds a null value, which matches no row; the item is
        // still deleted.
        query.bindValue(0, consultation ? consultation->value(QStringLiteral("oid")) : QVariant());
        // A failure stops here, so earlier items are already gone from database and list.
        if (!query.exec()) {
            rpPersistentData::showDatabaseError(this, query.lastError().text());
            return;
        }
        delete item;
    }
}

void rpConsultationList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        // Accepted, so the press does not travel on to the parent widget.
        event->accept();
        removeConsultations();
        return;
    }
    QTreeView::keyPressEvent(event);
}
