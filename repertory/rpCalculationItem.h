#pragma once

#include <QDataStream>
#include <QMap>
#include <QString>
#include <QTreeWidgetItem>

// One top-level row of a calculation table: a gathered symptom with its
// remedies and grades, or one of the two summary rows.
class rpCalculationItem : public QTreeWidgetItem
{
public:
    // drugs is the symptom's remedy list text; only the parsed grades are kept.
    rpCalculationItem(QTreeWidgetItem* parent, const QString& label, const QString& drugs, const QString& oid);
    ~rpCalculationItem() override;

    QMap<QString, int>& grades();
    const QMap<QString, int>& grades() const;
    QString oid() const;

private:
    QString m_oid;
    QMap<QString, int> m_grades;

    friend QDataStream& operator<<(QDataStream& out, const rpCalculationItem& item);
    friend QDataStream& operator>>(QDataStream& in, rpCalculationItem& item);
};

// Tree-widget item data, then the identifier, then the grades (largest name
// first). Both set the stream to Qt_4_6, the version of the table's image.
QDataStream& operator<<(QDataStream& out, const rpCalculationItem& item);
QDataStream& operator>>(QDataStream& in, rpCalculationItem& item);
