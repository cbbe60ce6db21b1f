/*
 * Tests how symptom rows, each with up to six level labels and a number, are placed into a Qt
 * tree. The outline text shows the tree's shape and is the test's yardstick. The same rows are
 * placed through three routes: a SymptomPathIndex, a plain scan without one, and an index that
 * holds the children of a detached node. Each route must give the same outline. A last test checks
 * that BulkRelease, only while it exists, keeps freed small blocks out of glibc's fast bins.
 */
#include "BulkRelease.h"
#include "rpSymptomItem.h"
#include "symptomTree.h"
#include "treeOutline.h"

#include <QRandomGenerator>

#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

// glibc's own heap, not a sanitizer's: what BulkRelease works on.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define ZV_GLIBC_HEAP 1
#include <malloc.h>
#endif

namespace
{
// Copies at most six labels into the level slots and ignores any beyond the sixth. Slots past the
// list's end keep their default value.
SymptomLevels levels(const QStringList& texts)
{
    SymptomLevels result;
    for (int i = 0; i < texts.size() && i < 6; ++i)
        result.text[i] = texts.at(i);
    return result;
}

// Puts the row number in column 1 and places the item under the invisible root. The outline prints
// that number after the label, as in "[Kopf] (100)".
rpSymptomItem* place(QTreeWidget& tree, const QStringList& texts, const QString& number, SymptomPathIndex* index)
{
    auto* item = new rpSymptomItem;
    item->setText(1, number);
    placeSymptomItem(tree.invisibleRootItem(), item, levels(texts), index);
    return item;
}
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
        // Each row set is placed twice, each time into a fresh tree, so the indexed and scanned
        // routes are compared against the same expected text.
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
        // Path nodes are rpSymptomItem objects but keep the default item type. They have a single
        // column, so only the symptom item itself carries columns 2 and 3.
        QCOMPARE(magen->type(), int(QTreeWidgetItem::Type));
        QVERIFY(dynamic_cast<rpSymptomItem*>(magen));
        QCOMPARE(magen->columnCount(), 1);
        QCOMPARE(magen->text(2), QString());
        QTreeWidgetItem* symptom = magen->child(0)->child(0);
        QCOMPARE(symptom, item);
        QCOMPARE(symptom->text(0), QString("Druck"));
        QCOMPARE(symptom->text(2), QString("Acon. (3)"));
        QCOMPARE(symptom->text(3), QString("{oid}"));
        // An empty path resolves to the start node itself.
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
        // A fixed seed makes every run build the same 3000 rows.
        QRandomGenerator random(4711);
        // The label set includes a case variant, a trailing-blank variant and an empty label, so
        // nearly equal labels meet often and must still stay apart.
        const QStringList labels{"a", "b", "A", "", "b "};
        QList<QStringList> rows;
        for (int i = 0; i < 3000; ++i) {
            QStringList row;
            // bounded(1, 7) gives a depth from 1 to 6, and every level past the depth is left
            // empty.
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
        // With this setting the placed children go to the index rather than into the holder, which
        // is checked once all rows are placed.
        holding.holdChildrenOf(&holder);
        for (int i = 0; i < rows.size(); ++i) {
            place(indexedTree, rows.at(i), QString::number(i), &index);
            place(scannedTree, rows.at(i), QString::number(i), nullptr);
            auto* item = new rpSymptomItem;
            item->setText(1, QString::number(i));
            placeSymptomItem(&holder, item, levels(rows.at(i)), &holding);
        }
        QCOMPARE(holder.childCount(), 0);
        // The held children are moved into a real tree, so the outline can be compared with the
        // scanned tree's outline.
        heldTree.addTopLevelItems(holding.takeHeldChildren());
        QCOMPARE(outline(indexedTree.invisibleRootItem()), outline(scannedTree.invisibleRootItem()));
        QCOMPARE(outline(heldTree.invisibleRootItem()), outline(scannedTree.invisibleRootItem()));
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
            // fsmblks counts the bytes in fast-bin free blocks. It is read after the mallocs, so
            // the difference covers only what the frees add.
            const std::size_t before = mallinfo2().fsmblks;
            for (void* block : blocks)
                std::free(block);
            return mallinfo2().fsmblks - before;
        };
        {
            const BulkRelease release;
            // The BulkRelease object lives only within this block, and while it exists the frees
            // must add nothing to the fast bins.
            QCOMPARE(freeSmallBlocks(), std::size_t(0));
        }
        // Once it has been destroyed, the same frees must fill the fast bins again.
        QVERIFY(freeSmallBlocks() > 0);
#else
        // Under a sanitizer or another C library, fsmblks does not describe the heap in use, so
        // the test is skipped.
        QSKIP("glibc's own heap only");
#endif
    }
};

// The class is declared in this .cpp file, so its moc output is included here to supply the
// Q_OBJECT code.
QTEST_MAIN(tst_symptomTree)
#include "tst_symptomTree.moc"
