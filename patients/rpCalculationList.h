#pragma once

#include <QByteArray>
#include <QModelIndex>
#include <QString>
#include <QTreeWidget>

class QKeyEvent;

// The saved calculations of one patient: date and description, edited in place
// and written at once; the Delete key removes the selected ones.
class rpCalculationList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit rpCalculationList(QWidget* parent = nullptr);
    ~rpCalculationList() override;

    // Lists that patient's saved calculations; an empty oid leaves the list empty.
    void setPatientOid(const QString& oid);
    // Asks, then deletes the selected saved calculations.
    void removeCalculations();

public Q_SLOTS:
    // Stores a calculation's byte image for the listed patient.
    void saveCalculation(const QByteArray& calc);
    void editItem(QTreeWidgetItem* twi, int);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void saveItems(const QModelIndex& first, const QModelIndex& last);

private:
    // The model's dataChanged to saveItems: in-place edits are written only while it stands.
    void connectWriteBack();
    void disconnectWriteBack();

    QString m_patientOid;
};
