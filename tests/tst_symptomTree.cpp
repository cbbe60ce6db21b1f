#include "BulkRelease.h"
#include "HeapPrefault.h"
#include "rpSymptomItem.h"
#include "symptomTree.h"
#include "treeOutline.h"

#include <QRandomGenerator>

#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// glibc's own heap, not a sanitizer's: what the heap helpers work on.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define ZV_GLIBC_HEAP 1
#include <malloc.h>
#include <unistd.h>
#endif

namespace
{
SymptomLevels levels(const QStringList& texts)
{
    SymptomLevels result;
    for (int i = 0; i < texts.size() && i < 6; ++i)
        result.text[i] = texts.at(i);
    return result;
}

rpSymptomItem* place(QTreeWidget& tree, const QStringList& texts, const QString& number, SymptomPathIndex* index)
{
    auto* item = new rpSymptomItem;
    item->setText(1, number);
    placeSymptomItem(tree.invisibleRootItem(), item, levels(texts), index);
    return item;
}

#ifdef ZV_GLIBC_HEAP
char* heapEnd()
{
    return static_cast<char*>(sbrk(0));
}

// 60,000 blocks of 2 KiB, more than earlier tests leave free, so that they
// grow the heap.
class HeapGrowth
{
public:
    // The list lies below the blocks, and what earlier tests freed goes first.
    HeapGrowth()
    {
        m_blocks.reserve(60000);
        malloc_trim(0);
        m_start = heapEnd();
    }

    void grow(HeapPrefault& prefault)
    {
        for (int i = 0; i < 60000; ++i) {
            m_blocks.push_back(std::malloc(2048));
            prefault.poll();
        }
        m_grown = heapEnd();
    }

    // Freed from the last one down, each block joins the heap's top; returns
    // how far the heap then reaches beyond its start.
    std::ptrdiff_t freeFromTheTop()
    {
        for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
            std::free(*it);
        m_blocks.clear();
        return heapEnd() - m_start;
    }

    std::ptrdiff_t grownBy() const { return m_grown - m_start; }
    // Where the heap is not glibc's growing one (another allocator), it does not grow.
    bool grew() const { return grownBy() >= 16 * 1024 * 1024; }

private:
    std::vector<void*> m_blocks;
    char* m_start = nullptr;
    char* m_grown = nullptr;
};
#endif

} // namespace

