/*
 * Checks the rpSetup dialog: its form, how it turns the stored values setup/sortOrder and
 * setup/maxNumDrugs into the radio buttons and spin box, that OK writes both, and that each way of
 * cancelling writes nothing. init resets the test settings, so each case starts from what
 * resetTestSettings leaves.
 */
#include "rpSetup.h"
#include "testSupport.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

class tst_setup : public QObject
{
    Q_OBJECT

private:
    // The widgets are found by object name.
    static QRadioButton* sortMatches(rpSetup& dialog) { return dialog.findChild<QRadioButton*>("_sortMatches"); }
    static QRadioButton* sortRating(rpSetup& dialog) { return dialog.findChild<QRadioButton*>("_sortRating"); }
    static QSpinBox* maxNumDrugs(rpSetup& dialog) { return dialog.findChild<QSpinBox*>("_maxNumDrugs"); }

private Q_SLOTS:
    void initTestCase() { initTestEnvironment(); }
    void init() { resetTestSettings(); }

    void form()
    {
        rpSetup dialog(nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("rpSetup"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Einstellungen"));
        QCOMPARE(dialog.size(), QSize(296, 211));
        QCOMPARE(sortMatches(dialog)->text(), QStringLiteral("nach der Anzahl der Treffer"));
        QCOMPARE(sortRating(dialog)->text(), QStringLiteral("nach der Summe der Grade"));
        QSpinBox* spin = maxNumDrugs(dialog);
        // The spin box runs from 0 to 1000 in steps of 5.
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 1000);
        QCOMPARE(spin->singleStep(), 5);
        QCOMPARE(dialog.findChild<QPushButton*>("okButton")->text(), QStringLiteral("OK"));
        QCOMPARE(dialog.findChild<QPushButton*>("cancelButton")->text(), QStringLiteral("Cancel"));
        // The radio buttons share their group box, so they exclude each other.
        sortRating(dialog)->click();
        QVERIFY(!sortMatches(dialog)->isChecked());
    }

    void storedValues_data()
    {
        QTest::addColumn<QVariant>("sortOrder");
        QTest::addColumn<QVariant>("maxNumDrugs");
        QTest::addColumn<bool>("rating");
        QTest::addColumn<int>("shown");
        // Only sortOrder 1 checks the rating button; 0, 2 and a non-number all mean sorting by
        // hits. An absent count shows 30, "x" shows 0, and 1500 and -5 are clamped to 1000 and 0.
        QTest::newRow("absent") << QVariant() << QVariant() << false << 30;
        QTest::newRow("rating") << QVariant(1) << QVariant(45) << true << 45;
        QTest::newRow("zero") << QVariant(0) << QVariant(0) << false << 0;
        QTest::newRow("two reads as hits") << QVariant(2) << QVariant(10) << false << 10;
        QTest::newRow("no number") << QVariant("x") << QVariant("x") << false << 0;
        QTest::newRow("above range") << QVariant(1) << QVariant(1500) << true << 1000;
        QTest::newRow("below range") << QVariant(0) << QVariant(-5) << false << 0;
    }

    void storedValues()
    {
        QFETCH(QVariant, sortOrder);
        QFETCH(QVariant, maxNumDrugs);
        QFETCH(bool, rating);
        QFETCH(int, shown);
        {
            // The settings object ends before the dialog is made, so the dialog reads values
            // already written.
            QSettings settings;
            if (sortOrder.isValid())
                settings.setValue("setup/sortOrder", sortOrder);
            if (maxNumDrugs.isValid())
                settings.setValue("setup/maxNumDrugs", maxNumDrugs);
        }
        rpSetup dialog(nullptr);
        QCOMPARE(sortRating(dialog)->isChecked(), rating);
        QCOMPARE(sortMatches(dialog)->isChecked(), !rating);
        QCOMPARE(this->maxNumDrugs(dialog)->value(), shown);

        // OK writes both, the shown (bounded) values, also when nothing changed.
        dialog.findChild<QPushButton*>("okButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QSettings settings;
        // OK writes both values as they are shown, so "x" comes back as 0 and 1500 as 1000.
        QCOMPARE(settings.value("setup/sortOrder").toInt(), rating ? 1 : 0);
        QCOMPARE(settings.value("setup/maxNumDrugs").toInt(), shown);
    }

    void okStoresChanges()
    {
        rpSetup dialog(nullptr);
        sortRating(dialog)->click();
        QSpinBox* spin = maxNumDrugs(dialog);
        // One step up from the default 30 gives 35; 33, off the step grid, is still accepted.
        spin->stepUp();
        QCOMPARE(spin->value(), 35);
        spin->setValue(33);
        QCOMPARE(spin->value(), 33);
        dialog.findChild<QPushButton*>("okButton")->click();
        QSettings settings;
        QCOMPARE(settings.value("setup/sortOrder"), QVariant(1));
        QCOMPARE(settings.value("setup/maxNumDrugs"), QVariant(33));
    }

    void cancelStoresNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }

    void cancelStoresNothing()
    {
        QFETCH(QString, how);
        rpSetup dialog(nullptr);
        // The dialog is shown so that Escape and close() act on a visible window.
        dialog.show();
        sortRating(dialog)->click();
        maxNumDrugs(dialog)->setValue(100);
        if (how == "cancel")
            dialog.findChild<QPushButton*>("cancelButton")->click();
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Nothing was written, though both widgets had been changed.
        QVERIFY(QSettings().allKeys().isEmpty());
    }
};

QTEST_MAIN(tst_setup)
#include "tst_setup.moc"
