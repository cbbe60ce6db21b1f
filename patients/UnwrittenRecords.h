#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QWidget;
class rpPersistentData;

// Records whose write failed, kept with their edits while the list that
// showed them is emptied or reloaded, until they are written or given up.
class UnwrittenRecords
{
public:
    UnwrittenRecords();
    ~UnwrittenRecords();

    // Takes every record of the list that is not written yet out of it.
    void keepFrom(QTreeWidget* list);
    // A record just made from a row, as the last item of its list: when one of
    // its oid is kept, that one takes its place (the row is older than its
    // edits). Returns the record that stays in the list.
    rpPersistentData* replace(rpPersistentData* fresh);
    // Appends the kept records that match to the list, the records without a
    // row among them; returns the last one appended, null for none.
    rpPersistentData* giveBack(QTreeWidget* list, const std::function<bool(const rpPersistentData&)>& matches);
    // Writes the kept records, each failure shown over errorParent; stops at
    // the first failure unless all are to be tried. Returns whether all were written.
    bool write(QWidget* errorParent, bool tryAll);
    // Gives up the kept records that match.
    void forget(const std::function<bool(const rpPersistentData&)>& matches);

private:
    std::vector<std::unique_ptr<rpPersistentData>> m_records;
};
