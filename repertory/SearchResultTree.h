#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QTreeWidgetItem>

#include <utility>

// The full search's result tree, built outside any view: one node for each
// path of levels, found by its parent's node and its own text, so that two
// paths are one only when all their levels are equal ("a-b" + "c" and
// "a" + "b-c" are two paths). A parent's children have distinct texts.
//
// Hits come in the order of their numbers and mostly share their upper
// levels with the hit before, whose nodes are kept; below that a node is
// looked for as its parent's last child first, and only then by its parent
// and text in a hash, which holds the children of parents with more than one.
class SearchResultTree
{
public:
    SearchResultTree();
    ~SearchResultTree(); // deletes the nodes not taken
    SearchResultTree(const SearchResultTree&) = delete;
    SearchResultTree& operator=(const SearchResultTree&) = delete;

    // The node of a hit with these levels (from the chapter down, none of
    // them empty), made along its path where it is missing; null for none.
    QTreeWidgetItem* place(const QString* levels, int depth);

    // The top-level nodes, now the caller's; the tree holds none afterwards.
    QList<QTreeWidgetItem*> takeTopLevel();

private:
    // Null stands for the root, whose children are m_topLevel.
    int childCount(QTreeWidgetItem* parent) const;
    QTreeWidgetItem* lastChild(QTreeWidgetItem* parent) const;
    QTreeWidgetItem* find(QTreeWidgetItem* parent, const QString& text) const;
    QTreeWidgetItem* append(QTreeWidgetItem* parent, const QString& text, bool hit);

    QList<QTreeWidgetItem*> m_topLevel;
    QHash<std::pair<QTreeWidgetItem*, QString>, QTreeWidgetItem*> m_nodes;
    QString m_lastTexts[6];
    QTreeWidgetItem* m_lastNodes[6] = {};
    int m_lastDepth = 0;
    // New nodes are copied from one of two shapes, a hit's four columns or a
    // level's one, so that each node's column lists are sized once.
    QTreeWidgetItem m_hitShape;
    QTreeWidgetItem m_levelShape;
};
