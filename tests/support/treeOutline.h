#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

// A tree as indented lines: the label in brackets, then the number (column 1)
// in parentheses when there is one.
QString outline(QTreeWidgetItem* node, int depth = 0);

// Every node below root, each before its children, in the tree's order.
QList<QTreeWidgetItem*> descendants(QTreeWidgetItem* root);

// The labels from the top level down to node.
QStringList labelPath(QTreeWidgetItem* node);

// The node reached from root through the first child of each label in turn,
// nullptr when a label is missing.
QTreeWidgetItem* nodeAt(QTreeWidgetItem* root, const QStringList& labels);

// The texts of one column of the top-level rows.
QStringList columnTexts(const QTreeWidget* list, int column = 0);

// The labels of a calculation's symptom rows, below its two summary rows.
QStringList symptomLabels(const QTreeWidget* calculation);
