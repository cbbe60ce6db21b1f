/*
 * Builds the 16-byte remedy-list key from author + title, using a start index and a stride read
 * from the settings. It rebuilds the key only when the author or title changes. The caller owns
 * the key buffer and the remembered pair, and updateRemedyListKey updates them together.
 */
#include "remedyListKey.h"

#include <QSettings>

namespace
{
int readParameter(const QSettings& settings, const QString& key, int minimum, int fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int number = value.toInt(&ok);
    // A stored "-1" for the start or "0" for the stride is refused, just like a value that is no
    // number.
    return ok && number >= minimum ? number : fallback;
}
} // namespace

RemedyKeyParameters remedyKeyParameters()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("zavuzeduvad"));
    RemedyKeyParameters parameters;
    parameters.start = readParameter(settings, QStringLiteral("remedyKeyStart"), 0, defaultRemedyKeyStart);
    parameters.stride = readParameter(settings, QStringLiteral("remedyKeyStride"), 1, defaultRemedyKeyStride);
    settings.endGroup();
    return parameters;
}

void buildRemedyListKey(const QString& text, const RemedyKeyParameters& parameters, quint8 key[16])
{
    const qsizetype length = text.size();
    if (length == 0) {
        key[0] = 0;
        return;
    }
    const QChar* chars = text.constData();
    qsizetype position = parameters.start;
    for (int i = 0; i < 16; ++i) {
        const ushort code = position < length ? chars[position].unicode() : 0;
        key[i] = code <= 0xFF ? quint8(code) : 0;
        // With a text of length 10, start 5 and stride 7, the positions read are 5, 2, 9, 6, 3 and
        // so on.
        position = (position + parameters.stride) % length;
    }
}

bool updateRemedyListKey(const QString& author, const QString& title, QString& keyAuthor, QString& keyTitle,
                         const RemedyKeyParameters& parameters, quint8 key[16])
{
    if (author == keyAuthor && title == keyTitle)
        return false;
    keyAuthor = author;
    keyTitle = title;
    buildRemedyListKey(author + title, parameters, key);
    return true;
}
