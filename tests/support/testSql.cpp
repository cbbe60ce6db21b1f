/*
 * Statement helpers on the default connection. exec marks the calling test failed with the
 * statement as message; single and count report a failed query as an invalid value or -1. failOn
 * adds an aborting trigger, and verifyDatabaseError checks the last recorded message box.
 */
#include "testSql.h"

#include "rpMessageBox.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QtTest>

namespace testSql
{
void exec(const QString& statement)
{
    QSqlQuery query;
    QVERIFY2(query.exec(statement), qPrintable(statement));
}

int count(const QString& statement)
{
    const QVariant value = single(statement);
    return value.isValid() ? value.toInt() : -1;
}

QVariant single(const QString& statement)
{
    QSqlQuery query;
    if (!query.exec(statement) || !query.next())
        return QVariant();
    return query.value(0);
}

void failOn(const QString& event, const QString& table)
{
    // For example, event INSERT on table T_Patients creates the trigger fail_INSERT_T_Patients.
    exec(QStringLiteral("CREATE TRIGGER fail_%1_%2 BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
             .arg(event, table));
}

void verifyDatabaseError(QWidget* parent, const QString& fragment)
{
    const rpMessageBox::Shown box = rpMessageBox::last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.parent.data(), parent);
    QCOMPARE(box.title, QCoreApplication::applicationName());
    QVERIFY2(box.text.contains(fragment), qPrintable(box.text));
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.defaultButton, QMessageBox::NoButton);
}
} // namespace testSql
