/*
 * Drives the search of the rpZavuzeduvad window through its widgets, by object name. Each test
 * fills the symptom table with fixture rows, opens a window and picks a repertory in the combo
 * box. It then types keys into the step field or the full-search field and checks three things:
 * which nodes the symptom tree highlights (as '>'-joined paths), what the match tree holds (as
 * outline text), and which boxes rpMessageBox recorded. init starts from fresh databases and
 * cleanup drops the window before the databases. One test drives SearchResultTree alone with
 * random paths.
 */
#include "SearchResultTree.h"
#include "TestDatabases.h"
#include "databases.h"
#include "repertoryFixture.h"
#include "rpMessageBox.h"
#include "rpZavuzeduvad.h"
#include "testSupport.h"
#include "treeOutline.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace
{
// Fills in defaults so that fixtures give only levels and number; rows default to author Kent and
// title Rep, which the combo box lists as "Kent - Rep".
SymptomRow row(const QStringList& levels, int number, const QString& drugs = QStringLiteral("Acon. (1)"),
               const QString& author = QStringLiteral("Kent"), const QString& title = QStringLiteral("Rep"))
{
    return symptomRow(author, title, levels, number, drugs);
}

// Stored out of number order, so that the text queries' ORDER BY shows.
QList<SymptomRow> fixtureRows()
{
    // Row 200 has an empty middle level and row 400 an eleven-digit label; rows 500 and 501 share
    // one path; the Geist row is the only one in the Boericke repertory.
    return {
        row({"Kopf", "Schmerz", "Stirn"}, 102, "Bell. (3)"),
        row({"Kopf"}, 100),
        row({"Kopf", "Schmerz"}, 101, "Bell. (2)"),
        row({"Magen", "", "Druck"}, 200, "Nux-v. (3)"),
        row({"Magen", "Übelkeit"}, 201),
        row({"Schwindel"}, 300),
        row({"Schwindel", "Kopfschmerz, mit"}, 301),
        row({"Zähne", "Code 99999999999"}, 400),
        row({"Doppelt"}, 500),
        row({"Doppelt"}, 501, "Sep. (1)"),
        row({"Geist"}, 7, "Sulph. (2)", "Boericke", "Materia"),
    };
}

// For example, Stirn under Schmerz under Kopf gives "Kopf>Schmerz>Stirn", the form every expected
// value below uses.
QString path(QTreeWidgetItem* node)
{
    return labelPath(node).join('>');
}

// The nodes that carry a background in column 0, as paths.
QStringList highlighted(QTreeWidgetItem* node)
{
    // Any brush style other than NoBrush counts, so the texture highlight is found; only column 0
    // is looked at.
    QStringList found;
    for (QTreeWidgetItem* child : descendants(node)) {
        if (child->background(0).style() != Qt::NoBrush)
            found.append(path(child));
    }
    return found;
}
} // namespace

