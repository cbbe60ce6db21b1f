/*
 * Builds the symptom tree from rows: placeSymptomItem splits a row's six level texts into a path
 * and a label, findOrCreateSymptomPath walks or creates the nodes of that path, and the row's item
 * goes beneath the last of them. With a SymptomPathIndex, a walk first reuses the nodes of the
 * part of its path shared with the previous walk, then finds each child by halving or, for parents
 * whose labels stopped rising, by hash. New children pass through the index so that its held list
 * and hash stay current. Without an index, children are scanned from the first.
 */
#include "symptomTree.h"

#include "rpSymptomItem.h"

QTreeWidgetItem* SymptomPathIndex::firstChild(QTreeWidgetItem* parent, const QString& label) const
{
    // The emptiness test skips the set lookup while every parent is still ordered.
    if (!m_unordered.isEmpty() && m_unordered.contains(parent))
        return m_children.value(Key{parent, label}, nullptr);
    // The labels rise strictly: the last child is the one looked for most
    // often, and no child comes after a label above the last one.
    int high = childCount(parent) - 1;
    if (high < 0)
        return nullptr;
    // For children "A", "C", "E": "F" is above "E" and gives null at once, "E" returns the last
    // child, and "B" goes on to halve over "A" and "C".
    QTreeWidgetItem* last = child(parent, high);
    const int order = label.compare(last->text(0));
    if (order >= 0)
        return order == 0 ? last : nullptr;
    int low = 0;
    // The last child has already been compared, so it is left out of the halving.
    --high;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        QTreeWidgetItem* candidate = child(parent, middle);
        const int found = label.compare(candidate->text(0));
        if (found == 0)
            return candidate;
        if (found < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return nullptr;
}

void SymptomPathIndex::append(QTreeWidgetItem* parent, QTreeWidgetItem* child)
{
    if (parent == m_holder)
        m_held.append(child);
    else
        parent->addChild(child);
}

void SymptomPathIndex::noteChild(QTreeWidgetItem* parent, QTreeWidgetItem* child, const QString& label)
{
    if (m_unordered.isEmpty() || !m_unordered.contains(parent)) {
        const int count = childCount(parent);
        // The count already includes the new child, so count - 2 is the previous last one.
        // Children "A", "B" and a new "B" fail the strict test and move the parent to the hash.
        if (count < 2 || this->child(parent, count - 2)->text(0) < label)
            return;
        // The labels stop rising here: from now on this parent's children are
        // found through the hash, which gets every child but the new one first.
        m_unordered.insert(parent);
        for (int i = 0; i < count - 1; ++i) {
            QTreeWidgetItem* earlier = this->child(parent, i);
            m_children.insert(Key{parent, earlier->text(0)}, earlier);
        }
    }
    // Only a label's first child is stored, so a later duplicate leaves the earlier entry in
    // place.
    QTreeWidgetItem*& first = m_children[Key{parent, label}];
    if (!first)
        first = child;
}

int SymptomPathIndex::sharedPrefix(QTreeWidgetItem* root, const QStringList& path, QTreeWidgetItem** node) const
{
    // Nodes remembered under another root are of no use here.
    if (root != m_lastRoot)
        return 0;
    const qsizetype limit = qMin(path.size(), m_lastPath.size());
    qsizetype shared = 0;
    while (shared < limit && path.at(shared) == m_lastPath.at(shared))
        ++shared;
    // With nothing shared, node is left at the caller's start.
    if (shared > 0)
        *node = m_lastNodes.at(shared - 1);
    return int(shared);
}

void SymptomPathIndex::rememberPath(QTreeWidgetItem* root, const QStringList& path, int from,
                                    QTreeWidgetItem* const* nodes)
{
    // A new root discards the old nodes; sharedPrefix has returned 0 for it, so nodes starts at
    // the first text.
    if (root != m_lastRoot) {
        m_lastRoot = root;
        from = 0;
    }
    m_lastPath = path;
    // Entries below from keep the nodes of the shared prefix from the walk before.
    m_lastNodes.resize(path.size());
    for (qsizetype i = from; i < path.size(); ++i)
        m_lastNodes[i] = nodes[i - from];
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
    if (index) {
        index->append(parent, child);
        index->noteChild(parent, child, label);
    } else {
        parent->addChild(child);
    }
}
} // namespace

QTreeWidgetItem* findOrCreateSymptomPath(QTreeWidgetItem* root, const QStringList& path, SymptomPathIndex* index)
{
    QTreeWidgetItem* current = root;
    const int shared = index ? index->sharedPrefix(root, path, &current) : 0;
    // nodes is indexed from shared; the heap list is needed only when more than six texts remain
    // to be walked.
    QTreeWidgetItem* walked[6];
    QList<QTreeWidgetItem*> longer; // only for paths deeper than a row's six levels
    QTreeWidgetItem** nodes = walked;
    if (path.size() - shared > 6) {
        longer.resize(path.size() - shared);
        nodes = longer.data();
    }
    for (qsizetype i = shared; i < path.size(); ++i) {
        const QString& text = path.at(i);
        QTreeWidgetItem* next = index ? index->firstChild(current, text) : scanChildren(current, text);
        if (!next) {
            // A node is created only when no child has the text, and it is appended after all
            // existing children.
            auto* node = new rpSymptomItem;
            node->setText(0, text);
            appendChild(current, node, text, index);
            next = node;
        }
        current = next;
        nodes[i - shared] = current;
    }
    if (index)
        index->rememberPath(root, path, shared, nodes);
    return current;
}

QString symptomLabel(const SymptomLevels& levels, QStringList* path)
{
    // Levels "Mind", "", "Night", "", "", "" give deepest 2, path ["Mind", ""] and label "Night".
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
    // The item is noted in the index under its label, so a later row whose path passes that label
    // walks through this item.
    appendSymptomNode(findOrCreateSymptomPath(root, path, index), item, index);
}
