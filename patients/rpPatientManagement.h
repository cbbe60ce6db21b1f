#pragma once

#include "ui_rpPatientManagement.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QVariant>

class QTreeWidgetItem;
class UnwrittenRecords;
class rpPersistentData;

// The patient window, the program's main window: the patients, the current
// patient's consultations and saved calculations, and the editors that show
// the current records. There is no save button: the editors are written into
// the record that was current whenever the current patient or consultation
// changes, and into the current records when the window goes. An editor that
// still shows what it was given leaves its column as stored.
class rpPatientManagement : public QMainWindow, private Ui::rpPatientManagement
{
    Q_OBJECT

public:
    explicit rpPatientManagement(QWidget* parent = nullptr);
    ~rpPatientManagement() override;

    // Enables the actions that need a shown calculation or one selected patient,
    // and each editor page only while it has a record to show.
    void updateActions();
    // Stores the editors below page that were edited into store (when given),
    // writes it and refreshes its list row, then shows load in the same
    // editors, or empties them without load.
    void syncForm(QWidget* page, rpPersistentData* load, rpPersistentData* store);

    static rpPatientManagement* instance();
    static void setQuitting();

public Q_SLOTS:
    void openZavuzeduvad();
    void removePatient();
    void updatePatientGui(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem);
    void updateConsultationGui(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem);
    void showConsultationTab();
    void showConsultationTab(QTreeWidgetItem*, int);
    void showAboutDlg();
    void restoreCalculation(QTreeWidgetItem* item, int column);
    void restoreCalculation();
    void onSingletonMessage(const QString& message);

private Q_SLOTS:
    void updateSelectedPatient();
    void updateSelectedConsultation();
    void showCalculation(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem);
    void saveUserDatabase();
    void restoreUserDatabase();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // What one bound editor showed, and the record's value it was given.
    struct ShownEditor
    {
        QString text;
        QVariant value;
    };
    // What the bound editors of one page showed of its record.
    struct ShownForm
    {
        const rpPersistentData* record = nullptr;
        QString oid;
        QHash<const QWidget*, ShownEditor> editors;
    };

    // Whether page shows record (and no record it was given before).
    bool shows(const QWidget* page, const rpPersistentData* record) const;
    // Whether editor, bound to column on page, was edited since it was given
    // record's value: it shows another text, or the value was set since. True
    // for a record the page does not show.
    bool edited(const QWidget* page, const rpPersistentData* record, const QWidget* editor,
                const QString& column) const;
    // The current records: the ones the pages show.
    rpPersistentData* currentPatient() const;
    rpPersistentData* currentConsultation() const;
    // Writes the records whose write failed before, shown or kept no more, up
    // to the first that fails again unless all are to be tried; the shown
    // ones are written when left. What the keeper writes at the end of an
    // outermost action.
    void writeUnwritten(bool tryAll);
    // Writes the current patient and consultation with the edits their pages
    // hold, in one user action, as leaving them would; the pages go on
    // showing them, or are emptied.
    enum class ShownAfterwards { Yes, No };
    void writeShownRecords(ShownAfterwards shown, bool tryAll);

    // No calculation shown: no rows, one column.
    void emptyCalculationView();
    // Empties the lists and the form without storing anything, after a restore.
    void dropShownRecords();
    // The start folder of a dialog: the documents folder, kept in folder once
    // found, or the home folder while there is none.
    static QString startFolder(QString& folder);

    // Where the backup and restore dialogs start: the documents folder, never
    // the folder chosen last time.
    static QString s_backupDir;
    static QString s_restoreDir;

    // By page: an editor whose text is unchanged leaves the stored value
    // alone, even where it could not show it as it is.
    QHash<const QWidget*, ShownForm> m_shown;
    // Every write of a record goes through here, in user actions: a change of
    // the current patient or consultation, a restore's reload, the close. It
    // holds the records of the lists whose write failed while their list is
    // emptied or reloaded. Made before the form, for the lists to find it;
    // deleted with the widgets, when they load nothing any more.
    UnwrittenRecords* const m_unwritten;
};

// Set while the patient window exists.
extern rpPatientManagement* g_patientManagement;
// Set when the program is being closed from outside: the patient window then closes without asking.
extern bool g_quitting;
