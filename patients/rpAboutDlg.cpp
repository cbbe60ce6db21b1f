/*
 * Builds the About dialog from its form, titles it with the application name, grows it to fit its
 * wrapped text, and shows the repertory data version read from the configuration table of the
 * repertory connection, or "Unbekannt" when preparing, executing or reading that query fails.
 */
#include "rpAboutDlg.h"

#include "databases.h"

#include <QCoreApplication>
#include <QLayout>
#include <QSqlDatabase>
#include <QSqlQuery>

rpAboutDlg::rpAboutDlg(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
    setupUi(this);
    setWindowTitle(QCoreApplication::applicationName());
    // The form's height cuts the wrapped About text off in larger fonts: grow to fit it.
    if (layout()->hasHeightForWidth()) {
        const int needed = layout()->totalHeightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }

    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    const QString label = QStringLiteral("Datenbank-Version: %1");
    if (query.prepare(QStringLiteral("SELECT data FROM T_Configuration WHERE key = :0"))) {
        query.bindValue(0, QStringLiteral("RepertoryVersion"));
        if (query.exec() && query.next()) {
            _dbVersion->setText(label.arg(query.value(0).toString().trimmed()));
            // Returning here keeps the fallback text below from overwriting the version.
            return;
        }
    }
    _dbVersion->setText(label.arg(QStringLiteral("Unbekannt")));
}
