/*
 * Builds the result tree one hit at a time. place walks a hit's levels, reusing the previous hit's
 * nodes while the levels match. For each level after that, it asks find and then calls append if
 * nothing is found. append copies a node from one of the two shapes and adds it to the hash once
 * its parent has two children. takeTopLevel hands the nodes to the caller and clears every cached
 * pointer.
 */
#include "SearchResultTree.h"

SearchResultTree::SearchResultTree()
{
    m_hitShape.setText(3, QString());
    // A hit is taken to stay a leaf until a later hit lies beneath it: a
    // leaf, so marked, is not stored as expanded by the view's expandAll.
    m_hitShape.setFlags(m_hitShape.flags() | Qt::ItemNeverHasChildren);
    m_levelShape.setText(0, QString());
}

SearchResultTree::~SearchResultTree()
{
    qDeleteAll(m_topLevel);
}

QList<QTreeWidgetItem*> SearchResultTree::takeTopLevel()
{
    QList<QTreeWidgetItem*> taken;
    // Swapping leaves m_topLevel empty, so the destructor frees none of the nodes taken. Clearing
    // m_nodes and m_lastDepth stops later calls from using pointers the caller now owns.
    taken.swap(m_topLevel);
    m_nodes.clear();
    m_lastDepth = 0;
    return taken;
}

int SearchResultTree::childCount(QTreeWidgetItem* parent) const
{
    return parent ? parent->childCount() : int(m_topLevel.size());
}

QTreeWidgetItem* SearchResultTree::lastChild(QTreeWidgetItem* parent) const
{
    const int count = childCount(parent);
    if (count == 0)
        return nullptr;
    return parent ? parent->child(count - 1) : m_topLevel.last();
}

QTreeWidgetItem* SearchResultTree::find(QTreeWidgetItem* parent, const QString& text) const
{
    QTreeWidgetItem* const last = lastChild(parent);
    if (!last)
        return nullptr;
    if (last->text(0) == text)
        return last;
    // An only child that differs: the parent has none with this text.
    if (childCount(parent) == 1)
        return nullptr;
    return m_nodes.value(std::pair<QTreeWidgetItem*, QString>(parent, text), nullptr);
}

QTreeWidgetItem* SearchResultTree::append(QTreeWidgetItem* parent, const QString& text, bool hit)
{
    auto* node = new QTreeWidgetItem(hit ? m_hitShape : m_levelShape);
    node->setText(0, text);
    if (parent) {
        // A hit that gains children loses its leaf mark, so expandAll can expand it.
        if (parent->flags() & Qt::ItemNeverHasChildren)
            parent->setFlags(parent->flags() & ~Qt::ItemNeverHasChildren);
        parent->addChild(node);
    } else {
        m_topLevel.append(node);
    }
    // From its second child on, a parent's children are found through the hash.
    const int count = childCount(parent);
    // The first child was not hashed while it was the only one. For children "a" then "b", both
    // (parent, "a") and (parent, "b") enter the hash here.
    if (count == 2) {
        QTreeWidgetItem* const first = parent ? parent->child(0) : m_topLevel.first();
        m_nodes.insert(std::pair<QTreeWidgetItem*, QString>(parent, first->text(0)), first);
    }
    if (count >= 2)
        m_nodes.insert(std::pair<QTreeWidgetItem*, QString>(parent, text), node);
    return node;
}

QTreeWidgetItem* SearchResultTree::place(const QString* levels, int depth)
{
    QTreeWidgetItem* current = nullptr;
    bool shared = true;
    for (int level = 0; level < depth; ++level) {
        const QString& text = levels[level];
        // After the first differing level, every deeper level is looked up. For a previous path
        // a/b/c and a new one a/x/c, only level 0 is reused.
        shared = shared && level < m_lastDepth && text == m_lastTexts[level];
        if (shared) {
            current = m_lastNodes[level];
            continue;
        }
        QTreeWidgetItem* node = find(current, text);
        if (!node)
            node = append(current, text, level + 1 == depth);
        current = node;
        m_lastTexts[level] = text;
        m_lastNodes[level] = current;
    }
    m_lastDepth = depth;
    return current;
}
