#include "UnwrittenRecords.h"

#include "rpPersistentData.h"

#include <QTreeWidget>

UnwrittenRecords::UnwrittenRecords() = default;

UnwrittenRecords::~UnwrittenRecords() = default;

void UnwrittenRecords::keepFrom(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount();) {
        auto* record = dynamic_cast<rpPersistentData*>(list->topLevelItem(i));
        if (record && record->isDirty()) {
            list->takeTopLevelItem(i);
            m_records.emplace_back(record);
        } else {
            ++i;
        }
    }
}

rpPersistentData* UnwrittenRecords::replace(rpPersistentData* fresh)
{
    const QString oid = fresh->value(QStringLiteral("oid")).toString();
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if ((*it)->value(QStringLiteral("oid")).toString() == oid) {
            QTreeWidget* const list = fresh->treeWidget();
            delete fresh;
            rpPersistentData* const kept = it->release();
            m_records.erase(it);
            list->addTopLevelItem(kept);
            return kept;
        }
    }
    return fresh;
}

rpPersistentData* UnwrittenRecords::giveBack(QTreeWidget* list,
                                             const std::function<bool(const rpPersistentData&)>& matches)
{
    rpPersistentData* last = nullptr;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (matches(**it)) {
            last = it->release();
            list->addTopLevelItem(last);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    return last;
}

bool UnwrittenRecords::write(QWidget* errorParent, bool tryAll)
{
    bool all = true;
    for (auto it = m_records.begin(); it != m_records.end();) {
        if ((*it)->save(errorParent)) {
            it = m_records.erase(it);
            continue;
        }
        all = false;
        if (!tryAll)
            break;
        ++it;
    }
    return all;
}

void UnwrittenRecords::forget(const std::function<bool(const rpPersistentData&)>& matches)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (matches(**it))
            it = m_records.erase(it);
        else
            ++it;
    }
}
