#pragma once

#include <QMap>
#include <QString>
#include <QTreeWidgetItem>
#include <QVariant>

class QObject;
class QSqlQuery;
class QTreeWidget;

// One row of a table of the user database, shown as a top-level item of a
// list. Keeps the row's values by lower-case column name, tracks whether they
// differ from what was last written, and writes the whole row back on request.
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
    // Writes the row when it is dirty; a failure is shown to the user and the
    // record stays dirty so that the next call tries again. Returns whether
    // the row in the database now matches the record.
    bool save();
    void setTable(const QString& table);

    QString table() const { return m_table; }
    bool isDirty() const { return m_dirty; }
    const QMap<QString, QVariant>& values() const { return m_values; }
    // The statement save() prepares: the keys in map order, one placeholder each.
    QString saveStatement() const;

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
    QMap<QString, QVariant> m_values;
    QString m_table;
    bool m_dirty;
};
