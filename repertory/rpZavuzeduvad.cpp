#include "rpZavuzeduvad.h"

#include "BulkRelease.h"
#include "SearchResultTree.h"
#include "SymptomRowReader.h"
#include "WaitCursor.h"
#include "calculationImage.h"
#include "databases.h"
#include "fileDialogs.h"
#include "importLine.h"
#include "remedyListText.h"
#include "rpCalculation.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpRepertoryVersion.h"
#include "rpSetup.h"
#include "rpSymptomItem.h"
#include "symptomTree.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QSize>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QTextStream>
#include <QUuid>

#include <sqlite3.h>

#include <cstring>
#include <limits>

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

// Deletes every node of tree; a repertory's tree has some eight blocks a node.
void clearTree(QTreeWidget* tree)
{
    const BulkRelease release;
    tree->clear();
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
    // The scroll area beneath the calculation turned its contents' background on.
    _drugsContents->setAutoFillBackground(false);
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
    clearTree(_twSymptoms);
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

    // Nodes outside a view are filled without a change notification each; the
    // finished tree goes into the view in one insertion. The index, the
    // reader and the root exist for this load only; nothing may keep pointing
    // at them.
    QTreeWidgetItem root;
    SymptomPathIndex index;
    index.holdChildrenOf(&root);
    SymptomRowReader rows(query);
    rpSymptomItem shape;
    shape.setText(3, QString());
    struct LoadInUse
    {
        rpZavuzeduvad* window;
        ~LoadInUse()
        {
            window->m_pathIndex = nullptr;
            window->m_rows = nullptr;
            window->m_loadRoot = nullptr;
            window->m_symptomShape = nullptr;
        }
    } inUse{this};
    m_pathIndex = &index;
    m_rows = &rows;
    m_loadRoot = &root;
    m_symptomShape = &shape;
    while (rows.next())
        addSymptomItem(query);
    // A file that went bad during the load (cut short, its drive pulled):
    // reported as a failed query, and the tree stays empty.
    if (!rows.errorText().isEmpty()) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(), rows.errorText(), QMessageBox::Ok);
        return;
    }
    _twSymptoms->addTopLevelItems(index.takeHeldChildren());

    _twSymptoms->resizeColumnToContents(0);
    _twSymptoms->resizeColumnToContents(1);
}

rpSymptomItem* rpZavuzeduvad::addSymptomItem(QSqlQuery& query)
{
    // The load steps through its rows with its reader; otherwise the query's
    // current row is read.
    const auto text = [&](int column) { return m_rows ? m_rows->text(column) : query.value(column).toString(); };
    const auto bytes = [&](int column) { return m_rows ? m_rows->bytes(column) : query.value(column).toByteArray(); };

    // Copied from the shape with its four columns, so that the column list is
    // sized once; outside a load, setting the last column first does that.
    auto* item = m_symptomShape ? new rpSymptomItem(*m_symptomShape) : new rpSymptomItem;
    item->setText(3, text(8));
    item->setText(2, decryptText(bytes(7)));
    item->setText(1, text(6));

    SymptomLevels levels;
    for (int i = 0; i < 6; ++i)
        levels.text[i] = text(i);
    QStringList path;
    item->setText(0, symptomLabel(levels, &path));
    appendSymptomNode(findOrCreatePath(path), item, m_pathIndex);
    return item;
}

