// The remedy-list parser on any text (UTF-8 bytes of a deciphered list).
#include "ranking.h"

#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QMap<QString, int> grades = parseRemedyList(text);
    for (int grade : grades)
        if (grade < 0 || grade > 9)
            abort();
    // A list of at most one remedy per part.
    if (grades.size() > text.count(QLatin1Char('(')))
        abort();
    return 0;
}
