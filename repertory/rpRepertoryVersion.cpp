#include "rpRepertoryVersion.h"

#include "repertoryVersion.h"
#include "rpMessageBox.h"

#include <QCoreApplication>

rpRepertoryVersion::rpRepertoryVersion(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
    setupUi(this);
    QString version;
    // A failing read is silent: the form's 1.0 stays proposed.
    _version->setText(readRepertoryVersion(&version) ? version : QStringLiteral("1.0"));
}

void rpRepertoryVersion::accept()
{
    // %1 is filled once, so a version holding "%1" is stored as typed.
    const QSqlError error = writeRepertoryVersion(_version->text());
    if (error.isValid())
        rpMessageBox::critical(this, QCoreApplication::applicationName(), error.text(), QMessageBox::Ok);
    done(QDialog::Accepted);
}