QTreeWidgetItem* rpZavuzeduvad::findOrCreatePath(const QStringList& path)
{
    return findOrCreateSymptomPath(m_loadRoot ? m_loadRoot : _twSymptoms->invisibleRootItem(), path, m_pathIndex);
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

// Symptom searches

namespace
{
const QString s_levelColumns =
    QStringLiteral("chapter, category, subCategory1, subCategory2, subCategory3, subCategory4");

// A key that is a whole decimal number of at most 32 bits, blanks around it allowed.
bool searchNumber(const QString& key, int* number)
{
    bool ok = false;
    *number = key.toInt(&ok, 10);
    return ok;
}

// Every placeholder has its own name: the SQLite driver binds by name, and a
// name standing twice would be one parameter.
bool prepareSearch(QSqlQuery& query, const QString& columns, const QString& textCondition, const QString& key,
                   const QString& author, const QString& title)
{
    int number = 0;
    if (searchNumber(key, &number)) {
        if (!query.prepare(QStringLiteral("SELECT %1 FROM T_Symptoms WHERE number=:0 AND author=:1 and zavuzeduvad=:2")
                               .arg(columns)))
            return false;
        query.bindValue(0, number);
        query.bindValue(1, author);
        query.bindValue(2, title);
        return true;
    }
    if (!query.prepare(QStringLiteral("SELECT %1 FROM T_Symptoms WHERE author = :0 AND zavuzeduvad = :1 AND (%2) "
                                      "ORDER BY number")
                           .arg(columns, textCondition)))
        return false;
    const QString pattern = QLatin1Char('%') + key + QLatin1Char('%');
    query.bindValue(0, author);
    query.bindValue(1, title);
    for (int position = 2; position < 8; ++position)
        query.bindValue(position, pattern);
    return true;
}

void removeHighlight(QTreeWidgetItem* item)
{
    item->setBackground(0, item->background(1));
}

void showNoMatches(QWidget* parent)
{
    rpMessageBox::information(parent, QCoreApplication::translate("rpZavuzeduvad", "Suchen"),
                              QCoreApplication::translate("rpZavuzeduvad", "Es sind keine Treffer vorhanden"),
                              QMessageBox::Ok);
}

void showEmptyKey(QWidget* parent)
{
    rpMessageBox::warning(parent, QCoreApplication::applicationName(),
                          QCoreApplication::translate("rpZavuzeduvad", "Bitte geben Sie einen Suchbegriff ein"),
                          QMessageBox::Ok);
}

void showQueryError(QWidget* parent, const QSqlQuery& query)
{
    rpMessageBox::critical(parent, QCoreApplication::applicationName(), query.lastError().text(), QMessageBox::Ok);
}
} // namespace

void rpZavuzeduvad::findNext()
{
    if (!prepareTreeSearch())
        return;
    if (m_findQuery.next() || m_findQuery.first())
        showTreeMatch();
    else
        showNoMatches(this);
}

void rpZavuzeduvad::findPrevious()
{
    if (!prepareTreeSearch())
        return;
    if (m_findQuery.previous() || m_findQuery.last())
        showTreeMatch();
    else
        showNoMatches(this);
}

bool rpZavuzeduvad::prepareTreeSearch()
{
    if (m_highlighted)
        removeHighlight(m_highlighted);

    const QString key = _findKey->text();
    if (key.isEmpty()) {
        showEmptyKey(this);
        return false;
    }
    if (key == m_lastFindKey)
        return true;

    m_lastFindKey = key;
    // Only the symptom's own, deepest text counts: a level matches when the one below it is empty.
    const QString ownText = QStringLiteral(
        "chapter LIKE :2 AND category is NULL OR category LIKE :3 AND subCategory1 IS NULL OR "
        "subCategory1 LIKE :4 AND subCategory2 IS NULL OR subCategory2 LIKE :5 AND subCategory3 IS NULL OR "
        "subCategory3 LIKE :6 AND subCategory4 IS NULL OR subCategory4 LIKE :7");
    m_findQuery = QSqlQuery(repertoryDatabase());
    if (!prepareSearch(m_findQuery, s_levelColumns, ownText, key, m_author, m_zavuzeduvad) || !m_findQuery.exec()) {
        showQueryError(this, m_findQuery);
        return false;
    }
    return true;
}

void rpZavuzeduvad::showTreeMatch()
{
    QTreeWidgetItem* const root = _twSymptoms->invisibleRootItem();
    QTreeWidgetItem* node = root;
    for (int level = 0; level < 6; ++level) {
        const QString text = m_findQuery.value(level).toString();
        if (text.isEmpty())
            break;
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem* child = node->child(i);
            if (child->text(0) == text) {
                node = child;
                node->setExpanded(true);
                break;
            }
        }
    }

    if (m_highlighted)
        removeHighlight(m_highlighted);
    // The invisible root is remembered, but there is nothing to show of it.
    if (node != root) {
        const int height = _twSymptoms->visualItemRect(node).height();
        const QPixmap picture =
            QPixmap(QStringLiteral(":images/bgmatch")).scaledToHeight(height, Qt::FastTransformation);
        node->setBackground(0, QBrush(picture));
        _twSymptoms->scrollToItem(node, QAbstractItemView::EnsureVisible);
    }
    m_highlighted = node;
}

