/*
 * Lists one patient's saved calculations from T_Calculations, stores new ones and deletes the
 * selected ones. In-place edits reach the database through the model's dataChanged signal, which
 * saveItems turns into rpCalculationListItem::save calls. That connection is cut while items are
 * built or saved, so those changes are not written back. Column 2 of each item holds the row's
 * oid, the key for saving and deleting.
 */
#include "rpCalculationList.h"

#include "rpCalculationListItem.h"
#include "rpMessageBox.h"
#include "rpPersistentData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

rpCalculationList::rpCalculationList(QWidget* parent) : QTreeWidget(parent) {}

rpCalculationList::~rpCalculationList() = default;

void rpCalculationList::connectWriteBack()
{
    // Qt::UniqueConnection keeps a repeated connect from writing each change more than once.
    connect(model(), &QAbstractItemModel::dataChanged, this, &rpCalculationList::saveItems, Qt::UniqueConnection);
}

void rpCalculationList::disconnectWriteBack()
{
    disconnect(model(), &QAbstractItemModel::dataChanged, this, &rpCalculationList::saveItems);
}

void rpCalculationList::setPatientOid(const QString& oid)
{
    // Building the items must not write them back.
    disconnectWriteBack();
    m_patientOid = oid;
    // Runs after the disconnect, so removing the old items writes nothing.
    clear();
    // With no patient the write-back stays disconnected; no item can appear meanwhile, since
    // saveCalculation refuses an empty oid.
    if (oid.isEmpty())
        return;

    QSqlQuery query;
    bool ok = query.prepare(
        QStringLiteral("SELECT date, description, oid FROM T_Calculations WHERE patientoid=:0 ORDER BY date"));
    if (ok) {
        query.bindValue(0, oid);
        ok = query.exec();
    }
    if (!ok) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
        return;
    }
    while (query.next())
        new rpCalculationListItem(this, query);
    resizeColumnToContents(0);
    connectWriteBack();
}

void rpCalculationList::saveCalculation(const QByteArray& calc)
{
    const QString title = QCoreApplication::applicationName();
    if (m_patientOid.isEmpty()) {
        rpMessageBox::critical(this, title, QStringLiteral("Es ist kein Patient ausgewählt"), QMessageBox::Ok);
        return;
    }
    if (calc.isEmpty()) {
        rpMessageBox::critical(this, title, QStringLiteral("Die Berechnung ist leer"), QMessageBox::Ok);
        return;
    }

    // A fresh UUID text is the key, so REPLACE INTO acts as an insert here.
    const QString oid = QUuid::createUuid().toString();
    const QDateTime now = QDateTime::currentDateTime();
    QSqlQuery query;
    bool ok = query.prepare(
        QStringLiteral("REPLACE INTO T_Calculations (oid, patientoid, date, data) VALUES(:0, :1, :2, :3)"));
    if (ok) {
        query.bindValue(0, oid);
        query.bindValue(1, m_patientOid);
        query.bindValue(2, now);
        query.bindValue(3, calc);
        ok = query.exec();
    }
    if (!ok) {
        rpPersistentData::showDatabaseError(nullptr, query.lastError().text());
        return;
    }
    // While the write-back is connected, the new item's own changes rewrite
    // its row with the date alone.
    setCurrentItem(new rpCalculationListItem(this, now, oid));
    // The list may have been sized while it was empty.
    resizeColumnToContents(0);
}

void rpCalculationList::editItem(QTreeWidgetItem* twi, int)
{
    Q_UNUSED(twi);
}

void rpCalculationList::removeCalculations()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Nothing selected: no question is asked.
    if (selected.isEmpty())
        return;
    if (rpMessageBox::warning(this, QStringLiteral("Auswertung löschen"),
                              QStringLiteral("Die ausgewählte Auswertung wird unwiderruflich gelöscht!\n\n"
                                             "Sind Sie sicher?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;

    QSqlQuery query;
    if (!query.prepare(QStringLiteral("DELETE FROM T_Calculations WHERE oid=:0"))) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
        return;
    }
    // Each item goes only after its row is deleted; a failing delete stops the loop, leaving that
    // item and the rest listed while the earlier ones are already gone.
    for (QTreeWidgetItem* item : selected) {
        query.bindValue(0, item->text(2));
        if (!query.exec()) {
            rpPersistentData::showDatabaseError(this, query.lastError().text());
            return;
        }
        delete item;
    }
}

void rpCalculationList::keyPressEvent(QKeyEvent* event)
{
    // Delete is consumed here and not handed to the view.
    if (event->key() == Qt::Key_Delete) {
        removeCalculations();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void rpCalculationList::saveItems(const QModelIndex& first, const QModelIndex& last)
{
    // save() rewrites the date text; that change must not come back here.
    disconnectWriteBack();
    // The range covers top-level rows first to last; for example, editing row 2's description
    // gives first and last both row 2, so one save runs. Items of another type are skipped by the
    // cast.
    for (int row = first.row(); row <= last.row(); ++row) {
        if (auto item = dynamic_cast<rpCalculationListItem*>(topLevelItem(row)))
            item->save();
    }
    connectWriteBack();
}