class tst_symptomTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shapes_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("expected");

        // Rows as the load delivers them: levels, then the number last.
        QTest::newRow("rubrics, sub-rubrics and a missing rubric")
            << QList<QStringList>{{"Kopf", "", "", "", "", "", "100"},
                                  {"Kopf", "Schmerz", "", "", "", "", "101"},
                                  {"Kopf", "Schmerz", "Stirn", "", "", "", "102"},
                                  {"Magen", "", "Druck", "", "", "", "200"}}
            << "[Kopf] (100)\n  [Schmerz] (101)\n    [Stirn] (102)\n[Magen]\n  []\n    [Druck] (200)\n";
        QTest::newRow("all levels empty") << QList<QStringList>{{"", "", "", "", "", "", "1"}} << "[] (1)\n";
        QTest::newRow("sixth level") << QList<QStringList>{{"a", "b", "c", "d", "e", "f", "7"}}
                                     << "[a]\n  [b]\n    [c]\n      [d]\n        [e]\n          [f] (7)\n";
        QTest::newRow("equal labels: later rows go beneath the first")
            << QList<QStringList>{{"Kopf", "", "", "", "", "", "1"},
                                  {"Kopf", "", "", "", "", "", "2"},
                                  {"Kopf", "Hitze", "", "", "", "", "3"}}
            << "[Kopf] (1)\n  [Hitze] (3)\n[Kopf] (2)\n";
        QTest::newRow("letter case and blanks make separate nodes")
            << QList<QStringList>{{"Kopf", "x", "", "", "", "", "1"},
                                  {"kopf", "x", "", "", "", "", "2"},
                                  {"Kopf ", "x", "", "", "", "", "3"}}
            << "[Kopf]\n  [x] (1)\n[kopf]\n  [x] (2)\n[Kopf ]\n  [x] (3)\n";
        QTest::newRow("siblings in append order") << QList<QStringList>{{"Z", "", "", "", "", "", "1"},
                                                                        {"A", "", "", "", "", "", "2"},
                                                                        {"Z", "b", "", "", "", "", "3"},
                                                                        {"Z", "a", "", "", "", "", "4"}}
                                                  << "[Z] (1)\n  [b] (3)\n  [a] (4)\n[A] (2)\n";
    }

    // Indexed (as a load builds) and scanned (without an index) give the same tree.
    void shapes()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, expected);
        for (bool indexed : {true, false}) {
            QTreeWidget tree;
            SymptomPathIndex index;
            for (const QStringList& row : rows)
                place(tree, row.mid(0, 6), row.at(6), indexed ? &index : nullptr);
            QCOMPARE(outline(tree.invisibleRootItem()), expected);
        }
    }

    void pathNodesCarryTheLabelAlone()
    {
        QTreeWidget tree;
        tree.setColumnCount(2);
        SymptomPathIndex index;
        auto* item = new rpSymptomItem;
        item->setText(2, "Acon. (3)");
        item->setText(1, "5");
        item->setText(3, "{oid}");
        placeSymptomItem(tree.invisibleRootItem(), item, levels({"Magen", "", "Druck"}), &index);
        QTreeWidgetItem* magen = tree.topLevelItem(0);
        QCOMPARE(magen->type(), int(QTreeWidgetItem::Type));
        QVERIFY(dynamic_cast<rpSymptomItem*>(magen));
        QCOMPARE(magen->columnCount(), 1);
        QCOMPARE(magen->text(2), QString());
        QTreeWidgetItem* symptom = magen->child(0)->child(0);
        QCOMPARE(symptom, item);
        QCOMPARE(symptom->text(0), QString("Druck"));
        QCOMPARE(symptom->text(2), QString("Acon. (3)"));
        QCOMPARE(symptom->text(3), QString("{oid}"));
        QCOMPARE(findOrCreateSymptomPath(tree.invisibleRootItem(), {}, &index), tree.invisibleRootItem());
    }

    void indexAgreesWithScan_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::newRow("rows in random order") << false;
        // As a load delivers them: neighbouring rows share most of their path.
        QTest::newRow("rows sorted by their levels") << true;
    }

    // Many rows with few distinct labels: the index must find exactly what a scan finds.
    void indexAgreesWithScan()
    {
        QFETCH(bool, sorted);
        QRandomGenerator random(4711);
        const QStringList labels{"a", "b", "A", "", "b "};
        QList<QStringList> rows;
        for (int i = 0; i < 3000; ++i) {
            QStringList row;
            const int depth = random.bounded(1, 7);
            for (int level = 0; level < 6; ++level)
                row.append(level < depth ? labels.at(random.bounded(labels.size())) : QString());
            rows.append(row);
        }
        if (sorted)
            std::stable_sort(rows.begin(), rows.end());
        QTreeWidget indexedTree, scannedTree, heldTree;
        SymptomPathIndex index;
        // As the load builds: beneath a node outside any view, whose children the index holds.
        QTreeWidgetItem holder;
        SymptomPathIndex holding;
        holding.holdChildrenOf(&holder);
        for (int i = 0; i < rows.size(); ++i) {
            place(indexedTree, rows.at(i), QString::number(i), &index);
            place(scannedTree, rows.at(i), QString::number(i), nullptr);
            auto* item = new rpSymptomItem;
            item->setText(1, QString::number(i));
            placeSymptomItem(&holder, item, levels(rows.at(i)), &holding);
        }
        QCOMPARE(holder.childCount(), 0);
        heldTree.addTopLevelItems(holding.takeHeldChildren());
        QCOMPARE(outline(indexedTree.invisibleRootItem()), outline(scannedTree.invisibleRootItem()));
        QCOMPARE(outline(heldTree.invisibleRootItem()), outline(scannedTree.invisibleRootItem()));
    }

    // The helper reads pages the filling thread writes at the same time:
    // every block keeps what was written into it, of every size the load
    // makes, through several steps of the heap's growth.
    void prefaultKeepsWhatIsWritten()
    {
        QRandomGenerator random(7);
        std::vector<std::pair<unsigned char*, std::size_t>> blocks;
        {
            HeapPrefault prefault;
            for (int i = 0; i < 120000; ++i) {
                const std::size_t size = 16 + random.bounded(1200);
                auto* block = static_cast<unsigned char*>(std::malloc(size));
                QVERIFY(block);
                std::memset(block, i & 0xff, size);
                blocks.emplace_back(block, size);
                prefault.poll();
            }
        }
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto [block, size] = blocks[i];
            const unsigned char expected = i & 0xff;
            QVERIFY2(std::all_of(block, block + size, [expected](unsigned char c) { return c == expected; }),
                     qPrintable(QStringLiteral("block %1 changed").arg(i)));
        }
        for (const auto& block : blocks)
            std::free(block.first);
    }

    // While it lives the heap is never trimmed; afterwards memory freed at
    // the heap's end goes back to the system again, without malloc_trim.
    void heapIsTrimmedAgainAfterwards()
    {
#ifdef ZV_GLIBC_HEAP
        for (int round = 0; round < 2; ++round) {
            HeapGrowth growth;
            {
                HeapPrefault prefault;
                growth.grow(prefault);
            }
            const std::ptrdiff_t kept = growth.freeFromTheTop();
            if (!growth.grew())
                QSKIP("the heap is not glibc's growing one here (another allocator)");
            QVERIFY2(kept < growth.grownBy() / 4, qPrintable(QStringLiteral("round %1: the heap kept %2 of %3 bytes")
                                                                 .arg(round)
                                                                 .arg(kept)
                                                                 .arg(growth.grownBy())));
        }
#else
        QSKIP("glibc's own heap only");
#endif
    }

    // One made while another lives does nothing: when it goes, the heap
    // stays untrimmed for the first one's helper.
    void nestedPrefaultChangesNothing()
    {
#ifdef ZV_GLIBC_HEAP
        HeapGrowth growth;
        std::ptrdiff_t kept = 0;
        {
            HeapPrefault outer;
            {
                HeapPrefault inner;
            }
            growth.grow(outer);
            kept = growth.freeFromTheTop();
        }
        if (!growth.grew())
            QSKIP("the heap is not glibc's growing one here (another allocator)");
        QCOMPARE(kept, growth.grownBy());
#else
        QSKIP("glibc's own heap only");
#endif
    }

    // While one lives small freed blocks are merged at once, none waits in a
    // fast bin; afterwards the fast bins take them again.
    void bulkReleaseOnlyWhileItLives()
    {
#ifdef ZV_GLIBC_HEAP
        // What the frees add to the fast bins (of every arena: other threads' stay as they are).
        const auto freeSmallBlocks = [] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i)
                blocks.push_back(std::malloc(48));
            const std::size_t before = mallinfo2().fsmblks;
            for (void* block : blocks)
                std::free(block);
            return mallinfo2().fsmblks - before;
        };
        {
            const BulkRelease release;
            QCOMPARE(freeSmallBlocks(), std::size_t(0));
        }
        QVERIFY(freeSmallBlocks() > 0);
#else
        QSKIP("glibc's own heap only");
#endif
    }
};

QTEST_MAIN(tst_symptomTree)
#include "tst_symptomTree.moc"