void rpZavuzeduvad::find()
{
    const QString key = _findKey2->text();
    if (key.isEmpty()) {
        showEmptyKey(this);
        return;
    }

    QSqlQuery query(repertoryDatabase());
    query.setForwardOnly(true);
    const QString anyLevel = QStringLiteral("chapter LIKE :2 OR category LIKE :3 OR subCategory1 LIKE :4 OR "
                                            "subCategory2 LIKE :5 OR subCategory3 LIKE :6 OR subCategory4 LIKE :7");
    if (!prepareSearch(query, s_levelColumns + QStringLiteral(", oid, number, drugs"), anyLevel, key, m_author,
                       m_zavuzeduvad) ||
        !query.exec()) {
        showQueryError(this, query);
        return;
    }

    // The results are built outside the view, without a change notification
    // per node, and go into it in one insertion.
    SymptomRowReader rows(query);
    SearchResultTree results;
    QString levels[6];
    while (rows.next()) {
        // The levels down to the first empty one.
        int depth = 0;
        while (depth < 6 && !(levels[depth] = rows.text(depth)).isEmpty())
            ++depth;
        QTreeWidgetItem* const hit = results.place(levels, depth);
        // A hit without a chapter has no place in the result tree.
        if (!hit)
            continue;
        hit->setText(3, rows.text(6));
        hit->setText(1, rows.text(7));
        hit->setText(2, decryptText(rows.bytes(8)));
    }
    if (!rows.errorText().isEmpty()) {
        rpMessageBox::critical(this, QCoreApplication::applicationName(), rows.errorText(), QMessageBox::Ok);
        return;
    }
    clearTree(_matches);
    _matches->addTopLevelItems(results.takeTopLevel());

    if (_matches->topLevelItemCount() == 0) {
        showNoMatches(this);
        return;
    }
    _matches->expandAll();
    _matches->resizeColumnToContents(0);
    _matches->resizeColumnToContents(1);
}

// Repertory data import

