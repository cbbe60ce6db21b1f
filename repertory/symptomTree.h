#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

class rpSymptomItem;

// Finds the first child of each label under each parent while a repertory is
// loaded, so that a step along a row's path does not scan all siblings. Rows
// in the load's order append the children of a parent in ascending order of
// their labels; while a parent's labels rise strictly, its children are
// searched by halving. A parent whose labels stop rising (equal labels, or an
// order the database's collation gives differently) has its children entered
// in a hash from then on, the first child of each label only: later nodes with
// the same label are never found, exactly as a scan from the first child
// would not find them.
class SymptomPathIndex
{
public:
    SymptomPathIndex() = default;
    SymptomPathIndex(const SymptomPathIndex&) = delete;
    SymptomPathIndex& operator=(const SymptomPathIndex&) = delete;
    // Deletes the children it still holds.
    ~SymptomPathIndex() { qDeleteAll(m_held); }

    QTreeWidgetItem* firstChild(QTreeWidgetItem* parent, const QString& label) const;
    // Notes child, just appended to parent with that label.
    void noteChild(QTreeWidgetItem* parent, QTreeWidgetItem* child, const QString& label);
    void clear()
    {
        m_children.clear();
        m_unordered.clear();
        m_lastRoot = nullptr;
        m_lastPath.clear();
        m_lastNodes.clear();
        m_holder = nullptr;
        qDeleteAll(m_held);
        m_held.clear();
    }

    // From now on the children appended to holder through the index are kept
    // in the index's own list, not in holder: a tree built beneath a node
    // outside any view then goes into a view without being taken from that
    // node first, which visits every node of it.
    void holdChildrenOf(QTreeWidgetItem* holder)
    {
        qDeleteAll(m_held);
        m_held.clear();
        m_holder = holder;
    }
    // The children held for the holder, in their order, now the caller's; the
    // index holds none afterwards.
    QList<QTreeWidgetItem*> takeHeldChildren()
    {
        QList<QTreeWidgetItem*> held;
        held.swap(m_held);
        return held;
    }

    // The children of parent as the index knows them.
    int childCount(QTreeWidgetItem* parent) const
    {
        return parent == m_holder ? int(m_held.size()) : parent->childCount();
    }
    QTreeWidgetItem* child(QTreeWidgetItem* parent, int i) const
    {
        return parent == m_holder ? m_held.at(i) : parent->child(i);
    }
    void append(QTreeWidgetItem* parent, QTreeWidgetItem* child);

    // The path walked last and the node found for each of its texts. Rows in
    // the load's order share most of their path with the row before; a node
    // once found stays the first child with its label (nodes are only ever
    // appended), so the shared part need not be looked up again.
    int sharedPrefix(QTreeWidgetItem* root, const QStringList& path, QTreeWidgetItem** node) const;
    void rememberPath(QTreeWidgetItem* root, const QStringList& path, int from, QTreeWidgetItem* const* nodes);

private:
    struct Key
    {
        QTreeWidgetItem* parent;
        QString label;
        bool operator==(const Key& other) const { return parent == other.parent && label == other.label; }
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.parent, key.label); }

    // The children of the parents in m_unordered, the first of each label.
    QHash<Key, QTreeWidgetItem*> m_children;
    QSet<QTreeWidgetItem*> m_unordered;
    QTreeWidgetItem* m_lastRoot = nullptr;
    QStringList m_lastPath;
    QList<QTreeWidgetItem*> m_lastNodes;
    QTreeWidgetItem* m_holder = nullptr;
    QList<QTreeWidgetItem*> m_held;
};

// Walks from root along path (level texts from the chapter down): at each step
// the first child whose column-0 text equals the text exactly, or a new path
// node appended as the last child. Returns the node for the last text, or root
// for an empty path. Without an index the children are scanned.
QTreeWidgetItem* findOrCreateSymptomPath(QTreeWidgetItem* root, const QStringList& path, SymptomPathIndex* index);

// The six level texts of a row, from the chapter down.
struct SymptomLevels
{
    QString text[6];
};

// The deepest non-empty level (empty when all six are empty); path receives
// the levels above it, empty ones included, from the chapter down.
QString symptomLabel(const SymptomLevels& levels, QStringList* path);

// Appends child as parent's last child and notes it in the index, if any.
void appendSymptomNode(QTreeWidgetItem* parent, QTreeWidgetItem* child, SymptomPathIndex* index);

// Labels item after its row and appends it beneath the path of its row under root.
void placeSymptomItem(QTreeWidgetItem* root, rpSymptomItem* item, const SymptomLevels& levels, SymptomPathIndex* index);
