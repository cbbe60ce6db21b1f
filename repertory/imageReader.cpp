#include "imageReader.h"

#include <QBitmap>
#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QIODevice>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QTransform>
#include <QTreeWidgetItem>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
// Type numbers of the Qt 4 variant form; the table writes no others.
enum : quint32 {
    invalidType = 0,
    intType = 2,
    stringType = 10,
    brushType = 66,
};

// Texture pictures are strips of a row's height; this bounds what decoding a
// damaged one may allocate.
const quint64 maxTexturePixels = quint64(1) << 20;

bool corrupt(QDataStream& in)
{
    in.setStatus(QDataStream::ReadCorruptData);
    return false;
}

bool good(const QDataStream& in)
{
    return in.status() == QDataStream::Ok;
}

// Appends length bytes of the stream to to, in steps, so that a length larger
// than the data left allocates no more than the data left.
bool copyRaw(QDataStream& in, QByteArray& to, quint32 length)
{
    while (length > 0) {
        const int step = int(qMin<quint32>(length, 64 * 1024));
        const qsizetype at = to.size();
        to.resize(at + step);
        if (in.readRawData(to.data() + at, step) != step) {
            to.resize(at);
            in.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        length -= quint32(step);
    }
    return true;
}

void appendU32(QByteArray& to, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    to.append(bytes, 4);
}

// A PNG file, chunk by chunk up to IEND, copied unchanged; its picture size is
// bounded.
bool copyPng(QDataStream& in, QByteArray& to)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    const qsizetype start = to.size();
    if (!copyRaw(in, to, 8))
        return false;
    if (to.mid(start) != QByteArray(signature, 8))
        return corrupt(in);
    for (bool first = true;; first = false) {
        const qsizetype chunk = to.size();
        if (!copyRaw(in, to, 8))
            return false;
        const quint32 length = qFromBigEndian<quint32>(to.constData() + chunk);
        const QByteArray type = to.mid(chunk + 4, 4);
        if (length > 0x7fffffffu || (first && type != "IHDR"))
            return corrupt(in);
        if (!copyRaw(in, to, length + 4))
            return false;
        if (type == "IHDR") {
            if (!first || length != 13)
                return corrupt(in);
            const quint64 width = qFromBigEndian<quint32>(to.constData() + chunk + 8);
            const quint64 height = qFromBigEndian<quint32>(to.constData() + chunk + 12);
            if (width == 0 || height == 0 || width * height > maxTexturePixels)
                return corrupt(in);
        }
        if (type == "IEND")
            return true;
    }
}

// The library's brush form in the Qt 4.6 stream: style, colour, the texture
// for a texture brush, then the transformation. A texture is decoded here and
// given back in *texture, the copy carrying a texture brush without picture:
// the library's reader would decode it straight from the stream, and after a
// damaged picture it stands at no known place of it.
bool copyBrush(QDataStream& in, QByteArray& to, std::optional<QBrush>* texture)
{
    quint8 style = 0;
    in >> style;
    if (!good(in))
        return false;
    const bool textured = style == Qt::TexturePattern;
    if (style > Qt::DiagCrossPattern && !textured)
        return corrupt(in); // gradients and unknown styles
    to.append(char(style));

    // Colour: spec, alpha, red, green, blue, padding. The table's colours are
    // plain RGB or invalid.
    const qsizetype colour = to.size();
    if (!copyRaw(in, to, 11))
        return false;
    const qint8 spec = qint8(to.at(colour));
    if (spec != 0 && spec != 1)
        return corrupt(in);

    QImage picture;
    if (textured) {
        QByteArray marker;
        if (!copyRaw(in, marker, 4))
            return false;
        if (qFromBigEndian<quint32>(marker.constData()) != 0) {
            QByteArray png;
            if (!copyPng(in, png))
                return false;
            picture = QImage::fromData(png, "PNG");
            if (picture.isNull())
                return corrupt(in);
        }
        appendU32(to, 0); // no picture
    }

    // The transformation: nine doubles, which must be numbers.
    const qsizetype matrix = to.size();
    if (!copyRaw(in, to, 9 * 8))
        return false;
    for (int i = 0; i < 9; ++i) {
        const quint64 bits = qFromBigEndian<quint64>(to.constData() + matrix + 8 * i);
        double value;
        memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            return corrupt(in);
    }

    if (textured) {
        // As the library's reader makes it.
        QDataStream fields(to.mid(colour));
        fields.setVersion(QDataStream::Qt_4_6);
        QColor color;
        quint32 marker;
        QTransform transform;
        fields >> color >> marker >> transform;
        QBrush brush(color);
        if (picture.depth() == 1)
            brush.setTexture(QBitmap::fromImage(picture));
        else
            brush.setTexture(QPixmap::fromImage(picture));
        brush.setTransform(transform);
        *texture = brush;
    }
    return true;
}

