#include "rpAboutDlg.h"

#include "databases.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

rpAboutDlg::rpAboutDlg(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
    setupUi(this);
    setWindowTitle(QCoreApplication::applicationName());

    QSqlQuery query(QSqlDatabase::database(zavuzeduvadConnectionName));
    const QString label = QStringLiteral("Datenbank-Version: %1");
    if (query.prepare(QStringLiteral("SELECT data FROM T_Configuration WHERE key = :0"))) {
        query.bindValue(0, QStringLiteral("RepertoryVersion"));
        if (query.exec() && query.next()) {
            _dbVersion->setText(label.arg(query.value(0).toString().trimmed()));
            return;
        }
    }
    _dbVersion->setText(label.arg(QStringLiteral("Unbekannt")));
}
