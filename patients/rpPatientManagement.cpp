#include "rpPatientManagement.h"

#include "UnwrittenRecords.h"
#include "databases.h"
#include "fileDialogs.h"
#include "rpAboutDlg.h"
#include "rpConsultation.h"
#include "rpMessageBox.h"
#include "rpPatient.h"
#include "rpZavuzeduvad.h"
#include "userDatabaseBackup.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDataStream>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSignalBlocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

rpPatientManagement* g_patientManagement = nullptr;
bool g_quitting = false;

QString rpPatientManagement::s_backupDir;
QString rpPatientManagement::s_restoreDir;

namespace
{
const char* const splitterKeys[] = {"splitter1", "splitter2", "splitter3"};

bool isFemale(const rpPersistentData* patient)
{
    return patient->value(QStringLiteral("gender")).toString() == QLatin1String("weiblich");
}

QVariant textValue(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// What an editor shows, as one text to compare.
QString shownText(const QWidget* editor)
{
    if (auto* box = qobject_cast<const QComboBox*>(editor))
        return QString::number(box->currentIndex()) + QLatin1Char(' ') + box->currentText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
        return plain->toPlainText();
    if (auto* line = qobject_cast<const QLineEdit*>(editor))
        return line->text();
    return QString();
}

// A date editor's value for its column: a text that is no date is a slip of
// the keyboard and leaves the stored date alone; only an empty editor removes it.
void storeDate(rpPersistentData* record, const QString& column, rpDateEdit* editor)
{
    const QVariant date = editor->value();
    if (date.isValid() || editor->text().isEmpty())
        record->setValue(column, date);
}

// The same value held the same way: type included, no conversion.
bool identical(const QVariant& a, const QVariant& b)
{
    return a.metaType() == b.metaType() && a == b;
}

QString unknownErrorText()
{
    return QStringLiteral("Es ist ein unbekannter Fehler aufgetreten");
}
} // namespace

rpPatientManagement::rpPatientManagement(QWidget* parent)
    : QMainWindow(parent), m_unwritten(new UnwrittenRecords(this, [this](bool tryAll) { writeUnwritten(tryAll); }))
{
    g_patientManagement = this;
    setupUi(this);

    QSplitter* const splitters[] = {_splitter1, _splitter2, _splitter3};
    QSettings settings;
    settings.beginGroup(QStringLiteral("mainwindow"));
    const QVariant geometry = settings.value(QStringLiteral("geometry"));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(1024, 768);
    for (int i = 0; i < 3; ++i) {
        const QVariant sizes = settings.value(QLatin1String(splitterKeys[i]));
        if (sizes.isValid()) {
            const QSize size = sizes.toSize();
            splitters[i]->setSizes({size.width(), size.height()});
        }
    }
    settings.endGroup();

    connect(_actionAbout, &QAction::triggered, this, &rpPatientManagement::showAboutDlg);
    connect(_actionBeenden, &QAction::triggered, this, &QWidget::close);
    connect(_actionOpenZavuzeduvad, &QAction::triggered, this, &rpPatientManagement::openZavuzeduvad);
    connect(_actionPrint, &QAction::triggered, _calculation, qOverload<>(&rpCalculation::print));
    connect(_actionBackup, &QAction::triggered, this, &rpPatientManagement::saveUserDatabase);
    connect(_actionRestore, &QAction::triggered, this, &rpPatientManagement::restoreUserDatabase);
    connect(_actionAddPatient, &QAction::triggered, _patientList, &rpPatientList::addPatient);
    connect(_actionEditCalculation, &QAction::triggered, this, qOverload<>(&rpPatientManagement::restoreCalculation));
    connect(_patientList, &rpPatientList::deletePressed, this, &rpPatientManagement::removePatient);
    connect(_patientList, &QTreeWidget::currentItemChanged, this, &rpPatientManagement::updatePatientGui);
    connect(_rpName, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedPatient);
    connect(_rpForename, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedPatient);
    connect(_rpBirthday, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedPatient);
    connect(_rpDate, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedConsultation);
    connect(_rpDiagnosis, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedConsultation);
    connect(_rpDrug, &QLineEdit::editingFinished, this, &rpPatientManagement::updateSelectedConsultation);
    // Added first, so the new consultation is current before its page comes to the front.
    connect(_actionAddConsultation, &QAction::triggered, _consultationList, &rpConsultationList::addConsultation);
    connect(_actionAddConsultation, &QAction::triggered, this, qOverload<>(&rpPatientManagement::showConsultationTab));
    connect(_consultationList, &QTreeWidget::currentItemChanged, this, &rpPatientManagement::updateConsultationGui);
    connect(_consultationList, &QTreeWidget::itemClicked, this,
            qOverload<QTreeWidgetItem*, int>(&rpPatientManagement::showConsultationTab));
    connect(_calculationList, &QTreeWidget::currentItemChanged, this, &rpPatientManagement::showCalculation);
    connect(_calculation, &QTreeWidget::itemDoubleClicked, this,
            qOverload<QTreeWidgetItem*, int>(&rpPatientManagement::restoreCalculation));

    if (QTreeWidgetItem* first = _patientList->topLevelItem(0))
        _patientList->setCurrentItem(first);

    // The view shows a saved calculation only once one is chosen.
    _calculation->clear();
    _calculation->setColumnCount(1);
    updateActions();
}

rpPatientManagement::~rpPatientManagement()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("mainwindow"));
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    QSplitter* const splitters[] = {_splitter1, _splitter2, _splitter3};
    for (int i = 0; i < 3; ++i) {
        const QList<int> sizes = splitters[i]->sizes();
        settings.setValue(QLatin1String(splitterKeys[i]), QSize(sizes.value(0), sizes.value(1)));
    }
    settings.endGroup();

    // The last chance for the records whose write failed: each is tried, once.
    writeShownRecords(ShownAfterwards::No, true);

    // The widgets are deleted by the base class, after this part of the
    // window is gone: nothing they signal on the way may reach it any more.
    const QList<QObject*> children = findChildren<QObject*>();
    for (QObject* child : children)
        QObject::disconnect(child, nullptr, this, nullptr);

    g_patientManagement = nullptr;
}

