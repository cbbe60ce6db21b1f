#include "treeOutline.h"

QString outline(QTreeWidgetItem* node, int depth)
{
    QString text;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        text += QString(depth * 2, ' ') + '[' + child->text(0) + ']';
        if (!child->text(1).isEmpty())
            text += " (" + child->text(1) + ')';
        text += '\n' + outline(child, depth + 1);
    }
    return text;
}

QStringList columnTexts(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

QStringList symptomLabels(const QTreeWidget* calculation)
{
    return columnTexts(calculation).mid(2);
}
