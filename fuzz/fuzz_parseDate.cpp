// Typed dates: any text, against any current year.
#include "parseDate.h"

#include <QDate>
#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int currentYear = 1900 + (data[0] << 8 | data[1]) % 8100;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QDate date = parseDate(text, currentYear);
    if (date.isNull())
        return 0;
    if (!date.isValid() || date.year() > 9999 || date.year() < 1)
        abort();
    // A date shown reads back as itself.
    if (date.year() >= 100 && parseDate(dateText(date), currentYear) != date)
        abort();
    return 0;
}
