#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTreeWidgetItem>

class QSqlQuery;
class QTreeWidget;

// One saved calculation in the list: column 0 its date, column 1 its
// description, column 2 (not shown) its oid. Date and description are edited
// in place.
class rpCalculationListItem : public QTreeWidgetItem
{
public:
    // The row the query stands on, its columns being date, description, oid.
    rpCalculationListItem(QTreeWidget* list, QSqlQuery& query);
    // A calculation just saved.
    rpCalculationListItem(QTreeWidget* list, const QDateTime& when, const QString& oid);
    ~rpCalculationListItem() override;

    // Writes the date and description to the row; a date that cannot be
    // read leaves the stored date alone.
    void save();

    QDate date() const { return m_date; }

private:
    QDate m_date;
};
