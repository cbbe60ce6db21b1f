#include "rpZavuzeduvad.h"

#include "WaitCursor.h"
#include "calculationImage.h"
#include "databases.h"
#include "remedyListText.h"
#include "rpCalculation.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpSetup.h"
#include "rpSymptomItem.h"
#include "symptomTree.h"

#include <QApplication>
#include <QDataStream>
#include <QPointer>
#include <QSettings>
#include <QSize>
#include <QSqlDatabase>
#include <QSqlError>

rpZavuzeduvad* g_zavuzeduvad = nullptr;

QString rpZavuzeduvad::s_keyAuthor;
QString rpZavuzeduvad::s_keyZavuzeduvad;

namespace
{
const QString s_settingsGroup = QStringLiteral("zavuzeduvad");

// Longer entries would widen the choice list beyond the window.
constexpr int s_maxEntryLength = 200;

QSqlDatabase repertoryDatabase()
{
    return QSqlDatabase::database(zavuzeduvadConnectionName);
}
} // namespace

rpZavuzeduvad::rpZavuzeduvad()
    : QMainWindow(nullptr, Qt::WindowFlags()), m_findQuery(repertoryDatabase()), m_keyParameters(remedyKeyParameters())
{
    // The pair belongs with this window's key, which starts all zero.
    s_keyAuthor = QString();
    s_keyZavuzeduvad = QString();
    g_zavuzeduvad = this;

    setupUi(this);
    _twSymptoms->setColumnCount(2);
    setWindowTitle(QCoreApplication::applicationName());

    fillRepertoryCombo();

    QSettings settings;
    settings.beginGroup(s_settingsGroup);
    const QVariant geometry = settings.value(QStringLiteral("geometry"));
    if (geometry.isValid())
        restoreGeometry(geometry.toByteArray());
    else
        resize(400, 300);
    const QVariant splitter = settings.value(QStringLiteral("splitter"));
    if (splitter.isValid()) {
        const QSize sizes = splitter.toSize();
        _splitter->setSizes({sizes.width(), sizes.height()});
    }
    const QVariant title = settings.value(QStringLiteral("title"));
    if (title.isValid()) {
        const QString text = title.toString();
        int found = -1;
        for (int i = 0; i < _zavuzeduvad->count() && found < 0; ++i) {
            if (_zavuzeduvad->itemText(i) == text)
                found = i;
        }
        _zavuzeduvad->setCurrentIndex(found);
    }
    settings.endGroup();

    connect(_actionDataImport, &QAction::triggered, this, &rpZavuzeduvad::importData);
    connect(_actionSaveCalculation, &QAction::triggered, this, &rpZavuzeduvad::saveCalculation);
    connect(_actionExportCsv, &QAction::triggered, _twCalculation, &rpCalculation::exportToCsv);
    connect(_actionCalculate, &QAction::triggered, _twCalculation, &rpCalculation::updateCalculation);
    connect(_actionCalculate, &QAction::triggered, this, &rpZavuzeduvad::updateActions);
    connect(_actionDeleteCalculation, &QAction::triggered, _twCalculation, &rpCalculation::clearCalculation);
    connect(_actionDeleteCalculation, &QAction::triggered, this, &rpZavuzeduvad::updateActions);
    connect(_actionPrint, &QAction::triggered, _twCalculation, qOverload<>(&rpCalculation::print));
    connect(_actionSetup, &QAction::triggered, this, &rpZavuzeduvad::showSetup);
    connect(_actionOpenPatientManagement, &QAction::triggered, this, &rpZavuzeduvad::openPatientManagement);
    connect(_twSymptoms, &QTreeWidget::itemDoubleClicked, this, &rpZavuzeduvad::addToCalculation);
    connect(_twSymptoms, &QTreeWidget::currentItemChanged, this, &rpZavuzeduvad::showDrugs);
    connect(_matches, &QTreeWidget::itemDoubleClicked, this, &rpZavuzeduvad::addToCalculation);
    connect(_matches, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { showDrugs(item, nullptr); });
    connect(_btnFindNext, &QToolButton::clicked, this, &rpZavuzeduvad::findNext);
    connect(_btnFindPrevious, &QToolButton::clicked, this, &rpZavuzeduvad::findPrevious);
    connect(_findKey, &QLineEdit::returnPressed, this, &rpZavuzeduvad::findNext);
    connect(_findKey2, &QLineEdit::returnPressed, this, &rpZavuzeduvad::find);
    connect(_zavuzeduvad, &QComboBox::currentIndexChanged, this, &rpZavuzeduvad::setCurrentZavuzeduvad);
    connect(_twCalculation, &rpCalculation::itemDeleted, this, &rpZavuzeduvad::updateActions);

    setCurrentZavuzeduvad(_zavuzeduvad->currentIndex());
    updateActions();
    show();
}

