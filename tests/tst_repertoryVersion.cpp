/*
 * Tests the dialog that edits the version stored in T_Configuration under the key
 * RepertoryVersion, and the readers of that value. Each test gets fresh databases in init and
 * drops them in cleanup. Helpers read the row directly, together with its SQLite storage class,
 * and construct the dialog to see the value it proposes. The cases cover the form, values stored
 * as text with one blank on each side and shown trimmed, the About dialog, earlier values stored
 * as numbers or bytes, Cancel, a write refused by a trigger, and a read from a dropped table.
 */
#include "TestDatabases.h"
#include "databases.h"
#include "repertoryVersion.h"
#include "rpAboutDlg.h"
#include "rpMessageBox.h"
#include "rpRepertoryVersion.h"
#include "testSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace
{
QSqlQuery repertoryQuery()
{
    // Uses the named connection that the test databases opened.
    return QSqlQuery(QSqlDatabase::database(zavuzeduvadConnectionName));
}

// The stored value as any reader of the row gets it, and its storage class.
QString stored(QString* type = nullptr)
{
    QSqlQuery query = repertoryQuery();
    if (!query.exec("SELECT data, typeof(data) FROM T_Configuration WHERE key = 'RepertoryVersion'") || !query.next())
        return QStringLiteral("<none>");
    if (type)
        *type = query.value(1).toString();
    return query.value(0).toString();
}

QLineEdit* editor(QDialog& dialog)
{
    // Finds the version editor by its object name. Callers dereference the result directly.
    return dialog.findChild<QLineEdit*>("_version");
}

QString shownVersion()
{
    // Constructing the dialog reads the stored value into the editor. The dialog is destroyed on
    // return, after the text is copied.
    rpRepertoryVersion dialog(nullptr);
    return editor(dialog)->text();
}
} // namespace