namespace
{
// The file chosen last; the next import's file dialog starts there.
QString s_importFile;

// Milliseconds between two rounds of pending events during the import.
constexpr qint64 s_eventInterval = 5;

// Whether the connection is inside a transaction: after some failures (a
// full disk, no memory) SQLite has rolled the transaction back by itself.
bool inTransaction(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* const access = *static_cast<sqlite3* const*>(handle.constData());
    return access && !sqlite3_get_autocommit(access);
}

// A failure of the file or the disk rather than of the row being written.
bool isStorageFailure(const QSqlError& error)
{
    switch (error.nativeErrorCode().toInt() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

QVariant nullable(const QString& text)
{
    return text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}
} // namespace

void rpZavuzeduvad::importData()
{
    // Every modal step below runs events: should the window go meanwhile, nothing more is touched.
    const QPointer<rpZavuzeduvad> self(this);
    const QString applicationName = QCoreApplication::applicationName();

    // Without a documents folder the dialog opens the home folder.
    if (s_importFile.isEmpty())
        s_importFile = documentsFolder();
    const QString chosen = askOpenFileName(this, tr("Datei auswählen"), s_importFile, QStringLiteral("*.csv"));
    if (!self)
        return;
    if (chosen.isEmpty()) {
        editRepertoryVersion();
        return;
    }
    s_importFile = chosen;

    QFile file(chosen);
    if (!file.open(QIODevice::ReadOnly)) {
        rpMessageBox::critical(nullptr, applicationName, tr("Die Datei kann nicht zum Lesen geöffnet werden."),
                               QMessageBox::Ok);
        if (self)
            editRepertoryVersion();
        return;
    }
    QFile logFile(chosen + QStringLiteral(".log"));
    QTextStream log;
    const bool logging = logFile.open(QIODevice::WriteOnly | QIODevice::Text);
    if (logging) {
        log.setDevice(&logFile);
        log.setEncoding(QStringConverter::System);
    } else {
        rpMessageBox::critical(nullptr, applicationName,
                               tr("Die Protokolldatei kann nicht zum Schreiben geöffnet werden."), QMessageBox::Ok);
    }

    const QMessageBox::StandardButton answer =
        rpMessageBox::question(this, applicationName, tr("Sollen die vorhandenen Daten überschrieben werden?"),
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (!self)
        return;
    if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
        editRepertoryVersion();
        return;
    }
    // An import that leaves the data unchanged leaves the window showing and
    // searching what it did before: each imported row sets the author and
    // title that the searches and the key follow, the title bar is reset, and
    // Yes clears the tree, which is then loaded again from the kept rows.
    const QString shownTitle = windowTitle();
    const QString shownAuthor = m_author;
    const QString shownZavuzeduvad = m_zavuzeduvad;
    bool treeCleared = false;
    const auto showAsBefore = [&] {
        m_author = shownAuthor;
        m_zavuzeduvad = shownZavuzeduvad;
        setWindowTitle(shownTitle);
        if (treeCleared) {
            const WaitCursor waitCursor;
            loadRepertory();
        }
    };
    if (answer == QMessageBox::Yes) {
        treeCleared = _twSymptoms->topLevelItemCount() > 0;
        clearTree(_twSymptoms);
        m_highlighted = nullptr;
        m_lastFindKey.clear();
    }
    // The whole import, the deletion after Yes included, is one transaction:
    // killed, cut off from power or failing on the disk, it leaves the file
    // as it was before. A cancel and a refused row commit the rows before them.
    QSqlDatabase db = repertoryDatabase();
    if (!db.transaction()) {
        showAsBefore();
        if (!self)
            return;
        rpMessageBox::critical(this, applicationName, db.lastError().text(), QMessageBox::Ok);
        if (self)
            editRepertoryVersion();
        return;
    }
    if (answer == QMessageBox::Yes) {
        QSqlQuery remove(db);
        if (!remove.exec(QStringLiteral("DELETE FROM T_Symptoms"))) {
            const QString error = remove.lastError().text();
            remove.finish();
            db.rollback();
            showAsBefore();
            if (!self)
                return;
            rpMessageBox::critical(this, applicationName, error, QMessageBox::Ok);
            file.close();
            if (self)
                editRepertoryVersion();
            return;
        }
    }

    setWindowTitle(applicationName);

    const int size = int(qMin<qint64>(file.size(), std::numeric_limits<int>::max()));
    QPointer<QProgressDialog> progress = new QProgressDialog(tr("Datenimport ..."), tr("Abbruch"), 0, size, this,
                                                             Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setWindowTitle(applicationName);
    progress->show();

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO T_Symptoms (oid, number, chapter, category, subCategory1, subCategory2, subCategory3, "
        "subCategory4, author, zavuzeduvad, drugs) VALUES(:0, :1, :2, :3, :4, :5, :6, :7, :8, :9, :10)"));

    QString failure;
    bool undo = false;
    ImportNumberCheck numbers;
    qint64 read = 0;
    int lineNumber = 0;
    QElapsedTimer sinceEvents;
    while (progress && !progress->wasCanceled() && !file.atEnd()) {
        ++lineNumber;
        const QString text = importLineText(file.readLine());
        read += text.size();
        // Often enough for the dialog and its cancel button to answer at once,
        // seldom enough not to cost more than the line itself. The bar moves
        // at the same rounds: a modal progress dialog runs the pending events
        // whenever its value changes. The last line always sets its value, so
        // that the dialog resets itself there as it does at its maximum.
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= s_eventInterval || file.atEnd()) {
            progress->setValue(int(qMin<qint64>(read, size)));
            if (!self || !progress)
                break;
            QCoreApplication::processEvents();
            if (!self || !progress)
                break;
            sinceEvents.start();
        }

        const ImportLine line = parseImportLine(text);
        if (line.kind == ImportLine::TooFewFields) {
            if (logging)
                log << tooFewFieldsMessage(lineNumber, text);
            continue;
        }
        if (line.kind == ImportLine::Comment) {
            if (logging)
                log << commentMessage(lineNumber);
            continue;
        }
        if (const qint64 expected = numbers.expectedBefore(line.number); expected && logging)
            log << gapMessage(expected);

        m_author = line.author;
        m_zavuzeduvad = line.title;
        insert.bindValue(0, QUuid::createUuid().toString());
        insert.bindValue(1, line.number);
        for (int i = 0; i < 6; ++i)
            insert.bindValue(2 + i, nullable(line.levels[i]));
        insert.bindValue(8, nullable(line.author));
        insert.bindValue(9, nullable(line.title));
        insert.bindValue(10, encryptText(line.drugs));
        if (!insert.exec()) {
            failure = insert.lastError().text();
            // A refused row keeps the rows before it; a failing file keeps
            // nothing of the import, and may have ended the transaction itself.
            undo = isStorageFailure(insert.lastError()) || !inTransaction(db);
            break;
        }
    }
    insert.finish();
    // The outcome is written before anything else is shown, and no
    // transaction stays open for the version dialog to write into.
    if (!undo && !db.commit()) {
        const QString error = db.lastError().text();
        failure = failure.isEmpty() ? error : failure + QLatin1Char('\n') + error;
        undo = true;
    }
    if (undo && inTransaction(db))
        db.rollback();
    delete progress;
    file.close();
    log.flush();
    logFile.close();
    if (!self)
        return;
    if (undo) {
        showAsBefore();
        if (!self)
            return;
        rpMessageBox::critical(this, applicationName,
                               failure + QStringLiteral("\n\n") +
                                   tr("Der Datenimport wurde rückgängig gemacht. Die Daten sind unverändert."),
                               QMessageBox::Ok);
        if (self)
            editRepertoryVersion();
        return;
    }
    if (!failure.isEmpty()) {
        rpMessageBox::critical(this, applicationName, failure, QMessageBox::Ok);
        if (self)
            editRepertoryVersion();
        return;
    }

    // Files that could not be given the tree index when they were opened get it here.
    createRepertoryIndex(db);
    fillRepertoryCombo();
    loadRepertory();
    editRepertoryVersion();
}

// Repertory-version dialog

void rpZavuzeduvad::editRepertoryVersion()
{
    // Held by pointer: the window may be deleted while the dialog runs.
    QPointer<rpRepertoryVersion> dialog = new rpRepertoryVersion(this);
    dialog->exec();
    delete dialog;
}
