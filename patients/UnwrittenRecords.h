#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTreeWidget;
class QWidget;
class rpPersistentData;

// The records of a window's lists whose write failed: every record is
// written through here, so that each is tried at most once in one user action
// (one refusal, one box), and the ones taken out of a list that is emptied or
// reloaded are kept, with their edits, until they are written or given up.
// A child of the widget whose lists it serves.
class UnwrittenRecords : public QObject
{
    Q_OBJECT

public:
    // What the owner writes at the end of an outermost action: the records
    // of its lists and the kept ones, through write() and writeKept().
    using WriteAll = std::function<void(bool tryAll)>;

    UnwrittenRecords(QWidget* owner, WriteAll writeAll);
    ~UnwrittenRecords() override;

    // The keeper of widget or of its nearest ancestor that has one; without
    // any, a new one of widget's own, which writes its kept records alone.
    static UnwrittenRecords& of(QWidget* widget);

    // A user action, such as a change of the current record or a reload.
    // Actions nest; in the outermost one each record is tried at most once,
    // and at its end the owner writes the records whose write failed before,
    // unless a write was refused in its course (while the database refuses
    // writes, one box says so), or tries each of them when all are to be
    // tried.
    void beginAction();
    void endAction(bool tryAll = false);

    // Writes the record unless its write was refused already in this action;
    // a refusal is shown over errorParent (the record's list without one),
    // and inside an action remembered until its end. Returns whether the row
    // now matches the record.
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

    WriteAll m_writeAll;
    std::vector<Kept> m_kept;
    // How deep the actions run.
    int m_actionDepth = 0;
    // Table and oid of the records refused in the current action; empty
    // outside actions.
    QSet<QString> m_refused;
};
