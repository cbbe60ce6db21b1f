#pragma once

#include <QTreeWidget>

class UnwrittenRecords;

// All patients of the user database, in the database's order of their names,
// followed by the patients added since.
class rpPatientList : public QTreeWidget
{
    Q_OBJECT

public:
    explicit rpPatientList(QWidget* parent = nullptr);

    // Empties the list and loads every patient; none is made current. The
    // current one is let go first, while it still exists; one whose write
    // failed stays, with its edits, in place of its row.
    void loadPatients();

Q_SIGNALS:
    // The Delete key was pressed; the receiver decides what goes.
    void deletePressed();

public Q_SLOTS:
    // Adds a new patient (written at once) at the end and makes it current.
    void addPatient();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Where the patients not yet written wait while the list is reloaded:
    // the patient window's keeper inside it, the list's own standing alone;
    // found before the first load.
    UnwrittenRecords& m_keeper;
};
