#include "TestDatabases.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "rpZavuzeduvad.h"
#include "testSupport.h"

#include <QPointer>
#include <QtTest>

#include <memory>

// How the patient window opens the repertory window, answers a second start
// and asks before the program ends.
class tst_patientWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_db;

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        rpMessageBox::clear();
        g_quitting = false;
        m_db = std::make_unique<TestDatabases>();
        QVERIFY(m_db->isOpen());
    }

    void cleanup()
    {
        delete g_zavuzeduvad;
        m_db.reset();
    }

    void opensOneRepertoryWindow()
    {
        rpPatientManagement window;
        QVERIFY(g_patientManagement == &window);
        window.openZavuzeduvad();
        QPointer<rpZavuzeduvad> repertory = g_zavuzeduvad;
        QVERIFY(repertory);
        QVERIFY(repertory->isVisible());
        repertory->showMinimized();
        window.openZavuzeduvad();
        QCOMPARE(g_zavuzeduvad, repertory.data()); // shown again, not made anew
        QVERIFY(!repertory->isMinimized());
    }

    void closeAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    void closeAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        rpPatientManagement window;
        window.show();
        window.openZavuzeduvad();
        QPointer<rpZavuzeduvad> repertory = g_zavuzeduvad;

        rpMessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        QCOMPARE(window.close(), closes);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("Beenden"));
        QCOMPARE(box.text, QString("Möchten Sie die Anwendung wirklich beenden?"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(box.defaultButton, QMessageBox::No);
        QCOMPARE(box.parent.data(), static_cast<QWidget*>(&window));
        QCOMPARE(repertory.isNull(), closes);
        QCOMPARE(window.isVisible(), !closes);
    }

    void closesWithoutAskingWhenQuitting()
    {
        rpPatientManagement window;
        window.show();
        g_quitting = true;
        QVERIFY(window.close());
        QCOMPARE(rpMessageBox::count(), 0);
        g_quitting = false;
    }

    void raiseUndoesMinimised_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("raised");
        QTest::newRow("Raise") << "Raise" << true;
        QTest::newRow("other letter case") << "raise" << false;
        QTest::newRow("other text") << "Hallo" << false;
    }

    void raiseUndoesMinimised()
    {
        QFETCH(QString, message);
        QFETCH(bool, raised);
        rpPatientManagement window;
        window.showMinimized();
        window.onSingletonMessage(message);
        QCOMPARE(!(window.windowState() & Qt::WindowMinimized), raised);
    }
};

QTEST_MAIN(tst_patientWindow)
#include "tst_patientWindow.moc"
