#pragma once

#include "ui_rpRepertoryVersion.h"

#include <QDialog>

// Shows the stored version of the repertory data and stores what the user
// confirms with Ok.
class rpRepertoryVersion : public QDialog, private Ui::rpRepertoryVersion
{
public:
    explicit rpRepertoryVersion(QWidget* parent);

    void accept() override;
};
