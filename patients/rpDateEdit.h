#pragma once

#include "parseDate.h"

#include <QLineEdit>
#include <QVariant>

// Line editor for a date: accepts only digits and points (at most ten), shows
// dates as "dd.MM.yyyy" and reads typed dates back with parseDate.
class rpDateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit rpDateEdit(QWidget* parent = nullptr);

    // Shows the value's date (a QDate, a QDateTime or ISO text), or empties the
    // editor; either way there is nothing left to undo.
    void setValue(const QVariant& value);
    // The typed date as a QDate, rewriting the text into its display form, or
    // an invalid QVariant (text left as typed) when it is no date.
    QVariant value();
};
