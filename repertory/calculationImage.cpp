#include "calculationImage.h"

#include "imageReader.h"
#include "rpCalculationItem.h"

#include <QDataStream>
#include <QString>
#include <QTreeWidgetItem>

bool hasSummaryRows(const QByteArray& image)
{
    QDataStream in(image);
    in.setVersion(QDataStream::Qt_4_6);
    QString title;
    QTreeWidgetItem header;
    in >> title;
    // The checking reader: a damaged header must not reach the library's.
    readItemData(in, header);
    for (int row = 0; row < 2; ++row) {
        rpCalculationItem item(nullptr, QString(), QString(), QString());
        in >> item;
        // A summary row carries no symptom and no grades.
        if (in.status() != QDataStream::Ok || !item.oid().isNull() || !item.grades().isEmpty())
            return false;
    }
    return true;
}