class tst_repertoryVersion : public QObject
{
    Q_OBJECT

private:
    // Databases owned by the test, recreated for every test function.
    std::unique_ptr<TestDatabases> m_databases;

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }

    // Runs before each test function, so each one starts from empty databases.
    void init() { startFresh(m_databases); }

    // Drops the databases after each test function.
    void cleanup() { m_databases.reset(); }

    void form()
    {
        QWidget parent;
        rpRepertoryVersion dialog(&parent);
        QCOMPARE(dialog.parentWidget(), &parent);
        QCOMPARE(dialog.objectName(), QStringLiteral("rpRepertoryVersion"));
        QCOMPARE(dialog.size(), QSize(400, 71));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Version des Zavuzeduvads aktualisieren"));
        QCOMPARE(dialog.findChild<QLabel*>("label")->text(),
                 QStringLiteral("Bitte aktualisieren Sie die Versionsnummer des Zavuzeduvads:"));
        QCOMPARE(editor(dialog)->alignment(), Qt::AlignCenter);
        QCOMPARE(dialog.findChild<QDialogButtonBox*>("buttonBox")->standardButtons(),
                 QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // Typed, stored as text with a blank on each side, and read back trimmed:
    // " 1.0 " does not become the integer 1.
    void storedAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // An empty "typed" value keeps the proposed "1.0", and "<empty>" clears the editor. Each
        // row stores the trimmed text with one blank added on each side.
        QTest::newRow("proposed") << ""
                                  << " 1.0 "
                                  << "1.0";
        QTest::newRow("blanks around") << " 2.0 "
                                       << "  2.0  "
                                       << "2.0";
        QTest::newRow("a whole number") << "3"
                                        << " 3 "
                                        << "3";
        // A cleared editor is stored as two blanks and read back as an empty string.
        QTest::newRow("empty") << "<empty>"
                               << "  "
                               << "";
        // A placeholder inside the typed text is stored and shown unchanged.
        QTest::newRow("placeholder in the text") << "%1 beta"
                                                 << " %1 beta "
                                                 << "%1 beta";
        QTest::newRow("umlaut") << "März"
                                << " März "
                                << "März";
    }

    void storedAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        {
            rpRepertoryVersion dialog(nullptr);
            // With no row present, the dialog proposes "1.0".
            QCOMPARE(editor(dialog)->text(), QStringLiteral("1.0"));
            if (typed == "<empty>")
                editor(dialog)->clear();
            else if (!typed.isEmpty())
                editor(dialog)->setText(typed);
            // Clicking OK goes through the button box, as a user would. The dialog's scope closes
            // before the row is read.
            dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QString type;
        // The :: prefix is needed because the local QString named stored hides the helper
        // function.
        QCOMPARE(::stored(&type), stored);
        QCOMPARE(type, QStringLiteral("text"));
        QCOMPARE(shownVersion(), shown);
        QString version;
        // readRepertoryVersion reports success through its return value and gives the trimmed text
        // through the pointer.
        QVERIFY(readRepertoryVersion(&version));
        QCOMPARE(version, shown);
        // A successful write shows no message box.
        QCOMPARE(rpMessageBox::count(), 0);
    }

    // " 1.0 " stays " 1.0 ": the About dialog shows 1.0, not 1.
    void aboutDialogReadsIt()
    {
        // A temporary dialog accepted at once stores its proposed value.
        rpRepertoryVersion(nullptr).accept();
        QCOMPARE(::stored(), QStringLiteral(" 1.0 "));
        rpAboutDlg about(nullptr);
        QCOMPARE(about.findChild<QLabel*>("_dbVersion")->text(), QStringLiteral("Datenbank-Version: 1.0"));
    }

    // Files written before keep their values as text, as numbers or as bytes; all are read.
    void earlierValues_data()
    {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("shown");
        // Each string is spliced into the INSERT as an SQL literal. Text is trimmed, the integer
        // reads as "1", and bytes are read as UTF-8 text and then trimmed.
        QTest::newRow("text") << "' 1.0 beta '"
                              << "1.0 beta";
        QTest::newRow("number") << "1"
                                << "1";
        QTest::newRow("bytes") << "CAST(' 1.0 ' AS BLOB)"
                               << "1.0";
        QTest::newRow("bytes with an umlaut") << "CAST(' März ' AS BLOB)"
                                              << "März";
    }

    void earlierValues()
    {
        QFETCH(QString, insert);
        QFETCH(QString, shown);
        QVERIFY(repertoryQuery().exec("INSERT INTO T_Configuration (key, data) VALUES ('RepertoryVersion', " + insert +
                                      ")"));
        QCOMPARE(shownVersion(), shown);
        QCOMPARE(rpAboutDlg(nullptr).findChild<QLabel*>("_dbVersion")->text(), "Datenbank-Version: " + shown);
        // Accepting over an earlier value leaves a row that reads as the padded text.
        rpRepertoryVersion dialog(nullptr);
        editor(dialog)->setText("1.0");
        dialog.accept();
        QCOMPARE(::stored(), QStringLiteral(" 1.0 "));
    }

    void cancelWritesNothing()
    {
        rpRepertoryVersion dialog(nullptr);
        editor(dialog)->setText("9.9");
        // Cancel rejects the dialog and writes nothing, so no row exists afterwards.
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(::stored(), QStringLiteral("<none>"));
    }

    void failingWrite()
    {
        // The trigger aborts every insert into the table, which makes the save fail with SQLite's
        // error message.
        QVERIFY(repertoryQuery().exec("CREATE TRIGGER refuse BEFORE INSERT ON T_Configuration BEGIN "
                                      "SELECT RAISE(ABORT, 'refused by test'); END"));
        rpRepertoryVersion dialog(nullptr);
        // The dialog still closes as Accepted. The failure is reported through a single critical
        // box, parented on the dialog, whose text includes the database error.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(rpMessageBox::count(), 1);
        const rpMessageBox::Shown box = rpMessageBox::last();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.parent.data(), &dialog);
        QCOMPARE(box.title, QStringLiteral("Zavuzeduvad"));
        QVERIFY2(box.text.contains("refused by test"), qPrintable(box.text));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(::stored(), QStringLiteral("<none>"));
    }

    void failingRead()
    {
        // Without the table, the read fails silently: the dialog proposes "1.0" and shows no box.
        QVERIFY(repertoryQuery().exec("DROP TABLE T_Configuration"));
        QCOMPARE(shownVersion(), QStringLiteral("1.0"));
        QCOMPARE(rpMessageBox::count(), 0);
    }
};

// Runs every private slot of this test class.
QTEST_MAIN(tst_repertoryVersion)
#include "tst_repertoryVersion.moc"
