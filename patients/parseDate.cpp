#include "parseDate.h"

#include <QStringList>

QDate parseDate(const QString& text, int currentYear)
{
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        return QDate();

    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = pieces[i].toInt(&ok, 10);
        if (!ok)
            return QDate();
    }
    const int day = numbers[0];
    const int month = numbers[1];
    int year = numbers[2];
    if (year < 100) {
        year += 2000;
        if (year > currentYear)
            year -= 100;
    }
    // Dates are kept as ISO text, which has room for the years 1 to 9999 only
    // (a negative year typed as text would be stored as an empty one).
    if (year > 9999 || year < 1)
        return QDate();
    return QDate(year, month, day);
}

QDate parseDate(const QString& text)
{
    return parseDate(text, QDate::currentDate().year());
}

QString dateText(const QDate& date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}
