#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QWidget;
class rpPersistentData;

// The patient window's records whose write failed: it writes every record
// through here, so that each is tried at most once in one user action (one
// refusal, one box), and keeps the ones taken out of a list that is emptied
// or reloaded, with their edits, until they are written or given up.
class UnwrittenRecords
{
public:
    UnwrittenRecords();
    ~UnwrittenRecords();

    // A new user action: each record may be tried once more.
    void beginAction();
    // Whether a write was refused in the current action.
    bool refusedInAction() const { return !m_refused.isEmpty(); }
    // Writes the record unless its write was refused already in this action;
    // a refusal is shown over errorParent (the record's list without one).
    // Returns whether the row now matches the record.
    bool write(rpPersistentData* record, QWidget* errorParent = nullptr);

    // Takes every record of the list that is not written yet out of it.
    void keepFrom(QTreeWidget* list);
    // A record just made from a row, as the last item of its list: when one of
    // its table and oid is kept, that one takes its place (the row is older
    // than its edits). Returns the record that stays in the list.
    rpPersistentData* replace(rpPersistentData* fresh);
    // Appends the kept records that match to the list, the records without a
    // row among them; returns the last one appended, null for none.
    rpPersistentData* giveBack(QTreeWidget* list, const std::function<bool(const rpPersistentData&)>& matches);
    // Writes the kept records, each refusal shown over the list it was taken
    // from; stops at the first that is not written unless all are to be tried.
    // Returns whether all were written.
    bool writeKept(bool tryAll);
    // Gives up the kept records that match.
    void forget(const std::function<bool(const rpPersistentData&)>& matches);

private:
    struct Kept
    {
        std::unique_ptr<rpPersistentData> record;
        QTreeWidget* list;
    };

    std::vector<Kept> m_kept;
    // Table and oid of the records refused in the current action.
    QSet<QString> m_refused;
};
