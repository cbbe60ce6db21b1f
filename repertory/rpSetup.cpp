/*
 * Reads the ranking settings from the "setup" settings group into the dialog's controls, and
 * writes them back when the user confirms.
 */
#include "rpSetup.h"

#include <QSettings>

rpSetup::rpSetup(QWidget* parent) : QDialog(parent)
{
    setupUi(this);

    QSettings settings;
    settings.beginGroup(QStringLiteral("setup"));
    bool ok = false;
    const int sortOrder = settings.value(QStringLiteral("sortOrder")).toInt(&ok);
    // Only a stored 1 selects rating; a missing, non-numeric or other value selects matches.
    if (ok && sortOrder == 1)
        _sortRating->setChecked(true);
    else
        _sortMatches->setChecked(true);
    const QVariant maxNumDrugs = settings.value(QStringLiteral("maxNumDrugs"));
    // Without a stored value, the form's own default count stays.
    if (maxNumDrugs.isValid())
        _maxNumDrugs->setValue(maxNumDrugs.toInt());
    settings.endGroup();
}

void rpSetup::accept()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("setup"));
    // Matches store 0 and rating stores 1, the values the constructor reads back.
    settings.setValue(QStringLiteral("sortOrder"), _sortMatches->isChecked() ? 0 : 1);
    settings.setValue(QStringLiteral("maxNumDrugs"), _maxNumDrugs->value());
    settings.endGroup();
    QDialog::accept();
}
