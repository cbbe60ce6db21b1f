/*
 * Keeps one database row as an item of a tree list: its non-empty values by lower-case column
 * name, the columns set since the last write, and whether it is dirty or has a row yet. A record
 * is either read from a query's current row or made new with a fresh oid. setValue notes a change
 * only when the value really differs. save first updates just the changed columns by oid, and
 * falls back to a REPLACE of the whole row when there is no row or none was affected; a failure is
 * shown in a message box.
 */
#include "rpPersistentData.h"

#include "rpMessageBox.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QUuid>

namespace
{
// Numeric kinds, bool included, which sameValue compares by number rather than by type.
bool isNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isFloatingPoint(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Float || id == QMetaType::Double;
}
} // namespace

// Empty values are not kept, so value() gives an invalid QVariant for them and they take no place
// in a REPLACE; the record starts clean.
rpPersistentData::rpPersistentData(QTreeWidget* list, QSqlQuery& query)
    : QTreeWidgetItem(list, QTreeWidgetItem::Type), m_dirty(false), m_hasRow(true)
{
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QVariant v = record.value(i);
        if (!isEmptyValue(v))
            m_values.insert(record.fieldName(i).toLower(), v);
    }
}

// A new record has no row and is dirty from the start, so save writes it whole, with just the
// generated oid unless values are set.
rpPersistentData::rpPersistentData(QTreeWidget* list)
    : QTreeWidgetItem(list, QTreeWidgetItem::Type), m_dirty(true), m_hasRow(false)
{
    m_values.insert(QStringLiteral("oid"), QUuid::createUuid().toString());
}

rpPersistentData::~rpPersistentData() = default;

QVariant rpPersistentData::value(const QString& column) const
{
    return m_values.value(column.toLower());
}

// An empty value removes the column, and counts as a change only when it was there; a value that
// sameValue finds equal changes nothing, so an editor giving stored 3 back as the text "3" leaves
// the record clean.
void rpPersistentData::setValue(const QString& column, const QVariant& value)
{
    const QString key = column.toLower();
    if (!isEmptyValue(value)) {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd() || !sameValue(*it, value)) {
            m_values.insert(key, value);
            m_changed.insert(key);
            m_dirty = true;
        }
    } else if (m_values.remove(key) > 0) {
        m_changed.insert(key);
        m_dirty = true;
    }
}

// Names follow m_values's order and placeholders are numbered from 0, matching the order of
// m_values.values() that save binds.
QString rpPersistentData::saveStatement() const
{
    QString statement = QStringLiteral("REPLACE INTO %1 (").arg(m_table);
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        statement += it.key() + QStringLiteral(", ");
    statement.chop(2);
    statement += QStringLiteral(") VALUES(");
    for (int i = 0; i < m_values.size(); ++i)
        statement += QStringLiteral(":%1, ").arg(i);
    statement.chop(2);
    statement += QLatin1Char(')');
    return statement;
}

QStringList rpPersistentData::changedColumns() const
{
    QStringList columns(m_changed.cbegin(), m_changed.cend());
    columns.sort();
    return columns;
}

// Example: changed {weight, name} sort to name, weight, giving UPDATE t SET name=:0, weight=:1
// WHERE oid=:2; save binds the oid last to match.
QString rpPersistentData::updateStatement() const
{
    const QStringList columns = changedColumns();
    QString statement = QStringLiteral("UPDATE %1 SET ").arg(m_table);
    for (int i = 0; i < columns.size(); ++i)
        statement += QStringLiteral("%1=:%2, ").arg(columns[i]).arg(i);
    statement.chop(2);
    statement += QStringLiteral(" WHERE oid=:%1").arg(columns.size());
    return statement;
}

bool rpPersistentData::exec(QSqlQuery& query, const QString& statement, const QVariantList& values) const
{
    if (!query.prepare(statement))
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    return query.exec();
}

bool rpPersistentData::save(QWidget* errorParent)
{
    // A clean record is not written and counts as written.
    if (!m_dirty)
        return true;

    QSqlQuery query;
    bool ok = true;
    bool written = false;
    // Only the changed columns: a value the program read but cannot give back
    // byte for byte (a text that is not UTF-8, say) stays as it is stored.
    // A dirty record with a row always has changed columns.
    if (m_hasRow) {
        QVariantList values;
        for (const QString& column : changedColumns())
            values << m_values.value(column); // a removed column becomes NULL
        values << m_values.value(QStringLiteral("oid"));
        ok = exec(query, updateStatement(), values);
        written = ok && query.numRowsAffected() > 0;
    }
    // A new record, or one whose row has gone meanwhile: the whole row, so
    // that nothing typed is lost.
    if (ok && !written) {
        // A fresh query, so nothing prepared or bound for the update carries over to the REPLACE.
        query = QSqlQuery();
        ok = exec(query, saveStatement(), m_values.values());
    }
    if (!ok) {
        showDatabaseError(errorParent ? errorParent : treeWidget(), query.lastError().text());
        return false;
    }
    // Reached only after a successful write: on failure the record stays dirty with its changes,
    // for a later save to try again.
    m_dirty = false;
    m_hasRow = true;
    m_changed.clear();
    return true;
}

void rpPersistentData::setTable(const QString& table)
{
    m_table = table;
}

// Example: _rpWeight_2 binds column weight; _rpName, with no later underscore, binds name; a name
// without the _rp prefix gives a null string.
QString rpPersistentData::columnForWidget(const QObject* widget)
{
    const QString name = widget ? widget->objectName() : QString();
    if (!name.startsWith(QLatin1String("_rp")))
        return QString();
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    QString column = name.mid(3, underscore > 0 ? underscore - 3 : -1).toLower();
    // The prefix alone, or an underscore right after it, binds nothing: an
    // empty column, which callers tell apart from the null of unbound objects.
    if (column.isNull())
        column = QString::fromLatin1("");
    return column;
}

// Numbers of different kinds compare as doubles when either is floating, else as 64-bit integers,
// so int 1 equals double 1.0; other values are converted to the stored type, and a failed
// conversion counts as different.
bool rpPersistentData::sameValue(const QVariant& stored, const QVariant& value)
{
    if (stored.metaType() == value.metaType())
        return stored == value;
    if (isNumber(stored) && isNumber(value)) {
        if (isFloatingPoint(stored) || isFloatingPoint(value))
            return stored.toDouble() == value.toDouble();
        return stored.toLongLong() == value.toLongLong();
    }
    QVariant converted = value;
    if (!converted.canConvert(stored.metaType()) || !converted.convert(stored.metaType()))
        return false;
    return stored == converted;
}

// Invalid, null, and null date, time or date-time values all count as empty: they are neither kept
// nor written.
bool rpPersistentData::isEmptyValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.metaType().id()) {
    case QMetaType::QDate:
        return value.toDate().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    case QMetaType::QTime:
        return value.toTime().isNull();
    default:
        return false;
    }
}

void rpPersistentData::showDatabaseError(QWidget* parent, const QString& text)
{
    rpMessageBox::critical(parent, QCoreApplication::applicationName(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void rpPersistentData::showDatabaseError(const QString& text) const
{
    showDatabaseError(treeWidget(), text);
}