rpPatientManagement* rpPatientManagement::instance()
{
    return g_patientManagement;
}

void rpPatientManagement::setQuitting()
{
    g_quitting = true;
}

void rpPatientManagement::updateActions()
{
    const bool calculationShown = _calculation->topLevelItemCount() > 2;
    _actionPrint->setEnabled(calculationShown);
    _actionEditCalculation->setEnabled(calculationShown);
    _actionAddConsultation->setEnabled(_patientList->selectedItems().size() == 1);
    // Typing into a page without a record would be lost without a word.
    _patientData->setEnabled(dynamic_cast<rpPatient*>(_patientList->currentItem()) != nullptr);
    _consultationData->setEnabled(dynamic_cast<rpConsultation*>(_consultationList->currentItem()) != nullptr);
}

rpPersistentData* rpPatientManagement::currentPatient() const
{
    return dynamic_cast<rpPatient*>(_patientList->currentItem());
}

rpPersistentData* rpPatientManagement::currentConsultation() const
{
    return dynamic_cast<rpConsultation*>(_consultationList->currentItem());
}

void rpPatientManagement::writeShownRecords(ShownAfterwards shown, bool tryAll)
{
    m_unwritten->beginAction();
    // The current records are the ones the pages show, selected or not; the
    // consultation is written before its patient, as a change of patient does.
    const auto write = [&](QWidget* page, rpPersistentData* record) {
        // The editors of a page that shows another record are not this one's.
        rpPersistentData* const store = shows(page, record) ? record : nullptr;
        if (shown == ShownAfterwards::No)
            syncForm(page, nullptr, store);
        else if (store)
            syncForm(page, store, store);
    };
    write(_consultationData, currentConsultation());
    write(_patientData, currentPatient());
    m_unwritten->endAction(tryAll);
}

