#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

// A tree as indented lines: the label in brackets, then the number (column 1)
// in parentheses when there is one.
QString outline(QTreeWidgetItem* node, int depth = 0);

// The texts of one column of the top-level rows.
QStringList columnTexts(const QTreeWidget* list, int column = 0);

// The labels of a calculation's symptom rows, below its two summary rows.
QStringList symptomLabels(const QTreeWidget* calculation);
