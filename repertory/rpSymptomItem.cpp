#include "rpSymptomItem.h"

rpSymptomItem::rpSymptomItem() : QTreeWidgetItem(QTreeWidgetItem::Type) {}

rpSymptomItem::~rpSymptomItem() = default;
