/*
 * Reads QTreeWidget contents for assertions: an indented text outline, a preorder list of nodes,
 * label paths to and from a node, and the texts of top-level rows.
 */
#include "treeOutline.h"

QString outline(QTreeWidgetItem* node, int depth)
{
    QString text;
    for (int i = 0; i < node->childCount(); ++i) {
        QTreeWidgetItem* child = node->child(i);
        // Two spaces per level. For example, a top-level "Head" numbered 3 with a child "Eyes"
        // gives "[Head] (3)\n  [Eyes]\n".
        text += QString(depth * 2, ' ') + '[' + child->text(0) + ']';
        if (!child->text(1).isEmpty())
            text += " (" + child->text(1) + ')';
        text += '\n' + outline(child, depth + 1);
    }
    return text;
}

QList<QTreeWidgetItem*> descendants(QTreeWidgetItem* root)
{
    QList<QTreeWidgetItem*> nodes;
    for (int i = 0; i < root->childCount(); ++i)
        nodes << root->child(i) << descendants(root->child(i));
    return nodes;
}

QStringList labelPath(QTreeWidgetItem* node)
{
    QStringList labels;
    // The walk ends when parent() gives null, or at an item that belongs to no tree widget.
    for (; node && node->treeWidget(); node = node->parent())
        labels.prepend(node->text(0));
    return labels;
}

QTreeWidgetItem* nodeAt(QTreeWidgetItem* root, const QStringList& labels)
{
    QTreeWidgetItem* current = root;
    for (const QString& label : labels) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < current->childCount() && !next; ++i) {
            if (current->child(i)->text(0) == label)
                next = current->child(i);
        }
        if (!next)
            return nullptr;
        current = next;
    }
    return current;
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
    // The first two top-level rows are skipped; with fewer than two rows the list is empty.
    return columnTexts(calculation).mid(2);
}
