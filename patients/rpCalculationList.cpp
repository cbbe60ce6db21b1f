#include "rpCalculationList.h"

#include <QKeyEvent>

// The loading, storing and writing back of saved calculations are being built;
// until then the list keeps its patient and stays empty.

rpCalculationList::rpCalculationList(QWidget* parent) : QTreeWidget(parent) {}

rpCalculationList::~rpCalculationList() = default;

void rpCalculationList::setPatientOid(const QString& oid)
{
    clear();
    m_patientOid = oid;
}

void rpCalculationList::removeCalculations()
{
}

void rpCalculationList::saveCalculation(const QByteArray& calc)
{
    Q_UNUSED(calc);
}

void rpCalculationList::editItem(QTreeWidgetItem* twi, int)
{
    Q_UNUSED(twi);
}

void rpCalculationList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        removeCalculations();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void rpCalculationList::saveItems(const QModelIndex& first, const QModelIndex& last)
{
    Q_UNUSED(first);
    Q_UNUSED(last);
}
