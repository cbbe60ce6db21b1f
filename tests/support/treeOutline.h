#pragma once

#include <QString>
#include <QTreeWidgetItem>

// A tree as indented lines: the label in brackets, then the number (column 1)
// in parentheses when there is one.
QString outline(QTreeWidgetItem* node, int depth = 0);
