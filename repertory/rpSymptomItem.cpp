#include "rpSymptomItem.h"

rpSymptomItem::rpSymptomItem() : QTreeWidgetItem(QTreeWidgetItem::Type) {}

// The copy is of item type QTreeWidgetItem::Type and has no parent, as a new node.
rpSymptomItem::rpSymptomItem(const QTreeWidgetItem& shape) : QTreeWidgetItem(shape) {}

rpSymptomItem::~rpSymptomItem() = default;
