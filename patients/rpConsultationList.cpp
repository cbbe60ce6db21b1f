#include "rpConsultationList.h"

#include "rpConsultation.h"
#include "rpMessageBox.h"

#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>

rpConsultationList::rpConsultationList(QWidget* parent) : QTreeWidget(parent) {}

rpConsultationList::~rpConsultationList() = default;

void rpConsultationList::setPatientOid(const QString& oid)
{
    // Reported as no longer current while it still exists, so that it is
    // stored and written before it could go.
    setCurrentItem(nullptr);
    keepUnwritten();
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
    rpConsultation* last = nullptr;
    while (query.next()) {
        last = new rpConsultation(this, query, m_patientOid);
        // The row is older than the kept record's edits.
        if (rpConsultation* kept = takeUnwritten(last->value(QStringLiteral("oid")).toString())) {
            delete last;
            addTopLevelItem(kept);
            last = kept;
        }
    }
    // Kept ones without a row: new consultations never written.
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        if ((*it)->value(QStringLiteral("patientoid")).toString() == m_patientOid) {
            last = it->release();
            addTopLevelItem(last);
            it = m_unwritten.erase(it);
        } else {
            ++it;
        }
    }
    if (last)
        setCurrentItem(last);
}

void rpConsultationList::keepUnwritten()
{
    for (int i = 0; i < topLevelItemCount();) {
        auto* consultation = dynamic_cast<rpConsultation*>(topLevelItem(i));
        if (consultation && consultation->isDirty()) {
            takeTopLevelItem(i);
            m_unwritten.emplace_back(consultation);
        } else {
            ++i;
        }
    }
}

rpConsultation* rpConsultationList::takeUnwritten(const QString& oid)
{
    for (auto it = m_unwritten.begin(); it != m_unwritten.end(); ++it) {
        if ((*it)->value(QStringLiteral("oid")).toString() == oid) {
            rpConsultation* kept = it->release();
            m_unwritten.erase(it);
            return kept;
        }
    }
    return nullptr;
}

bool rpConsultationList::writeUnwritten(bool tryAll)
{
    bool all = true;
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        if ((*it)->save(this)) {
            it = m_unwritten.erase(it);
            continue;
        }
        all = false;
        if (!tryAll)
            break;
        ++it;
    }
    return all;
}

void rpConsultationList::forgetUnwritten(const QString& patientOid)
{
    for (auto it = m_unwritten.begin(); it != m_unwritten.end();) {
        if (patientOid.isNull() || (*it)->value(QStringLiteral("patientoid")).toString() == patientOid)
            it = m_unwritten.erase(it);
        else
            ++it;
    }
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
        query.bindValue(0, consultation ? consultation->value(QStringLiteral("oid")) : QVariant());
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
        event->accept();
        removeConsultations();
        return;
    }
    QTreeView::keyPressEvent(event);
}