rpZavuzeduvad::~rpZavuzeduvad()
{
    QSettings settings;
    settings.beginGroup(s_settingsGroup);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    const QList<int> sizes = _splitter->sizes();
    settings.setValue(QStringLiteral("splitter"), QSize(sizes.value(0), sizes.value(1)));
    settings.setValue(QStringLiteral("title"), _zavuzeduvad->currentText());
    settings.endGroup();

    g_zavuzeduvad = nullptr;

    // The children are deleted after this object has stopped being a window;
    // none of their last signals may reach its slots.
    for (QObject* sender : std::initializer_list<QObject*>{_twSymptoms, _matches, _zavuzeduvad, _twCalculation})
        sender->disconnect(this);
}

rpZavuzeduvad* rpZavuzeduvad::instance()
{
    return g_zavuzeduvad;
}

void rpZavuzeduvad::setPatientLabel(const QString& name, bool female)
{
    if (name.isEmpty())
        _patient->setText(tr("Es ist kein Patient ausgewählt!"));
    else
        _patient->setText(tr("Patient%1: %2").arg(female ? QStringLiteral("in") : QString(), name));
}

void rpZavuzeduvad::setPatientGender(const QString& gender)
{
    QString text = _patient->text();
    if (gender == QLatin1String("weiblich"))
        text.replace(QLatin1String("Patient:"), QLatin1String("Patientin:"));
    else
        text.replace(QLatin1String("Patientin:"), QLatin1String("Patient:"));
    _patient->setText(text);
}

void rpZavuzeduvad::updateActions()
{
    const bool gathered = _twCalculation->topLevelItemCount() > 2;
    _actionCalculate->setEnabled(gathered);
    _actionDeleteCalculation->setEnabled(gathered);
    const bool results = _twCalculation->hasResults();
    _actionPrint->setEnabled(results);
    _actionSaveCalculation->setEnabled(results);
}

void rpZavuzeduvad::showDrugs(QTreeWidgetItem* item, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous);
    if (item)
        _drugs->setText(item->text(2));
    else
        _drugs->clear();
}

void rpZavuzeduvad::showSetup()
{
    // Held by pointer: the window may be deleted while the dialog runs.
    QPointer<rpSetup> dialog = new rpSetup(this);
    dialog->exec();
    delete dialog;
}

QByteArray rpZavuzeduvad::calculationData()
{
    return _twCalculation->toByteArray();
}

void rpZavuzeduvad::saveCalculation()
{
    Q_EMIT calculationSaved(calculationData());
}

void rpZavuzeduvad::openPatientManagement()
{
    if (!g_patientManagement)
        return;
    g_patientManagement->showNormal();
    g_patientManagement->raise();
    g_patientManagement->activateWindow();
}

// Repertory choice and symptom tree

void rpZavuzeduvad::fillRepertoryCombo()
{
    _zavuzeduvad->clear();
    _zavuzeduvad->addItem(QString());

    QSqlQuery query(repertoryDatabase());
    if (!query.exec(
            QStringLiteral("SELECT DISTINCT author, zavuzeduvad FROM T_Symptoms ORDER BY author, zavuzeduvad"))) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(), query.lastError().text(), QMessageBox::Ok);
        return;
    }
    while (query.next()) {
        const QString author = query.value(0).toString();
        const QString title = query.value(1).toString();
        const QString text = author + QLatin1String(" - ") + title;
        _zavuzeduvad->addItem(text.left(s_maxEntryLength), QString(author + QLatin1Char('|') + title));
    }
}

void rpZavuzeduvad::setCurrentZavuzeduvad(int index)
{
    WaitCursor waitCursor;

    m_author = QString();
    m_zavuzeduvad = QString();
    if (index >= 0 && index < _zavuzeduvad->count()) {
        const QStringList parts = _zavuzeduvad->itemData(index).toString().split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (parts.size() == 2) {
            m_author = parts.at(0);
            m_zavuzeduvad = parts.at(1);
        }
    }

    if (!m_author.isEmpty() && !m_zavuzeduvad.isEmpty())
        setWindowTitle(m_author + QLatin1String(" - ") + m_zavuzeduvad);
    else
        setWindowTitle(QCoreApplication::applicationName());

    loadRepertory();
}

