#include "rpDateEdit.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace
{
const QString s_displayFormat = QStringLiteral("dd.MM.yyyy");
}

rpDateEdit::rpDateEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,10}")), this));
}

void rpDateEdit::setValue(const QVariant& value)
{
    const QDate date = value.toDate();
    if (date.isValid())
        setText(date.toString(s_displayFormat));
    else
        clear();
}

QVariant rpDateEdit::value()
{
    const QDate date = parseDate(text());
    if (!date.isValid())
        return QVariant();
    const QString display = date.toString(s_displayFormat);
    if (text() != display)
        setText(display);
    return QVariant(date);
}
