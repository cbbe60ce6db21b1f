#pragma once

#include <QTreeWidgetItem>

// A node of the symptom tree. Columns: 0 the label, 1 the symptom number,
// 2 the deciphered remedy list, 3 the symptom's oid; only 0 and 1 are shown.
// Path nodes, made for rubrics that have no row of their own, carry column 0 alone.
class rpSymptomItem : public QTreeWidgetItem
{
public:
    rpSymptomItem();
    // A node with the columns of shape, each of its lists shared with shape
    // until a column is set: a load makes every symptom node from one node
    // with its four columns, so that each is sized once and the per-role
    // lists (none set) stay shared.
    explicit rpSymptomItem(const QTreeWidgetItem& shape);
    ~rpSymptomItem() override;
};
