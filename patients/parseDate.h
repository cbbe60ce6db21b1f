#pragma once

#include <QDate>
#include <QString>

// A date typed as day, month and year separated by points ("1.2.08",
// "07.03.2008"). A year below 100 counts as 20yy, or as 19yy when 20yy would
// lie after currentYear. Returns a null date for anything else, years above
// 9999 included.
QDate parseDate(const QString& text, int currentYear);
// The same against the year of today.
QDate parseDate(const QString& text);
// A date as it is shown everywhere: "dd.MM.yyyy"; empty for an invalid date.
QString dateText(const QDate& date);
