// One line of an import file, any bytes: the text as read, the split into
// fields, the running number and the remedy normalisation.
#include "importLine.h"

#include <QStringList>

#include <cstdlib>

namespace
{
// The normalisation spelled out the slow way: split, trim, lower case, first
// character upper case, join.
QString normalisedSlowly(const QString& field)
{
    QStringList parts = field.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = part.trimmed().toLower();
        if (!part.isEmpty())
            part[0] = part.at(0).toUpper();
    }
    return parts.join(QLatin1Char(','));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = importLineText(bytes);
    if (text.size() > bytes.size() || text.contains(QChar(0)))
        abort();
    const ImportLine line = parseImportLine(text);
    if (line.kind == ImportLine::Symptom) {
        const QStringList fields = text.split(QLatin1Char('|'));
        if (line.drugs != normalisedSlowly(fields.at(7).trimmed()))
            abort();
        for (const QString& level : line.levels)
            if (!level.isNull() && (level.isEmpty() || level != level.trimmed()))
                abort();
    }
    ImportNumberCheck check;
    check.expectedBefore(line.number);
    check.expectedBefore(importNumber(text.left(12)));
    return 0;
}
