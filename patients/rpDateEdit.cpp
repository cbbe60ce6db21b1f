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
    if (date.isValid())
        setText(dateText(date));
    else
        clear();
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
