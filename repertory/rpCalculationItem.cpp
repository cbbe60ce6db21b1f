#include "rpCalculationItem.h"

#include "imageReader.h"
#include "ranking.h"

rpCalculationItem::rpCalculationItem(QTreeWidgetItem* parent, const QString& label, const QString& drugs,
                                     const QString& oid)
    : QTreeWidgetItem(parent, QTreeWidgetItem::Type), m_oid(oid), m_grades(parseRemedyList(drugs))
{
    setText(0, label);
}

rpCalculationItem::~rpCalculationItem() = default;

QMap<QString, int>& rpCalculationItem::grades()
{
    return m_grades;
}

const QMap<QString, int>& rpCalculationItem::grades() const
{
    return m_grades;
}

QString rpCalculationItem::oid() const
{
    return m_oid;
}

QDataStream& operator<<(QDataStream& out, const rpCalculationItem& item)
{
    out.setVersion(QDataStream::Qt_4_6);
    out << static_cast<const QTreeWidgetItem&>(item) << item.m_oid;
    // Stored images hold the grades from the largest name down; QMap's own
    // writer goes the other way, so the pairs are written here.
    out << quint32(item.m_grades.size());
    for (auto it = item.m_grades.cend(); it != item.m_grades.cbegin();) {
        --it;
        out << it.key() << qint32(it.value());
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, rpCalculationItem& item)
{
    in.setVersion(QDataStream::Qt_4_6);
    // The item data and grades come through readers that accept only what the
    // writer above writes: the image may be a damaged stored one.
    if (readItemData(in, item))
        in >> item.m_oid;
    if (in.status() == QDataStream::Ok)
        readGrades(in, item.m_grades);
    else
        item.m_grades.clear();
    return in;
}