void rpPatientManagement::writeUnwritten(bool tryAll)
{
    bool all = true;
    // A record a page shows may hold confirmed edits that are written only
    // when it is left.
    const auto write = [&](rpPersistentData* record, const QWidget* page) {
        if (!all && !tryAll)
            return;
        if (record && record->isDirty() && !shows(page, record) && !m_unwritten->write(record))
            all = false;
    };
    for (int i = 0; i < _consultationList->topLevelItemCount(); ++i)
        write(dynamic_cast<rpConsultation*>(_consultationList->topLevelItem(i)), _consultationData);
    if ((all || tryAll) && !m_unwritten->writeKept(tryAll))
        all = false;
    for (int i = 0; i < _patientList->topLevelItemCount(); ++i)
        write(dynamic_cast<rpPatient*>(_patientList->topLevelItem(i)), _patientData);
}

bool rpPatientManagement::shows(const QWidget* page, const rpPersistentData* record) const
{
    // The oid as well: a record deleted since may have left its address to a new one.
    const auto form = m_shown.constFind(page);
    return record && form != m_shown.constEnd() && form->record == record &&
           form->oid == record->value(QStringLiteral("oid")).toString();
}

bool rpPatientManagement::edited(const QWidget* page, const rpPersistentData* record, const QWidget* editor,
                                 const QString& column) const
{
    if (!shows(page, record))
        return true;
    const auto form = m_shown.constFind(page);
    const auto shown = form->editors.constFind(editor);
    return shown == form->editors.constEnd() || shown->text != shownText(editor) ||
           !identical(shown->value, record->value(column));
}

void rpPatientManagement::syncForm(QWidget* page, rpPersistentData* load, rpPersistentData* store)
{
    // Only what the user changed is stored: an editor cannot show every
    // stored value as it is (other letter case in the gender, a text that is
    // no date, line breaks other than LF, texts beyond a line editor's length).
    ShownForm shown;
    shown.record = load;
    if (load)
        shown.oid = load->value(QStringLiteral("oid")).toString();
    const auto given = [&](const QWidget* editor, const QString& column) {
        shown.editors.insert(editor, {shownText(editor), load ? load->value(column) : QVariant()});
    };

    const QList<QLineEdit*> lineEdits = page->findChildren<QLineEdit*>();
    for (QLineEdit* editor : lineEdits) {
        if (editor->inherits("rpDateEdit"))
            continue;
        const QString column = rpPersistentData::columnForWidget(editor);
        if (column.isEmpty())
            continue;
        if (store && edited(page, store, editor, column))
            store->setValue(column, textValue(editor->text()));
        // setText and setPlainText leave nothing to undo, unlike clear().
        editor->setText(load ? load->value(column).toString() : QString());
        given(editor, column);
    }

    const QList<QPlainTextEdit*> textEdits = page->findChildren<QPlainTextEdit*>();
    for (QPlainTextEdit* editor : textEdits) {
        const QString column = rpPersistentData::columnForWidget(editor);
        if (column.isEmpty())
            continue;
        if (store && edited(page, store, editor, column))
            store->setValue(column, textValue(editor->toPlainText()));
        editor->setPlainText(load ? load->value(column).toString() : QString());
        given(editor, column);
    }

    const QList<QComboBox*> boxes = page->findChildren<QComboBox*>();
    for (QComboBox* box : boxes) {
        const QString column = rpPersistentData::columnForWidget(box);
        if (column.isEmpty())
            continue;
        if (store && edited(page, store, box, column))
            store->setValue(column, box->currentIndex() < 0 ? QVariant() : textValue(box->currentText()));
        box->setCurrentIndex(load ? box->findText(load->value(column).toString()) : -1);
        given(box, column);
    }

    const QList<rpDateEdit*> dateEdits = page->findChildren<rpDateEdit*>();
    for (rpDateEdit* editor : dateEdits) {
        const QString column = rpPersistentData::columnForWidget(editor);
        if (column.isEmpty())
            continue;
        if (store && edited(page, store, editor, column))
            storeDate(store, column, editor);
        editor->setValue(load ? load->value(column) : QVariant());
        given(editor, column);
    }

    // Noted before the write: a failed one shows a box, and an editor
    // confirmed meanwhile belongs to the record now shown.
    m_shown.insert(page, shown);
    if (store) {
        // The list shows what is stored, also of fields never confirmed.
        store->updateDisplay();
        m_unwritten->write(store);
    }
    updateActions();
}

