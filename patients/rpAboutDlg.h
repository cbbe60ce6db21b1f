#pragma once

#include "ui_rpAboutDlg.h"

#include <QDialog>

// The About dialog: who publishes and who made the program, and the version
// of the repertory data.
class rpAboutDlg : public QDialog, private Ui::rpAboutDlg
{
public:
    explicit rpAboutDlg(QWidget* parent);
};
