/*
 * Builds a calculation item from a query row or from a just-saved calculation, keeping its date
 * both as display text and in m_date. save writes edits of date and description back to
 * T_Calculations, keyed by the oid in column 2.
 */
#include "rpCalculationListItem.h"

#include "parseDate.h"
#include "rpPersistentData.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

rpCalculationListItem::rpCalculationListItem(QTreeWidget* list, QSqlQuery& query)
    : QTreeWidgetItem(list, QTreeWidgetItem::Type), m_date(query.value(0).toDateTime().date())
{
    // Only the date part is kept.
    setText(0, dateText(m_date));
    setText(1, query.value(1).toString());
    setText(2, query.value(2).toString());
    setFlags(flags() | Qt::ItemIsEditable);
}

rpCalculationListItem::rpCalculationListItem(QTreeWidget* list, const QDateTime& when, const QString& oid)
    : QTreeWidgetItem(list, QTreeWidgetItem::Type), m_date(when.date())
{
    setText(0, dateText(m_date));
    setText(2, oid);
    setFlags(flags() | Qt::ItemIsEditable);
}

rpCalculationListItem::~rpCalculationListItem() = default;

void rpCalculationListItem::save()
{
    // A description never set is stored as NULL, an emptied one as an empty text.
    const QString text = this->text(1);
    // A column never set returns a null QString, so a new calculation without a description writes
    // NULL.
    const QVariant description = text.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);

    const QDate date = parseDate(this->text(0));
    QSqlQuery query;
    if (date.isValid()) {
        m_date = date;
        query.prepare(QStringLiteral("UPDATE T_Calculations SET date=:0, description=:1 WHERE oid=:2"));
        query.bindValue(0, date);
        query.bindValue(1, description);
        query.bindValue(2, this->text(2));
    } else {
        query.prepare(QStringLiteral("UPDATE T_Calculations SET description=:0 WHERE oid=:1"));
        query.bindValue(0, description);
        query.bindValue(1, this->text(2));
    }
    // For an unreadable date such as "31.02.2024", parseDate gives an invalid QDate, so the column
    // is emptied while m_date and the stored date stay as they were.
    setText(0, dateText(date));
    if (!query.exec())
        rpPersistentData::showDatabaseError(nullptr, query.lastError().text());
}