void rpPatientManagement::updatePatientGui(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem)
{
    m_unwritten->beginAction();
    // An item being deleted is no rpPatient any more, so a dying patient is never stored.
    auto* store = dynamic_cast<rpPatient*>(previousItem);
    auto* load = dynamic_cast<rpPatient*>(currentItem);
    const QString oid = load ? load->value(QStringLiteral("oid")).toString() : QString();

    // Emptying the lists stores the current consultation first, so it is
    // written before the patient.
    _consultationList->setPatientOid(oid);
    _calculationList->setPatientOid(oid);
    syncForm(_patientData, load, store);

    if (g_zavuzeduvad) {
        if (load)
            g_zavuzeduvad->setPatientLabel(load->text(0), isFemale(load));
        else
            g_zavuzeduvad->setPatientLabel(QString(), false);
    }
    _patientGui->setCurrentWidget(_patientData);
    updateActions();
    m_unwritten->endAction();
}

void rpPatientManagement::updateConsultationGui(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem)
{
    m_unwritten->beginAction();
    syncForm(_consultationData, dynamic_cast<rpConsultation*>(currentItem),
             dynamic_cast<rpConsultation*>(previousItem));
    m_unwritten->endAction();
}

void rpPatientManagement::updateSelectedPatient()
{
    // The current patient is the one the page shows, even when a Ctrl+click
    // took it out of the selection. While a box about a failed write is open
    // during a change of patient, the page may still show the one before.
    rpPersistentData* patient = currentPatient();
    if (!shows(_patientData, patient))
        return;
    if (edited(_patientData, patient, _rpName, QStringLiteral("name")))
        patient->setValue(QStringLiteral("name"), _rpName->text());
    if (edited(_patientData, patient, _rpForename, QStringLiteral("forename")))
        patient->setValue(QStringLiteral("forename"), _rpForename->text());
    if (edited(_patientData, patient, _rpBirthday, QStringLiteral("birthday")))
        storeDate(patient, QStringLiteral("birthday"), _rpBirthday);
    patient->updateDisplay();
    if (g_zavuzeduvad)
        g_zavuzeduvad->setPatientLabel(patient->text(0), _rpGender->currentText() == QLatin1String("weiblich"));
}

void rpPatientManagement::updateSelectedConsultation()
{
    rpPersistentData* consultation = currentConsultation();
    if (!shows(_consultationData, consultation))
        return;
    if (edited(_consultationData, consultation, _rpDate, QStringLiteral("date")))
        storeDate(consultation, QStringLiteral("date"), _rpDate);
    if (edited(_consultationData, consultation, _rpDiagnosis, QStringLiteral("diagnosis")))
        consultation->setValue(QStringLiteral("diagnosis"), _rpDiagnosis->text());
    if (edited(_consultationData, consultation, _rpDrug, QStringLiteral("drug")))
        consultation->setValue(QStringLiteral("drug"), _rpDrug->text());
    consultation->updateDisplay();
}

