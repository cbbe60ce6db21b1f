#pragma once

#include "ui_rpSetup.h"

#include <QDialog>

// The settings of the ranking: which of hits and sum of grades decides first,
// and how many remedies are kept as columns.
class rpSetup : public QDialog, private Ui::rpSetup
{
public:
    explicit rpSetup(QWidget* parent);

    void accept() override;
};