void rpZavuzeduvad::loadRepertory()
{
    _twSymptoms->clear();
    m_highlighted = nullptr;
    m_lastFindKey.clear();

    if (m_author.isEmpty() || m_zavuzeduvad.isEmpty())
        return;

    QSqlQuery query(repertoryDatabase());
    query.setForwardOnly(true);
    // A statement that cannot be prepared reports why, not the binding that follows.
    bool ok = query.prepare(QStringLiteral(
        "SELECT chapter, category, subCategory1, subCategory2, subCategory3, subCategory4, number, drugs, oid "
        "FROM T_Symptoms WHERE author=:0 and zavuzeduvad=:1 "
        "ORDER BY chapter, category, subCategory1, subCategory2, subCategory3, subCategory4"));
    if (ok) {
        query.bindValue(0, m_author);
        query.bindValue(1, m_zavuzeduvad);
        ok = query.exec();
    }
    if (!ok) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(), query.lastError().text(), QMessageBox::Ok);
        return;
    }

    // The index exists for this load only; nothing may keep pointing at it.
    SymptomPathIndex index;
    struct IndexInUse
    {
        SymptomPathIndex*& pointer;
        ~IndexInUse() { pointer = nullptr; }
    } inUse{m_pathIndex};
    m_pathIndex = &index;
    while (query.next())
        addSymptomItem(query);

    _twSymptoms->resizeColumnToContents(0);
    _twSymptoms->resizeColumnToContents(1);
}

rpSymptomItem* rpZavuzeduvad::addSymptomItem(QSqlQuery& query)
{
    auto* item = new rpSymptomItem;
    item->setText(2, decryptText(query.value(7).toByteArray()));
    item->setText(1, query.value(6).toString());
    item->setText(3, query.value(8).toString());

    SymptomLevels levels;
    for (int i = 0; i < 6; ++i)
        levels.text[i] = query.value(i).toString();
    QStringList path;
    item->setText(0, symptomLabel(levels, &path));
    appendSymptomNode(findOrCreatePath(path), item, m_pathIndex);
    return item;
}

QTreeWidgetItem* rpZavuzeduvad::findOrCreatePath(const QStringList& path)
{
    return findOrCreateSymptomPath(_twSymptoms->invisibleRootItem(), path, m_pathIndex);
}

// Remedy-list key and text conversion

void rpZavuzeduvad::updateCipherKey()
{
    updateRemedyListKey(m_author, m_zavuzeduvad, s_keyAuthor, s_keyZavuzeduvad, m_keyParameters, m_key);
}

QString rpZavuzeduvad::decryptText(const QByteArray& data)
{
    updateCipherKey();
    return decryptRemedyList(data, m_key);
}

QByteArray rpZavuzeduvad::encryptText(const QString& text)
{
    updateCipherKey();
    return encryptRemedyList(text, m_key);
}

// Gathering symptoms and restoring a calculation

void rpZavuzeduvad::addToCalculation(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return;

    const bool gathered = _twCalculation->topLevelItemCount() > 2;
    if (gathered && _zavuzeduvad->currentText() != _twCalculation->title()) {
        rpMessageBox::critical(this, tr("Symptom hinzufügen"),
                               tr("Bitte verwenden Sie das Zavuzeduvad \"%1\"").arg(_twCalculation->title()),
                               QMessageBox::Ok);
        return;
    }
    if (!gathered)
        _twCalculation->setTitle(_zavuzeduvad->currentText());

    QStringList parts;
    for (QTreeWidgetItem* node = item; node; node = node->parent())
        parts.prepend(node->text(0));
    const QString label = parts.join(QLatin1String(" - ")) + QStringLiteral(" (%1)").arg(item->text(1));

    if (!_twCalculation->findItems(label, Qt::MatchFixedString | Qt::MatchRecursive, 0).isEmpty())
        return;

    const QString drugs = item->text(2);
    if (drugs.isEmpty()) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(),
                               tr("Für diesen Eintrag sind keine Arzneien definiert"), QMessageBox::Ok);
        return;
    }

    new rpCalculationItem(_twCalculation->invisibleRootItem(), label, drugs, item->text(3));
    _twCalculation->clearResults();
    updateActions();
}

void rpZavuzeduvad::setCalculation(QByteArray data)
{
    if (!hasSummaryRows(data)) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(),
                               tr("Die gespeicherte Berechnung kann nicht gelesen werden."), QMessageBox::Ok);
        return;
    }
    if (_twCalculation->topLevelItemCount() > 2 &&
        rpMessageBox::warning(this, QCoreApplication::applicationName(),
                              tr("ACHTUNG: Die aktuelle Symptomauswahl wird überschrieben"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
        return;

    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_4_6);
    stream >> *_twCalculation;
    updateActions();
}

// Searches and import: filled in with their features.

void rpZavuzeduvad::importData() {}

void rpZavuzeduvad::find() {}

void rpZavuzeduvad::findNext() {}

void rpZavuzeduvad::findPrevious() {}
