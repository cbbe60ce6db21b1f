#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QVariant>

class QObject;
class QSqlQuery;
class QTreeWidget;
class QWidget;

// One row of a table of the user database, shown as a top-level item of a
// list. Keeps the row's values by lower-case column name, tracks which of them
// changed since they were last written, and writes them back on request.
class rpPersistentData : public QTreeWidgetItem
{
public:
    // The record of the row the query stands on; clean.
    rpPersistentData(QTreeWidget* list, QSqlQuery& query);
    // A new record holding a fresh oid; dirty until it is first written.
    explicit rpPersistentData(QTreeWidget* list);
    ~rpPersistentData() override;

    virtual void updateDisplay() = 0;

    QVariant value(const QString& column) const;
    void setValue(const QString& column, const QVariant& value);
    // Writes the record when it is dirty: a new one as a whole row, one read
    // from a row (or written before) by changing only the columns set or
    // removed since, or as a whole row again when its row has gone. A failure
    // is shown to the user (in a box over errorParent, or over the item's
    // list without one) and the record keeps its changes, so that the next
    // call tries again. Returns whether the row in the database now matches
    // the record.
    bool save(QWidget* errorParent = nullptr);
    void setTable(const QString& table);

    QString table() const { return m_table; }
    bool isDirty() const { return m_dirty; }
    const QMap<QString, QVariant>& values() const { return m_values; }
    // The statement that writes the whole row: the keys in map order, one
    // placeholder each.
    QString saveStatement() const;
    // The statement that writes the changed columns of an existing row, in
    // key order, the oid last.
    QString updateStatement() const;

    // The column an editor is bound to by its object name ("_rpZipCode" ->
    // "zipcode", "_rpRemarks_2" -> "remarks"); a null string for objects
    // whose name does not start with "_rp".
    static QString columnForWidget(const QObject* widget);

    // Whether a new value equals the stored one: the new value is converted to
    // the stored value's type first, numbers of different types compare as
    // numbers. A QDate thus equals the ISO text of the same day, and a text of
    // digits the number it spells.
    static bool sameValue(const QVariant& stored, const QVariant& value);
    // Invalid, null, or a date/time that is no date/time: nothing to store.
    static bool isEmptyValue(const QVariant& value);

    // The critical box every failed statement on the user database shows:
    // the driver's error text under the application name, with Ok alone.
    static void showDatabaseError(QWidget* parent, const QString& text);

protected:
    // What a list column shows for a value the record lacks.
    static QString noValueText() { return QStringLiteral("?????????"); }
    // The same box with the item's list as parent.
    void showDatabaseError(const QString& text) const;

private:
    // The columns set or removed since the last write, in key order.
    QStringList changedColumns() const;
    bool exec(QSqlQuery& query, const QString& statement, const QVariantList& values) const;

    QMap<QString, QVariant> m_values;
    QString m_table;
    bool m_dirty;
    // The columns set or removed since the record was read or last written.
    QSet<QString> m_changed;
    // Whether the record has a row to change: read from one, or written.
    bool m_hasRow;
};