void rpPatientManagement::removePatient()
{
    const QList<QTreeWidgetItem*> selected = _patientList->selectedItems();
    if (selected.isEmpty())
        return;
    if (rpMessageBox::warning(this, QStringLiteral("Patient löschen"),
                              QStringLiteral("Die ausgewählten Patientendaten werden\n"
                                             "inklusive aller Konsultationen und\n"
                                             "Auswertungen unwiderruflich gelöscht!\n\n"
                                             "Sind Sie sicher?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;

    for (QTreeWidgetItem* item : selected) {
        if (auto* patient = dynamic_cast<rpPatient*>(item)) {
            const QString oid = patient->value(QStringLiteral("oid")).toString();
            if (_consultationList->patientOid() == oid) {
                // The listed consultations go with their patient: drop them
                // without storing the editors into them or writing them.
                {
                    const QSignalBlocker blocker(_consultationList);
                    _consultationList->setPatientOid(QString());
                }
                syncForm(_consultationData, nullptr, nullptr);
            }
            // Nor is any of them whose write failed before.
            m_unwritten->forget([&](const rpPersistentData& record) {
                return dynamic_cast<const rpConsultation*>(&record) &&
                       record.value(QStringLiteral("patientoid")).toString() == oid;
            });
            patient->remove();
        }
        // When it was current, the neighbour becomes current now and its
        // consultations and saved calculations are listed.
        delete item;
    }
    updateActions();
}

void rpPatientManagement::showConsultationTab()
{
    _patientGui->setCurrentWidget(_consultationData);
}

void rpPatientManagement::showConsultationTab(QTreeWidgetItem*, int)
{
    _patientGui->setCurrentWidget(_consultationData);
}

void rpPatientManagement::showAboutDlg()
{
    // Held by pointer: a close request from outside may end the dialog with the window.
    QPointer<rpAboutDlg> dialog = new rpAboutDlg(this);
    dialog->exec();
    delete dialog;
}

void rpPatientManagement::restoreCalculation(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(item);
    Q_UNUSED(column);
    restoreCalculation();
}

void rpPatientManagement::restoreCalculation()
{
    if (!g_zavuzeduvad)
        return;
    g_zavuzeduvad->setCalculation(_calculation->toByteArray());
    // Brought to the front whatever was answered there.
    g_zavuzeduvad->show();
    g_zavuzeduvad->raise();
    g_zavuzeduvad->activateWindow();
}

void rpPatientManagement::showCalculation(QTreeWidgetItem* currentItem, QTreeWidgetItem* previousItem)
{
    Q_UNUSED(previousItem);
    if (!currentItem) {
        emptyCalculationView();
        updateActions();
        return;
    }
    QSqlQuery query;
    bool ok = query.prepare(QStringLiteral("SELECT data FROM T_Calculations WHERE oid=:0"));
    if (ok) {
        query.bindValue(0, currentItem->text(2));
        ok = query.exec();
    }
    if (!ok) {
        rpPersistentData::showDatabaseError(this, query.lastError().text());
    } else if (query.next()) {
        const QByteArray data = query.value(0).toByteArray();
        QDataStream stream(data);
        stream >> *_calculation;
    }
    updateActions();
}

void rpPatientManagement::emptyCalculationView()
{
    _calculation->clear();
    _calculation->setColumnCount(1);
}

QString rpPatientManagement::startFolder(QString& folder)
{
    // Looked for again while there is none (or it has gone); the home folder
    // stands in meanwhile.
    if (!QFileInfo(folder).isDir())
        folder = documentsFolder();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void rpPatientManagement::saveUserDatabase()
{
    const QString title = QCoreApplication::applicationName();
    const QString folder = startFolder(s_backupDir);
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection));
    const QString databaseFile = db.databaseName();
    if (databaseFile.isEmpty()) {
        rpMessageBox::critical(this, title, unknownErrorText(), QMessageBox::Ok);
        return;
    }
    const QString target =
        askSaveFileName(this, QStringLiteral("Datei auswählen"), suggestedBackupFile(folder, QDate::currentDate()),
                        QStringLiteral("*.db"), QStringLiteral("db"));
    if (target.isEmpty())
        return;

    // The backup holds what the window shows: the edits of the shown patient
    // and consultation are written first, as leaving them would write them.
    // A refused write has shown its box; the backup then holds what is written.
    writeShownRecords(ShownAfterwards::Yes, false);

    db.close();
    if (writeBackupFile(databaseFile, target))
        rpMessageBox::information(this, title, QStringLiteral("Die Datensicherung wurde erfolgreich durchgeführt."),
                                  QMessageBox::Ok);
    else
        rpMessageBox::critical(this, title, unknownErrorText(), QMessageBox::Ok);
    db.open();
}

void rpPatientManagement::restoreUserDatabase()
{
    const QString title = QCoreApplication::applicationName();
    if (rpMessageBox::warning(this, title,
                              QStringLiteral("Die aktuellen Daten werden unwiderruflich mit den gesicherten Daten "
                                             "überschrieben!\nSind Sie sicher?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    const QString folder = startFolder(s_restoreDir);
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection));
    const QString databaseFile = db.databaseName();
    if (databaseFile.isEmpty()) {
        rpMessageBox::critical(this, title, unknownErrorText(), QMessageBox::Ok);
        return;
    }
    const QString chosen = askOpenFileName(this, QStringLiteral("Datei auswählen"), folder, QStringLiteral("*.db"));
    if (chosen.isEmpty())
        return;

    db.close();
    // The user database stays as it is until a new file, holding the chosen
    // file's rows and checked, is written into it in one SQLite transaction.
    const bool replaced = restoreBackupFile(chosen, databaseFile);
    if (!replaced)
        rpMessageBox::critical(this, title, unknownErrorText(), QMessageBox::Ok);
    db.open();
    if (replaced)
        dropShownRecords();

    // One action, however many changes of record it takes: a record whose
    // write is refused on the way is tried once.
    m_unwritten->beginAction();
    _patientList->loadPatients();
    if (QTreeWidgetItem* first = _patientList->topLevelItem(0))
        _patientList->setCurrentItem(first);
    else if (replaced)
        updatePatientGui(nullptr, nullptr);
    emptyCalculationView();
    updateActions();
    m_unwritten->endAction();

    if (replaced)
        rpMessageBox::information(this, title, QStringLiteral("Die Datensicherung wurde erfolgreich importiert."),
                                  QMessageBox::Ok);
}

void rpPatientManagement::dropShownRecords()
{
    // The records shown so far, edits included, belong to the file that was
    // replaced: they go without being stored or written.
    {
        const QSignalBlocker patients(_patientList);
        const QSignalBlocker consultations(_consultationList);
        const QSignalBlocker calculations(_calculationList);
        _consultationList->setPatientOid(QString());
        _calculationList->setPatientOid(QString());
        _patientList->clear();
    }
    m_unwritten->forget([](const rpPersistentData&) { return true; });
    syncForm(_consultationData, nullptr, nullptr);
    syncForm(_patientData, nullptr, nullptr);
}

void rpPatientManagement::openZavuzeduvad()
{
    if (g_zavuzeduvad) {
        g_zavuzeduvad->showNormal();
        g_zavuzeduvad->raise();
    } else {
        auto window = new rpZavuzeduvad; // shows itself
        connect(window, &rpZavuzeduvad::calculationSaved, _calculationList, &rpCalculationList::saveCalculation);
        connect(_rpGender, &QComboBox::textActivated, window, &rpZavuzeduvad::setPatientGender);
        if (auto* patient = dynamic_cast<rpPatient*>(_patientList->currentItem()))
            window->setPatientLabel(patient->text(0), isFemale(patient));
        else
            window->setPatientLabel(QString(), false);
    }
    g_zavuzeduvad->activateWindow();
}

void rpPatientManagement::onSingletonMessage(const QString& message)
{
    if (message != QLatin1String("Raise"))
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
}

void rpPatientManagement::closeEvent(QCloseEvent* event)
{
    if (g_quitting) {
        event->accept();
        return;
    }
    const QMessageBox::StandardButton answer = rpMessageBox::warning(
        this, QStringLiteral("Beenden"), QStringLiteral("Möchten Sie die Anwendung wirklich beenden?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    delete g_zavuzeduvad;
    event->accept();
}