class tst_search : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<rpZavuzeduvad> m_window;

    QComboBox* choice() { return part<QComboBox>(m_window.get(), "_zavuzeduvad"); }
    QTreeWidget* symptoms() { return part<QTreeWidget>(m_window.get(), "_twSymptoms"); }
    QTreeWidget* matches() { return part<QTreeWidget>(m_window.get(), "_matches"); }

    // The rows go in before the window is made and the repertory is picked, so the tree is built
    // from them.
    void open(const QString& repertory = QStringLiteral("Kent - Rep"))
    {
        QVERIFY(insertSymptoms(fixtureRows()));
        m_window = std::make_unique<rpZavuzeduvad>();
        m_window->resize(700, 500);
        choice()->setCurrentIndex(choice()->findText(repertory));
    }

    // One step of the tree search: Return in the key field (forward) or the back button.
    QStringList step(const QString& key, bool forward = true)
    {
        // The key is set first, then exactly one step runs, and the whole tree is read right after
        // it.
        part<QLineEdit>(m_window.get(), "_findKey")->setText(key);
        if (forward)
            QTest::keyClick(part<QLineEdit>(m_window.get(), "_findKey"), Qt::Key_Return);
        else
            part<QToolButton>(m_window.get(), "_btnFindPrevious")->click();
        // Each expected list in the tests holds at most one path, so a step leaves no earlier
        // highlight behind.
        return highlighted(symptoms()->invisibleRootItem());
    }

    void fullSearch(const QString& key)
    {
        // The full search has its own key field and fills the separate _matches tree, not the
        // symptom tree.
        part<QLineEdit>(m_window.get(), "_findKey2")->setText(key);
        QTest::keyClick(part<QLineEdit>(m_window.get(), "_findKey2"), Qt::Key_Return);
    }

    void verifyNoMatches()
    {
        // Looks only at the last recorded box; callers check rpMessageBox::count() themselves
        // where the number of boxes matters.
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.parent.data(), m_window.get());
        QCOMPARE(box.title, QStringLiteral("Suchen"));
        QCOMPARE(box.text, QStringLiteral("Es sind keine Treffer vorhanden"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void verifyEmptyKey()
    {
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.parent.data(), m_window.get());
        QCOMPARE(box.title, QStringLiteral("Zavuzeduvad"));
        QCOMPARE(box.text, QStringLiteral("Bitte geben Sie einen Suchbegriff ein"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init() { startFresh(m_databases); }

    // The window is dropped before the databases, the reverse of the order in which open and init
    // make them.
    void cleanup()
    {
        m_window.reset();
        m_databases.reset();
    }

    // Each row: the key, then what every further step highlights.
    void treeSteps_data()
    {
        // forward lists one expected highlight per Return; a list longer than the hits shows
        // wrapping back to the first.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("forward");
        QTest::addColumn<QString>("backward"); // the first step backwards after a new search

        QTest::newRow("number") << "102" << QStringList{"Kopf>Schmerz>Stirn"} << "Kopf>Schmerz>Stirn";
        QTest::newRow("number with blanks") << " 102 " << QStringList{"Kopf>Schmerz>Stirn"} << "Kopf>Schmerz>Stirn";
        // The key does not fit a 32-bit number, so it is searched as text and finds the label that
        // contains it.
        QTest::newRow("more digits than 32 bits: text")
            << "99999999999" << QStringList{"Zähne>Code 99999999999"} << "Zähne>Code 99999999999";
        // Stirn is not a hit even though its parent's label matches, and the third Return wraps to
        // the first hit.
        QTest::newRow("own text only, any case of A-Z")
            << "SCHMERZ" << QStringList{"Kopf>Schmerz", "Schwindel>Kopfschmerz, mit", "Kopf>Schmerz"}
            << "Schwindel>Kopfschmerz, mit";
        QTest::newRow("umlaut of the same case") << "Übel" << QStringList{"Magen>Übelkeit"} << "Magen>Übelkeit";
        // Row 200's second level is empty, so its hit can only reach the Magen node.
        QTest::newRow("the walk stops at an empty level") << "Druck" << QStringList{"Magen"} << "Magen";
        QTest::newRow("equal siblings: always the first")
            << "Doppelt" << QStringList{"Doppelt", "Doppelt", "Doppelt"} << "Doppelt";
        QTest::newRow("single hit, again and again")
            << "Stirn" << QStringList{"Kopf>Schmerz>Stirn", "Kopf>Schmerz>Stirn"} << "Kopf>Schmerz>Stirn";
        // The underscore stands for one character: "K_pf" matches Kopf and Kopfschmerz.
        QTest::newRow("underscore as wildcard")
            << "K_pf" << QStringList{"Kopf", "Schwindel>Kopfschmerz, mit", "Kopf"} << "Schwindel>Kopfschmerz, mit";
    }

    void treeSteps()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, forward);
        QFETCH(QString, backward);
        open();
        for (const QString& expected : forward)
            QCOMPARE(step(key), QStringList{expected});
        QCOMPARE(rpMessageBox::count(), 0);

        // Another key, then back to this one: a new search, so backwards starts at the last hit.
        step("Geist");
        QCOMPARE(step(key, false), QStringList{backward});
    }

    void highlightAndScroll()
    {
        open();
        step("Stirn");
        QTreeWidgetItem* stirn = symptoms()->findItems("Stirn", Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(stirn);
        QVERIFY(stirn->parent()->isExpanded() && stirn->parent()->parent()->isExpanded());
        QVERIFY(stirn->isExpanded());
        const QBrush brush = stirn->background(0);
        // The highlight is a texture as tall as the row, and only column 0 gets it.
        QCOMPARE(brush.style(), Qt::TexturePattern);
        QCOMPARE(brush.texture().height(), symptoms()->visualItemRect(stirn).height());
        QCOMPARE(stirn->background(1).style(), Qt::NoBrush);

        // A symptom far down is scrolled into view.
        QVERIFY(insertSymptoms([] {
            // 200 labels "Zz 000" to "Zz 199" with numbers 1000 to 1199, so key 1199 targets the
            // very last row of the tree.
            QList<SymptomRow> many;
            for (int i = 0; i < 200; ++i)
                many.append(row({QStringLiteral("Zz %1").arg(i, 3, 10, QLatin1Char('0'))}, 1000 + i));
            return many;
        }()));
        // Index 0 means no repertory; going there and back reloads the tree with the new rows.
        choice()->setCurrentIndex(0);
        choice()->setCurrentIndex(choice()->findText("Kent - Rep"));
        QCOMPARE(step("1199"), QStringList{"Zz 199"});
        const QRect rect = symptoms()->visualItemRect(symptoms()->findItems("Zz 199", Qt::MatchExactly).value(0));
        QVERIFY(!rect.isEmpty());
        QVERIFY(symptoms()->viewport()->rect().contains(rect));
    }

    void noHitsAndEmptyKey()
    {
        open();
        QCOMPARE(step("Stirn"), QStringList{"Kopf>Schmerz>Stirn"});
        // An unknown key clears the earlier highlight and shows the information box.
        QCOMPARE(step("nirgends"), QStringList());
        verifyNoMatches();

        step("Stirn");
        QCOMPARE(step(""), QStringList());
        verifyEmptyKey();
        // Two boxes in all: one for the missing hit and one for the empty key.
        QCOMPARE(rpMessageBox::count(), 2);

        // No repertory chosen: nothing found.
        choice()->setCurrentIndex(0);
        QCOMPARE(step("Stirn"), QStringList());
        verifyNoMatches();
    }

    // Boericke - Materia has one row, so each step lands on Geist again.
    void percentMatchesEverySymptom()
    {
        open("Boericke - Materia");
        QCOMPARE(step("%"), QStringList{"Geist"});
        QCOMPARE(step("%"), QStringList{"Geist"});
        choice()->setCurrentIndex(choice()->findText("Kent - Rep"));
        // One step per row, in number order; wrapping back to the first.
        QStringList seen;
        // Kent - Rep has ten rows; ordered by number they are 100, 101, 102, 200, 201, 300, 301,
        // 400, 500 and 501. Row 200 shows as Magen, and the eleventh step wraps to Kopf.
        for (int i = 0; i < 11; ++i)
            seen += step("%");
        QCOMPARE(seen,
                 QStringList({"Kopf", "Kopf>Schmerz", "Kopf>Schmerz>Stirn", "Magen", "Magen>Übelkeit", "Schwindel",
                              "Schwindel>Kopfschmerz, mit", "Zähne>Code 99999999999", "Doppelt", "Doppelt", "Kopf"}));
    }

    // Choosing another repertory reloads the tree: the same key runs anew there.
    void sameKeyInAnotherRepertory()
    {
        QVERIFY(insertSymptoms({row({"Geist", "Stirn"}, 8, "Sulph. (2)", "Boericke", "Materia")}));
        open();
        QCOMPARE(step("Stirn"), QStringList{"Kopf>Schmerz>Stirn"});
        choice()->setCurrentIndex(choice()->findText("Boericke - Materia"));
        QCOMPARE(step("Stirn"), QStringList{"Geist>Stirn"});
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // A hit row none of whose levels is in the tree highlights nothing but is remembered.
    void hitOutsideTheTree()
    {
        open();
        // The row is written straight into the table after the tree was built, and it has only a
        // chapter. The search finds it, but no node exists for it.
        QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName))
            .exec("INSERT INTO T_Symptoms (oid, number, chapter, author, zavuzeduvad) "
                  "VALUES ('{x}', 900, 'Neu', 'Kent', 'Rep')");
        QCOMPARE(step("Neu"), QStringList());
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(step("Stirn"), QStringList{"Kopf>Schmerz>Stirn"});
    }

    void failingTreeQuery()
    {
        open();
        // Renaming this column makes the tree query fail, and the critical box names the column.
        QVERIFY(QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName))
                    .exec("ALTER TABLE T_Symptoms RENAME COLUMN subCategory4 TO deepest"));
        QCOMPARE(step("Stirn"), QStringList());
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().title, QStringLiteral("Zavuzeduvad"));
        QVERIFY2(rpMessageBox::last().text.contains("subCategory4"), qPrintable(rpMessageBox::last().text));
        // The key is remembered: the same key finds nothing until it changes.
        QCOMPARE(step("Stirn"), QStringList());
        // Repeating the unchanged key runs no new query and only gives the no-match box, so two
        // boxes in all.
        verifyNoMatches();
        QCOMPARE(rpMessageBox::count(), 2);
    }

    void fullSearchResults()
    {
        open();
        fullSearch("schmerz");
        QCOMPARE(rpMessageBox::count(), 0);
        // Outline lines are "[label]" for path levels and "[label] (number)" for hits, indented
        // two spaces per level; Stirn's parent 101 is itself a hit.
        QCOMPARE(
            outline(matches()->invisibleRootItem()),
            QStringLiteral("[Kopf]\n  [Schmerz] (101)\n    [Stirn] (102)\n[Schwindel]\n  [Kopfschmerz, mit] (301)\n"));
        QTreeWidgetItem* stirn = matches()->topLevelItem(0)->child(0)->child(0);
        QVERIFY(matches()->topLevelItem(0)->isExpanded() && stirn->parent()->isExpanded());
        // Column 2 holds the row's remedies; column 3 only has to be filled.
        QCOMPARE(stirn->text(2), QStringLiteral("Bell. (3)"));
        QVERIFY(!stirn->text(3).isEmpty());
        // A pure path level such as Kopf carries only its label column.
        QCOMPARE(matches()->topLevelItem(0)->columnCount(), 1);

        // Clicking a result shows its remedies.
        Q_EMIT matches()->itemClicked(stirn, 0);
        QCOMPARE(part<QLabel>(m_window.get(), "_drugs")->text(), QStringLiteral("Bell. (3)"));

        fullSearch("Druck");
        // Row 200's empty middle level ends its path, so the hit sits on Magen itself.
        QCOMPARE(outline(matches()->invisibleRootItem()), QStringLiteral("[Magen] (200)\n"));
        QCOMPARE(matches()->topLevelItem(0)->text(2), QStringLiteral("Nux-v. (3)"));

        fullSearch(" 301 ");
        QCOMPARE(outline(matches()->invisibleRootItem()), QStringLiteral("[Schwindel]\n  [Kopfschmerz, mit] (301)\n"));

        // Two hits with the same levels: one node, with the later row's data.
        fullSearch("Doppelt");
        // Row 501 comes after 500 by number and overwrites the node, which is why Sep. (1) shows.
        QCOMPARE(outline(matches()->invisibleRootItem()), QStringLiteral("[Doppelt] (501)\n"));
        QCOMPARE(matches()->topLevelItem(0)->text(2), QStringLiteral("Sep. (1)"));

        // Another repertory chosen: the results stay until the next search.
        choice()->setCurrentIndex(choice()->findText("Boericke - Materia"));
        QCOMPARE(matches()->topLevelItemCount(), 1);
        fullSearch("Doppelt");
        // Doppelt is not in Boericke - Materia, so the search shows the box and empties the old
        // results.
        verifyNoMatches();
        QCOMPARE(matches()->topLevelItemCount(), 0);
    }

    // Levels holding the separator of a joined path key are still distinct paths.
    void fullSearchPathsWithDashes()
    {
        // Joined with '-', all three paths read "A-B-C"; the tree must still keep them apart.
        QVERIFY(insertSymptoms({row({"A-B", "C"}, 1, "", "X", "Y"), row({"A", "B-C"}, 2, "", "X", "Y"),
                                row({"A", "B", "C"}, 3, "", "X", "Y")}));
        open("X - Y");
        fullSearch("C");
        QCOMPARE(outline(matches()->invisibleRootItem()),
                 QStringLiteral("[A-B]\n  [C] (1)\n[A]\n  [B-C] (2)\n  [B]\n    [C] (3)\n"));
    }

    // Hits come in the order of their numbers, not of the tree: a path met
    // again after others still leads to its first node.
    void fullSearchRowsOutOfTreeOrder()
    {
        // Key "x" matches every label. Row 1 makes Kx>Sx as a plain level, and row 5 later turns
        // that same node into a hit. Row 6 finds Kx>Sx>Cx again after Dx and Tx to hang Ex under
        // it.
        QVERIFY(insertSymptoms({row({"Kx", "Sx", "Cx"}, 1, "", "X", "Y"), row({"Mx", "Sx", "Cx"}, 2, "", "X", "Y"),
                                row({"Kx", "Sx", "Dx"}, 3, "", "X", "Y"), row({"Kx", "Tx", "Cx"}, 4, "", "X", "Y"),
                                row({"Kx", "Sx"}, 5, "", "X", "Y"), row({"Kx", "Sx", "Cx", "Ex"}, 6, "", "X", "Y")}));
        open("X - Y");
        fullSearch("x");
        QCOMPARE(outline(matches()->invisibleRootItem()),
                 QStringLiteral("[Kx]\n  [Sx] (5)\n    [Cx] (1)\n      [Ex] (6)\n    [Dx] (3)\n  [Tx]\n    [Cx] (4)\n"
                                "[Mx]\n  [Sx]\n    [Cx] (2)\n"));
        // Every node with children is open, also a hit that got them later (Cx under Kx > Sx).
        for (QTreeWidgetItem* node : descendants(matches()->invisibleRootItem()))
            QVERIFY2(node->childCount() == 0 || node->isExpanded(), qPrintable(path(node)));
    }

    // Many hits in random order over few labels: every path has exactly one
    // node, under the node of its upper levels, and nodes keep the order in
    // which their paths first came.
    void resultTreeAgreesWithPaths()
    {
        // Also for nodes outside a view.
        const auto pathOf = [](QTreeWidgetItem* node) {
            QStringList labels;
            for (; node; node = node->parent())
                labels.prepend(node->text(0));
            return labels;
        };
        // A fixed seed keeps the 4000 paths the same on every run.
        QRandomGenerator random(1234);
        // The labels include "a" and "A", and "b" and "b ", which differ only by case or a
        // trailing blank and must stay distinct nodes.
        const QStringList labels{"a", "b", "A", "b ", "c"};
        SearchResultTree tree;
        QMap<QStringList, QTreeWidgetItem*> byPath;
        QList<QStringList> order;
        for (int i = 0; i < 4000; ++i) {
            QString levels[6];
            // Depth runs from 1 to 6, filling at most the six slots of levels.
            const int depth = random.bounded(1, 7);
            QStringList path;
            for (int level = 0; level < depth; ++level) {
                levels[level] = labels.at(random.bounded(labels.size()));
                path.append(levels[level]);
            }
            QTreeWidgetItem* const hit = tree.place(levels, depth);
            QVERIFY(hit);
            QCOMPARE(pathOf(hit), path);
            // Every prefix of the path already placed leads to the same nodes.
            for (QStringList prefix = path; !prefix.isEmpty(); prefix.removeLast()) {
                // byPath keeps the first node seen for each prefix, and order keeps the sequence
                // in which prefixes first appeared.
                QTreeWidgetItem* const node = byPath.value(prefix);
                QTreeWidgetItem* walked = hit;
                // Climbing the difference in length from the hit reaches the node of the prefix;
                // for example, a prefix of length 1 on a depth-3 path climbs two parents.
                for (qsizetype up = path.size(); up > prefix.size(); --up)
                    walked = walked->parent();
                if (node)
                    QCOMPARE(walked, node);
                else {
                    byPath.insert(prefix, walked);
                    order.append(prefix);
                }
            }
        }
        QTreeWidget view;
        // The view takes over the items handed out by takeTopLevel and deletes them with itself.
        view.addTopLevelItems(tree.takeTopLevel());
        // As many nodes as distinct paths, siblings in the order their paths came first.
        const QList<QTreeWidgetItem*> nodes = descendants(view.invisibleRootItem());
        QCOMPARE(nodes.size(), byPath.size());
        for (QTreeWidgetItem* node : nodes) {
            QTreeWidgetItem* const parent = node->parent() ? node->parent() : view.invisibleRootItem();
            const int row = parent->indexOfChild(node);
            // Each node's previous sibling must belong to a path that came earlier.
            if (row > 0)
                QVERIFY(order.indexOf(pathOf(parent->child(row - 1))) < order.indexOf(pathOf(node)));
        }
        // With no levels and zero depth, place gives no node.
        QCOMPARE(tree.place(nullptr, 0), nullptr);
    }

    void fullSearchFailures()
    {
        open();
        fullSearch("");
        verifyEmptyKey();

        fullSearch("Stirn");
        QCOMPARE(matches()->topLevelItemCount(), 1);
        QVERIFY(QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName))
                    .exec("ALTER TABLE T_Symptoms RENAME COLUMN drugs TO remedies"));
        fullSearch("Stirn");
        QCOMPARE(rpMessageBox::last().icon, QMessageBox::Critical);
        QCOMPARE(rpMessageBox::last().parent.data(), m_window.get());
        QVERIFY2(rpMessageBox::last().text.contains("drugs"), qPrintable(rpMessageBox::last().text));
        // After the failure the earlier single Stirn result is still shown.
        QCOMPARE(matches()->topLevelItemCount(), 1);
    }
};

QTEST_MAIN(tst_search)
#include "tst_search.moc"
