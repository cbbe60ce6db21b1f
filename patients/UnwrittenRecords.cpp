/*
 * Keeps edited records alive and writable while the lists that show them are rebuilt: keepFrom
 * takes dirty items out of a tree and owns them, replace and giveBack put them back into a list,
 * and writeKept saves what is held. Nested beginAction and endAction calls share a depth counter,
 * and only the outermost end calls the owner's write-all. Records whose save failed during an
 * action are remembered by table and oid, so each is tried at most once.
 */
#include "UnwrittenRecords.h"

#include "rpPersistentData.h"

#include <QTreeWidget>

namespace
{
// A record's identity that outlives the item: a list may delete one and
// make another of the same row.
QString key(const rpPersistentData& record)
{
    return record.table() + QLatin1Char(' ') + record.value(QStringLiteral("oid")).toString();
}
} // namespace

UnwrittenRecords::UnwrittenRecords(QWidget* owner, WriteAll writeAll) : QObject(owner), m_writeAll(std::move(writeAll))
{
}

UnwrittenRecords::~UnwrittenRecords() = default;

// Looks at the widget and then each ancestor for a direct child keeper; if none is found, it makes
// one owned by the widget, whose write-all writes its own kept records.
UnwrittenRecords& UnwrittenRecords::of(QWidget* widget)
{
    for (QWidget* holder = widget; holder; holder = holder->parentWidget()) {
        if (auto* keeper = holder->findChild<UnwrittenRecords*>(QString(), Qt::FindDirectChildrenOnly))
            return *keeper;
    }
    auto* keeper = new UnwrittenRecords(widget, nullptr);
    keeper->m_writeAll = [keeper](bool tryAll) { keeper->writeKept(tryAll); };
    return *keeper;
}

void UnwrittenRecords::beginAction()
{
    ++m_actionDepth;
}

void UnwrittenRecords::endAction(bool tryAll)
{
    if (m_actionDepth > 1) {
        --m_actionDepth;
        return;
    }
    // Still inside the action while the owner writes: each record is tried once.
    if (tryAll || m_refused.isEmpty())
        m_writeAll(tryAll);
    m_actionDepth = 0;
    m_refused.clear();
}

bool UnwrittenRecords::write(rpPersistentData* record, QWidget* errorParent)
{
    if (!record->isDirty())
        return true;
    const QString id = key(*record);
    // A record refused earlier in this action returns false without a second save attempt.
    if (m_refused.contains(id))
        return false;
    if (record->save(errorParent))
        return true;
    // Outside an action nothing is remembered, so the next write tries to save again.
    if (m_actionDepth > 0)
        m_refused.insert(id);
    return false;
}

void UnwrittenRecords::keepFrom(QTreeWidget* list)
{
    for (int i = 0; i < list->topLevelItemCount();) {
        auto* record = dynamic_cast<rpPersistentData*>(list->topLevelItem(i));
        if (record && record->isDirty()) {
            // Taking item i moves the next item into position i, so i only advances past items
            // that stay.
            list->takeTopLevelItem(i);
            m_kept.push_back({std::unique_ptr<rpPersistentData>(record), list});
        } else {
            ++i;
        }
    }
}

rpPersistentData* UnwrittenRecords::replace(rpPersistentData* fresh)
{
    const QString id = key(*fresh);
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        // The kept, edited record wins: the fresh item is deleted and the kept one goes into the
        // same list, so callers must use the returned pointer.
        if (key(*it->record) == id) {
            QTreeWidget* const list = fresh->treeWidget();
            delete fresh;
            rpPersistentData* const kept = it->record.release();
            m_kept.erase(it);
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
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        if (matches(*it->record)) {
            last = it->record.release();
            list->addTopLevelItem(last);
            it = m_kept.erase(it);
        } else {
            ++it;
        }
    }
    return last;
}

bool UnwrittenRecords::writeKept(bool tryAll)
{
    bool all = true;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        // A written record leaves the list; without tryAll the first failure ends the loop.
        if (write(it->record.get(), it->list)) {
            it = m_kept.erase(it);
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
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        // Erasing destroys the record through its owning pointer, so its unsaved changes are lost.
        if (matches(*it->record))
            it = m_kept.erase(it);
        else
            ++it;
    }
}
