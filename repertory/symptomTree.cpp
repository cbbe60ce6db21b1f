#include "symptomTree.h"

#include "rpSymptomItem.h"

QTreeWidgetItem* SymptomPathIndex::firstChild(QTreeWidgetItem* parent, const QString& label) const
{
    return m_children.value(Key{parent, label}, nullptr);
}

void SymptomPathIndex::noteChild(QTreeWidgetItem* parent, QTreeWidgetItem* child, const QString& label)
{
    QTreeWidgetItem*& first = m_children[Key{parent, label}];
    if (!first)
        first = child;
}

namespace
{
QTreeWidgetItem* scanChildren(QTreeWidgetItem* parent, const QString& label)
{
    const int count = parent->childCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (child->text(0) == label)
            return child;
    }
    return nullptr;
}

void appendChild(QTreeWidgetItem* parent, QTreeWidgetItem* child, const QString& label, SymptomPathIndex* index)
{
    parent->addChild(child);
    if (index)
        index->noteChild(parent, child, label);
}
} // namespace

QTreeWidgetItem* findOrCreateSymptomPath(QTreeWidgetItem* root, const QStringList& path, SymptomPathIndex* index)
{
    QTreeWidgetItem* current = root;
    for (const QString& text : path) {
        QTreeWidgetItem* next = index ? index->firstChild(current, text) : scanChildren(current, text);
        if (!next) {
            auto* node = new rpSymptomItem;
            node->setText(0, text);
            appendChild(current, node, text, index);
            next = node;
        }
        current = next;
    }
    return current;
}

QString symptomLabel(const SymptomLevels& levels, QStringList* path)
{
    int deepest = 5;
    while (deepest >= 0 && levels.text[deepest].isEmpty())
        --deepest;
    path->clear();
    if (deepest < 0)
        return QString();
    path->reserve(deepest);
    for (int i = 0; i < deepest; ++i)
        path->append(levels.text[i]);
    return levels.text[deepest];
}

void appendSymptomNode(QTreeWidgetItem* parent, QTreeWidgetItem* child, SymptomPathIndex* index)
{
    appendChild(parent, child, child->text(0), index);
}

void placeSymptomItem(QTreeWidgetItem* root, rpSymptomItem* item, const SymptomLevels& levels, SymptomPathIndex* index)
{
    QStringList path;
    item->setText(0, symptomLabel(levels, &path));
    appendSymptomNode(findOrCreateSymptomPath(root, path, index), item, index);
}