// One variant in the Qt 4 form (type, null flag, value), checked and copied;
// a texture brush comes back in *texture.
bool copyVariant(QDataStream& in, QByteArray& to, std::optional<QBrush>* texture)
{
    quint32 type = 0;
    qint8 isNull = 0;
    in >> type >> isNull;
    if (!good(in))
        return false;
    QByteArray value;
    appendU32(value, type);
    value.append(char(isNull));
    switch (type) {
    case invalidType:
    case stringType: {
        // The invalid variant carries an empty text in this form. A text is
        // its length in bytes (all ones for a null text), then its UTF-16 code
        // units: copied as they stand, as the library would read and write
        // them again; an odd length is damage, as the library's reader finds.
        quint32 bytes = 0;
        in >> bytes;
        if (!good(in))
            return false;
        appendU32(value, bytes);
        if (bytes != 0xffffffffu) {
            if (bytes & 1u)
                return corrupt(in);
            if (!copyRaw(in, value, bytes))
                return false;
        }
        break;
    }
    case intType:
        if (!copyRaw(in, value, 4))
            return false;
        break;
    case brushType:
        if (!copyBrush(in, value, texture))
            return false;
        break;
    default:
        return corrupt(in);
    }
    if (!good(in))
        return false;
    to.append(value);
    return true;
}
} // namespace

bool readItemData(QDataStream& in, QTreeWidgetItem& item)
{
    // What was read and checked is written anew with exact counts, then read
    // by the item itself, so that its own reader sees only sound data.
    QList<QList<QByteArray>> columns;
    QList<QByteArray> display;
    struct Texture
    {
        int column;
        int role;
        QBrush brush;
    };
    QList<Texture> textures;

    quint32 columnCount = 0;
    in >> columnCount;
    for (quint32 c = 0; c < columnCount && good(in); ++c) {
        quint32 valueCount = 0;
        in >> valueCount;
        if (!good(in))
            break;
        columns.append(QList<QByteArray>());
        for (quint32 v = 0; v < valueCount; ++v) {
            qint32 role = 0;
            in >> role;
            QByteArray value;
            appendU32(value, quint32(role));
            std::optional<QBrush> texture;
            if (!good(in) || !copyVariant(in, value, &texture))
                break;
            columns.last().append(value);
            if (texture)
                textures.append({int(c), role, *texture});
        }
    }
    if (good(in)) {
        quint32 displayCount = 0;
        in >> displayCount;
        for (quint32 d = 0; d < displayCount && good(in); ++d) {
            QByteArray value;
            std::optional<QBrush> texture;
            if (copyVariant(in, value, &texture)) {
                display.append(value);
                if (texture)
                    textures.append({int(d), Qt::DisplayRole, *texture});
            }
        }
    }

    QByteArray clean;
    appendU32(clean, quint32(columns.size()));
    for (const QList<QByteArray>& values : columns) {
        appendU32(clean, quint32(values.size()));
        for (const QByteArray& value : values)
            clean.append(value);
    }
    appendU32(clean, quint32(display.size()));
    for (const QByteArray& value : display)
        clean.append(value);

    QDataStream cleanIn(clean);
    cleanIn.setVersion(QDataStream::Qt_4_6);
    item.read(cleanIn);
    for (const Texture& texture : textures)
        item.setData(texture.column, texture.role, texture.brush);
    return good(in);
}

bool readGrades(QDataStream& in, QMap<QString, int>& grades)
{
    grades.clear();
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && good(in); ++i) {
        QString name;
        qint32 grade = 0;
        in >> name >> grade;
        if (good(in) && (grade < 0 || grade > 9))
            corrupt(in);
        if (!good(in))
            break;
        grades.insert(name, grade);
    }
    if (!good(in))
        grades.clear();
    return good(in);
}
