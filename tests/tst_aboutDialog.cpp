/*
 * Tests the About dialog: the repertory version it reads from T_Configuration, its form, the
 * paragraphs and links of its About text, that Ok ends it, and that the patient window opens it.
 * Each test gets fresh databases in init and drops them in cleanup. The version tests change the
 * repertory database before the dialog is built and read the label right after construction. So
 * the version has to be in place before the dialog is constructed.
 */
#include "TestDatabases.h"
#include "databases.h"
#include "rpAboutDlg.h"
#include "rpMessageBox.h"
#include "rpPatientManagement.h"
#include "testSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QtTest>

#include <memory>

// The About dialog and the repertory version it shows.
class tst_aboutDialog : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test in init and released in cleanup, so rows or a dropped table from one
    // test never reach the next.
    std::unique_ptr<TestDatabases> m_db;

    // Static, so the lambda in openedFromThePatientWindow can use it on a dialog it only has as a
    // QWidget.
    static QString versionText(QWidget* dialog) { return dialog->findChild<QLabel*>("_dbVersion")->text(); }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    void init() { startFresh(m_db); }

    void cleanup() { m_db.reset(); }

    // Each row gives a statement to run on the repertory database first, and the label text
    // expected afterwards.
    void version_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fresh repertory database") << ""
                                                  << "Datenbank-Version: Unbekannt";
        // Spaces around the value are dropped: ' 2.1 (Kent) ' is shown as "2.1 (Kent)".
        QTest::newRow("as the version dialog writes it")
            << "INSERT INTO T_Configuration VALUES ('RepertoryVersion', ' 2.1 (Kent) ')"
            << "Datenbank-Version: 2.1 (Kent)";
        QTest::newRow("empty value") << "INSERT INTO T_Configuration VALUES ('RepertoryVersion', '')"
                                     << "Datenbank-Version: ";
        // A row that exists but holds NULL shows nothing after the colon, unlike a missing row,
        // which shows "Unbekannt".
        QTest::newRow("NULL value") << "INSERT INTO T_Configuration VALUES ('RepertoryVersion', NULL)"
                                    << "Datenbank-Version: ";
        // The key must match in case: 'repertoryversion' counts as no version row.
        QTest::newRow("other keys only") << "INSERT INTO T_Configuration VALUES ('repertoryversion', '9')"
                                         << "Datenbank-Version: Unbekannt";
        // With no table at all the query fails, yet the dialog still shows "Unbekannt" and no box.
        QTest::newRow("no configuration table") << "DROP TABLE T_Configuration"
                                                << "Datenbank-Version: Unbekannt";
    }

    void version()
    {
        QFETCH(QString, statement);
        QFETCH(QString, shown);
        // An empty statement stands for the fresh repertory database, with nothing written.
        if (!statement.isEmpty()) {
            QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
            QVERIFY(query.exec(statement));
        }
        rpAboutDlg dialog(nullptr);
        QCOMPARE(versionText(&dialog), shown);
        // None of these states may bring up an error box.
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void closedRepertoryDatabase()
    {
        QSqlDatabase::database(zavuzeduvadConnectionName).close();
        // The false argument fetches the closed connection without reopening it, so the new path
        // applies to the next open, which must fail.
        QSqlDatabase db = QSqlDatabase::database(zavuzeduvadConnectionName, false);
        db.setDatabaseName(m_db->dataPath() + "/missing/zavuzeduvad.db"); // cannot be opened again
        rpAboutDlg dialog(nullptr);
        QCOMPARE(versionText(&dialog), QString("Datenbank-Version: Unbekannt"));
        QCOMPARE(rpMessageBox::count(), 0);
    }

    void form()
    {
        QWidget parent;
        rpAboutDlg dialog(&parent);
        QCOMPARE(dialog.parentWidget(), &parent);
        QCOMPARE(dialog.windowTitle(), QString("Zavuzeduvad"));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        // The width is fixed, while the height may grow with the wrapped text, so only a lower
        // bound is checked.
        QCOMPARE(dialog.width(), 489);
        QVERIFY(dialog.height() >= 153);
        QVERIFY(!dialog.windowIcon().isNull());

        auto about = dialog.findChild<QLabel*>("label_2");
        QVERIFY(about);
        QVERIFY(about->wordWrap());
        QVERIFY(about->openExternalLinks());
        QCOMPARE(about->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
        dialog.show();
        // heightForWidth gives the height the wrapped text needs at the label's current width. A
        // smaller label height means lines are clipped, which can only be judged once the dialog
        // is shown and laid out.
        QVERIFY2(about->height() >= about->heightForWidth(about->width()), "the About text is cut off");

        // Ownership with a link, copyright, an empty paragraph, credits with a
        // link, the legal warning set off by 12-pixel margins.
        QTextDocument document;
        document.setHtml(about->text());
        QCOMPARE(document.blockCount(), 5);
        QStringList paragraphs;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            paragraphs << block.text();
        QVERIFY(paragraphs[0].contains("Brelvane"));
        QVERIFY(paragraphs[1].contains("Copyright"));
        QVERIFY(paragraphs[2].isEmpty());
        QVERIFY(!paragraphs[3].isEmpty());
        QVERIFY(paragraphs[4].startsWith("Warnung"));
        // Counted in the raw HTML, so exactly two https anchors, one in the ownership paragraph
        // and one in the credits.
        QCOMPARE(about->text().count("<a href=\"https://"), 2);
        QCOMPARE(document.findBlockByNumber(4).blockFormat().topMargin(), 12.0);
        QCOMPARE(document.findBlockByNumber(4).blockFormat().bottomMargin(), 12.0);
        QCOMPARE(document.findBlockByNumber(3).blockFormat().topMargin(), 0.0);

        auto ok = dialog.findChild<QPushButton*>("pushButton");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QString("Ok"));
    }

    // The publisher and the firm are fictitious: their addresses lie under the
    // reserved ".example", which nobody can register, and the organisation
    // domain set at start-up is the publisher's.
    void linksLeadNowhereReal()
    {
        rpAboutDlg dialog(nullptr);
        const QString text = dialog.findChild<QLabel*>("label_2")->text();
        QTextDocument document;
        document.setHtml(text);
        QStringList hosts;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isAnchor())
                    continue;
                const QUrl url(format.anchorHref());
                QCOMPARE(url.scheme(), QString("https"));
                // The link's text is the address it leads to.
                QCOMPARE(it.fragment().text(), url.host());
                hosts << url.host();
            }
        }
        QCOMPARE(hosts.size(), 2);
        for (const QString& host : hosts)
            QVERIFY2(host.endsWith(".example"), qPrintable(host));
        // The first link in document order is the publisher's: www plus the organisation domain.
        QCOMPARE(hosts.first(), "www." + QCoreApplication::organizationDomain());
    }

    void okEndsTheDialog()
    {
        QWidget other;
        other.show();
        rpAboutDlg dialog(nullptr);
        bool blocksOthers = false;
        // The callback runs while exec is waiting. It records whether this dialog is the active
        // modal widget, then clicks Ok so that exec returns Accepted.
        answerNextModal([&](QWidget* modal) {
            blocksOthers = modal == &dialog && QApplication::activeModalWidget() == &dialog;
            dialog.findChild<QPushButton*>("pushButton")->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(blocksOthers);
    }

    void openedFromThePatientWindow()
    {
        rpPatientManagement window;
        window.show();
        QWidget* seenParent = nullptr;
        QString version;
        answerNextModal([&](QWidget* modal) {
            // Any modal is closed by its pushButton, but only an About dialog's parent and version
            // are recorded.
            if (dynamic_cast<rpAboutDlg*>(modal)) {
                seenParent = modal->parentWidget();
                version = versionText(modal);
            }
            modal->findChild<QPushButton*>("pushButton")->click();
        });
        window.findChild<QAction*>("_actionAbout")->trigger();
        QCOMPARE(seenParent, static_cast<QWidget*>(&window));
        QCOMPARE(version, QString("Datenbank-Version: Unbekannt"));
        // After trigger returns, no rpAboutDlg is left among the window's children, so the dialog
        // is deleted once it ends.
        QVERIFY(window.findChildren<rpAboutDlg*>().isEmpty()); // deleted when it ends
    }
};

QTEST_MAIN(tst_aboutDialog)
#include "tst_aboutDialog.moc"
