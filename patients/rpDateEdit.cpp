#include "rpDateEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

rpDateEdit::rpDateEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,10}")), this));
}

void rpDateEdit::setValue(const QVariant& value)
{
    const QDate date = value.toDate();
    // setText, unlike clear(), leaves nothing to undo: Ctrl+Z must not bring
    // back the date of the record shown before.
    setText(date.isValid() ? dateText(date) : QString());
}

QVariant rpDateEdit::value()
{
    const QDate date = parseDate(text());
    if (!date.isValid())
        return QVariant();
    const QString display = dateText(date);
    if (text() != display)
        setText(display);
    return QVariant(date);
}
