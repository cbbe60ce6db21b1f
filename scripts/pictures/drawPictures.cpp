// Draws the program's toolbar pictures, background strips, splash picture and
// window icon. Every picture is drawn in its final pixel size so that edges
// stay crisp; the output is the same on every run.
//
// usage: draw-pictures <output dir> [<contact sheet.png>]

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// One output: the name it is saved under in the output directory, which also picks the writer's
// format in save, and the drawn image.
struct Picture
{
    QString file;
    QImage image;
};

QImage canvas(int width, int height)
{
    // QImage leaves new pixel data uninitialised, so the transparent fill gives every toolbar
    // picture its clear background.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void begin(QPainter& p)
{
    // Hints belong to this painter only. calculatorOn and splash switch antialiasing off again for
    // parts that must land on whole pixels.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

QLinearGradient vertical(qreal top, qreal bottom, const QColor& from, const QColor& to)
{
    // The colour depends only on y, given in the same pixel units as the shape it fills.
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QLinearGradient diagonal(const QRectF& r, const QColor& from, const QColor& to)
{
    // The two colours sit at opposite corners of r, so a shape filled with it looks lit from its
    // top left.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    return g;
}

QPen outline(const QColor& color, qreal width = 1.0)
{
    QPen pen(color, width);
    // Round joins and caps keep the corners of thin outlines soft at these small sizes.
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// A soft white sheen over the upper part of a shape.
void sheen(QPainter& p, const QPainterPath& shape, qreal top, qreal bottom, int alpha = 90)
{
    // save and restore keep the clip from limiting whatever the caller draws next.
    p.save();
    p.setClipPath(shape);
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, QColor(255, 255, 255, alpha));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    // The rectangle spans x 0 to 64, which covers the whole picture even under arrow's mirroring
    // (it maps to -32..32). Only the clip decides where the sheen shows.
    p.fillRect(QRectF(0, top, 64, bottom - top), g);
    p.restore();
}

// ---------------------------------------------------------------- toolbar

QImage printer()
{
    // Coordinates ending in .5 centre a one-pixel pen on a pixel row or column, so outlines cover
    // whole pixels instead of blurring over two. Shapes are drawn back to front, so the front
    // sheet covers the body's lower part.
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    // sheet waiting at the back
    p.setPen(outline(QColor(110, 110, 110)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 2.5, 15, 12));

    // body
    QPainterPath body;
    body.addRoundedRect(QRectF(1.5, 11.5, 29, 13), 2.5, 2.5);
    p.setPen(outline(QColor(60, 62, 68)));
    p.setBrush(vertical(11, 25, QColor(232, 234, 238), QColor(140, 144, 152)));
    p.drawPath(body);
    sheen(p, body, 11.5, 17, 120);

    // paper slot and status light
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(50, 52, 58));
    p.drawRoundedRect(QRectF(6, 13, 20, 2), 1, 1);
    p.setBrush(QColor(60, 200, 60));
    p.drawEllipse(QPointF(26, 18.5), 1.4, 1.4);

    // printed sheet coming out at the front
    p.setPen(outline(QColor(110, 110, 110)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 19.5, 17, 10));
    p.setPen(QPen(QColor(120, 140, 190), 1));
    // Lines are drawn at y 22, 24 and 26, each on the half pixel below. The one at 26 stops at x
    // 17, so the last printed line is shorter.
    for (int y = 22; y <= 27; y += 2)
        p.drawLine(QPointF(10, y + 0.5), QPointF(y == 26 ? 17 : 22, y + 0.5));
    return img;
}

QImage floppy()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    QPainterPath body;
    // The top-right corner is cut at 45 degrees from (24, 3.5) to (28.5, 8). The other three
    // corners are rounded by quadratic curves whose control points are the corners themselves.
    body.moveTo(4, 3.5);
    body.lineTo(24, 3.5);
    body.lineTo(28.5, 8);
    body.lineTo(28.5, 27);
    body.quadTo(28.5, 28.5, 27, 28.5);
    body.lineTo(5, 28.5);
    body.quadTo(3.5, 28.5, 3.5, 27);
    body.lineTo(3.5, 5);
    body.quadTo(3.5, 3.5, 5, 3.5);
    body.closeSubpath();
    p.setPen(outline(QColor(18, 38, 86)));
    p.setBrush(diagonal(QRectF(3, 3, 26, 26), QColor(84, 130, 212), QColor(28, 62, 140)));
    p.drawPath(body);

    // metal shutter with its window
    p.setPen(outline(QColor(90, 94, 100)));
    p.setBrush(vertical(3.5, 12.5, QColor(245, 246, 248), QColor(170, 174, 182)));
    p.drawRect(QRectF(9.5, 3.5, 13, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 50, 70));
    // The window is drawn without a pen, so it sits inside the shutter's outline.
    p.drawRect(QRectF(17, 5, 3, 6));

    // label
    p.setPen(outline(QColor(120, 130, 150)));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6.5, 15.5, 19, 13), 1, 1);
    // A 2-pixel stripe along the label's top edge, centred on y 17.5.
    p.setPen(QPen(QColor(210, 70, 60), 2.0));
    p.drawLine(QPointF(7.5, 17.5), QPointF(24.5, 17.5));
    p.setPen(QPen(QColor(150, 160, 180)));
    p.drawLine(QPointF(9, 21.5), QPointF(23, 21.5));
    p.drawLine(QPointF(9, 24.5), QPointF(20, 24.5));
    return img;
}

QImage folder()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    const QColor edge(128, 84, 14);

    QPainterPath back;
    back.moveTo(2.5, 8);
    back.quadTo(2.5, 6.5, 4, 6.5);
    back.lineTo(10.5, 6.5);
    back.lineTo(12.5, 8.5);
    back.lineTo(25, 8.5);
    back.quadTo(26.5, 8.5, 26.5, 10);
    back.lineTo(26.5, 27.5);
    back.lineTo(2.5, 27.5);
    back.closeSubpath();
    p.setPen(outline(edge));
    p.setBrush(vertical(6, 28, QColor(226, 170, 62), QColor(178, 120, 26)));
    p.drawPath(back);

    // a sheet inside
    p.setPen(outline(QColor(140, 140, 140)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 4.5, 17, 14));
    p.setPen(QPen(QColor(170, 180, 200), 1));
    p.drawLine(QPointF(9, 8.5), QPointF(21, 8.5));
    p.drawLine(QPointF(9, 11.5), QPointF(19, 11.5));

    // The flap's top edge reaches x 30.5, past the back's 26.5, so it looks tilted open. It is
    // drawn after the sheet and covers the sheet's lower part, since the sheet ends at 18.5 and
    // the flap starts at 14.5.
    QPainterPath front;
    front.moveTo(7.5, 14.5);
    front.lineTo(30.5, 14.5);
    front.lineTo(26.5, 27.5);
    front.lineTo(2.5, 27.5);
    front.closeSubpath();
    p.setPen(outline(edge));
    p.setBrush(vertical(14, 28, QColor(255, 224, 130), QColor(232, 164, 40)));
    p.drawPath(front);
    sheen(p, front, 14.5, 20, 110);
    return img;
}

QImage book()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    // page block, seen at the bottom and the right
    QPainterPath pages;
    // The pages sit offset right and down from the cover (cover 4.5..24.5 by 2.5..25.5, pages
    // 8..27.5 by 5.5..28.5). Only a strip at the bottom and the right shows once the cover is
    // drawn over them.
    pages.moveTo(8, 5.5);
    pages.lineTo(27.5, 5.5);
    pages.lineTo(27.5, 28.5);
    pages.lineTo(8, 28.5);
    pages.closeSubpath();
    p.setPen(outline(QColor(130, 110, 70)));
    p.setBrush(QColor(246, 240, 220));
    p.drawPath(pages);
    p.setPen(QPen(QColor(200, 188, 150), 1));
    p.drawLine(QPointF(9, 26.5), QPointF(26.5, 26.5));
    p.drawLine(QPointF(25.5, 7), QPointF(25.5, 26));

    // cover
    QPainterPath cover;
    cover.addRoundedRect(QRectF(4.5, 2.5, 20, 23), 1.5, 1.5);
    p.setPen(outline(QColor(78, 12, 12)));
    p.setBrush(diagonal(QRectF(4, 2, 21, 24), QColor(214, 64, 56), QColor(128, 20, 20)));
    p.drawPath(cover);

    // spine band with gilt bands
    p.setPen(Qt::NoPen);
    // Alpha 200 lets the cover gradient show through the darker spine.
    p.setBrush(QColor(96, 14, 14, 200));
    p.drawRect(QRectF(5, 3, 4, 22));
    p.setBrush(QColor(236, 196, 90));
    p.drawRect(QRectF(5, 6, 4, 1.2));
    p.drawRect(QRectF(5, 21, 4, 1.2));

    // gilt title plate
    p.setPen(QPen(QColor(240, 204, 96), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(11.5, 7.5, 10, 7));
    p.drawLine(QPointF(13.5, 10.5), QPointF(19.5, 10.5));
    p.drawLine(QPointF(14.5, 12.5), QPointF(18.5, 12.5));
    sheen(p, cover, 2.5, 12, 70);
    return img;
}

QImage arrow(bool forward)
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    if (forward) {
        // Translate then scale maps each x to 32 - x. The same path, pointing left with its tip at
        // 2.5, then points right with its tip at 29.5, and the sheen follows the mirror too.
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    QPainterPath a;
    a.moveTo(2.5, 16);
    a.lineTo(14.5, 4.5);
    a.lineTo(14.5, 11);
    a.lineTo(27.5, 11);
    a.quadTo(29.5, 11, 29.5, 13);
    a.lineTo(29.5, 19);
    a.quadTo(29.5, 21, 27.5, 21);
    a.lineTo(14.5, 21);
    a.lineTo(14.5, 27.5);
    a.closeSubpath();
    p.setPen(outline(QColor(30, 96, 16), 1.2));
    p.setBrush(vertical(4, 28, QColor(140, 220, 90), QColor(52, 150, 26)));
    p.drawPath(a);
    sheen(p, a, 4.5, 16, 130);
    return img;
}

void calculatorOn(QPainter& p)
{
    QPainterPath body;
    // This draws onto a painter the caller has prepared, so callers can shift it first with a
    // translation.
    body.addRoundedRect(QRectF(5.5, 1.5, 21, 29), 3, 3);
    p.setPen(outline(QColor(28, 30, 34)));
    p.setBrush(vertical(1, 31, QColor(112, 118, 128), QColor(52, 56, 64)));
    p.drawPath(body);
    sheen(p, body, 1.5, 8, 60);

    // display
    p.setPen(outline(QColor(40, 56, 30)));
    p.setBrush(vertical(4, 12, QColor(214, 234, 190), QColor(168, 200, 140)));
    p.drawRoundedRect(QRectF(8.5, 4.5, 15, 7), 1, 1);
    QFont digits("DejaVu Sans Mono");
    digits.setPixelSize(7);
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(30, 44, 24));
    // The number is right-aligned in a rectangle just inside the display's outline.
    p.drawText(QRectF(9, 4.5, 13.5, 7.5), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("128"));

    // keys: three columns of digits and one of operators
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            const QRect key(9 + col * 4, 14 + row * 4, 3, 3);
            p.setBrush(col == 3 ? QColor(246, 160, 60) : QColor(236, 238, 242));
            p.drawRect(key);
            p.setBrush(col == 3 ? QColor(190, 110, 30) : QColor(160, 164, 172));
            // QRect::bottom() is top + height - 1, so the shade replaces the key's last pixel row
            // instead of adding one below it. For row 0 the key spans y 14..16 and the shade sits
            // at 16.
            p.drawRect(QRect(key.left(), key.bottom(), 3, 1));
        }
    }
    // Antialiasing is switched back on because calculatorDelete and calculatorSave draw their
    // overlays after this.
    p.setRenderHint(QPainter::Antialiasing, true);
}

QImage calculator()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    calculatorOn(p);
    return img;
}

QImage calculatorDelete()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    // The calculator moves 3 pixels left to make room on the right. resetTransform puts the
    // overlay back in image pixels.
    p.translate(-3, 0);
    calculatorOn(p);
    p.resetTransform();

    const QLineF a(QPointF(19.5, 18.5), QPointF(28.5, 27.5));
    const QLineF b(QPointF(28.5, 18.5), QPointF(19.5, 27.5));
    // The same two strokes are drawn three times, widest first. The 7-pixel white halo parts the
    // cross from the keys, and the 4.6-pixel dark stroke under the 3-pixel core leaves a dark rim
    // of 0.8 pixels on each side.
    p.setPen(outline(Qt::white, 7));
    p.drawLine(a);
    p.drawLine(b);
    p.setPen(outline(QColor(150, 10, 10), 4.6));
    p.drawLine(a);
    p.drawLine(b);
    p.setPen(outline(QColor(232, 40, 30), 3));
    p.drawLine(a);
    p.drawLine(b);
    return img;
}

QImage calculatorSave()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    p.translate(-3, 0);
    calculatorOn(p);
    p.resetTransform();

    // small disk with a white rim so that it stands out on the keys
    const QRectF disk(16.5, 16.5, 15, 15);
    QPainterPath rim;
    rim.addRoundedRect(disk.adjusted(-1.5, -1.5, 0, 0), 2.5, 2.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(rim);
    QPainterPath body;
    // The top-right corner is cut by a 3-pixel diagonal, and the other corners are rounded by
    // 1-pixel quadratic curves.
    body.moveTo(disk.left(), disk.top() + 1);
    body.quadTo(disk.left(), disk.top(), disk.left() + 1, disk.top());
    body.lineTo(disk.right() - 3, disk.top());
    body.lineTo(disk.right(), disk.top() + 3);
    body.lineTo(disk.right(), disk.bottom() - 1);
    body.quadTo(disk.right(), disk.bottom(), disk.right() - 1, disk.bottom());
    body.lineTo(disk.left() + 1, disk.bottom());
    body.quadTo(disk.left(), disk.bottom(), disk.left(), disk.bottom() - 1);
    body.closeSubpath();
    p.setPen(outline(QColor(18, 38, 86)));
    p.setBrush(diagonal(disk, QColor(84, 130, 212), QColor(28, 62, 140)));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(226, 228, 234));
    p.drawRect(QRectF(20, 17, 6, 4));
    p.setBrush(QColor(40, 50, 70));
    p.drawRect(QRectF(23.5, 17.5, 1.5, 3));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(19, 24, 10, 6));
    p.setBrush(QColor(210, 70, 60));
    p.drawRect(QRectF(19, 24, 10, 1.2));
    return img;
}

QImage gear()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);
    const QPointF c(16, 16);

    QPainterPath wheel;
    wheel.addEllipse(c, 10.5, 10.5);
    // Eight teeth sit 45 degrees apart. The extra 22.5 means no tooth points straight up, down,
    // left or right. Each tooth spans radius 7 to 15 from the centre, so it overlaps the 10.5 rim
    // and the union merges it into one outline.
    for (int i = 0; i < 8; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-3, -15, 6, 8), 1.2, 1.2);
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(i * 45.0 + 22.5);
        wheel = wheel.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(c, 4.5, 4.5);
    // The hole is cut after all unions, so no tooth fills it back in.
    wheel = wheel.subtracted(hole);

    p.setPen(outline(QColor(50, 56, 66)));
    p.setBrush(diagonal(QRectF(2, 2, 28, 28), QColor(228, 232, 238), QColor(110, 118, 132)));
    p.drawPath(wheel);

    // inner ring for depth
    p.setBrush(Qt::NoBrush);
    // A light ring at radius 7.5 over a dark one at 8.5 gives a bevel around the hole.
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.drawEllipse(c, 7.5, 7.5);
    p.setPen(QPen(QColor(60, 66, 78, 120), 1));
    p.drawEllipse(c, 8.5, 8.5);
    return img;
}

QImage person()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    QPainterPath body;
    body.moveTo(4.5, 30.5);
    // The two cubic curves meet at (16, 18.5), the top of the shoulders. closeSubpath adds the
    // straight bottom edge at y 30.5.
    body.cubicTo(4.5, 22, 9, 18.5, 16, 18.5);
    body.cubicTo(23, 18.5, 27.5, 22, 27.5, 30.5);
    body.closeSubpath();
    p.setPen(outline(QColor(20, 52, 118)));
    p.setBrush(vertical(18, 31, QColor(104, 156, 232), QColor(36, 86, 176)));
    p.drawPath(body);
    sheen(p, body, 18.5, 25, 90);

    // collar
    p.setPen(outline(QColor(150, 160, 180)));
    p.setBrush(Qt::white);
    QPainterPath collar;
    collar.moveTo(12.5, 19.2);
    collar.lineTo(16, 23.5);
    collar.lineTo(19.5, 19.2);
    collar.quadTo(16, 18.2, 12.5, 19.2);
    p.drawPath(collar);

    // head with hair
    QPainterPath head;
    head.addEllipse(QPointF(16, 10.5), 6.5, 7);
    p.setPen(outline(QColor(140, 90, 50)));
    // The gradient's centre lies up and left of the head's centre (16, 10.5), so the lit side
    // faces top left.
    QRadialGradient skin(QPointF(14, 8.5), 9);
    skin.setColorAt(0, QColor(255, 228, 200));
    skin.setColorAt(1, QColor(226, 166, 116));
    p.setBrush(skin);
    p.drawPath(head);
    QPainterPath hair;
    hair.moveTo(9.6, 9.5);
    hair.cubicTo(9.5, 4.5, 12.5, 3, 16, 3);
    hair.cubicTo(19.5, 3, 22.5, 4.5, 22.4, 9.5);
    // The third curve runs back along a sagging line, forming the hairline. The hair is drawn
    // after the head, so it covers the head's top.
    hair.cubicTo(20, 7.8, 14, 8.5, 9.6, 9.5);
    p.setPen(outline(QColor(70, 40, 20)));
    p.setBrush(vertical(3, 10, QColor(140, 90, 50), QColor(96, 58, 28)));
    p.drawPath(hair);
    return img;
}

QImage clipboard()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    QPainterPath board;
    board.addRoundedRect(QRectF(4.5, 3.5, 23, 27), 2, 2);
    p.setPen(outline(QColor(90, 56, 20)));
    p.setBrush(diagonal(QRectF(4, 3, 24, 28), QColor(214, 164, 98), QColor(140, 90, 40)));
    p.drawPath(board);

    p.setPen(outline(QColor(150, 150, 150)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 7.5, 17, 20));

    // lines of notes, the first one a heading
    p.setPen(QPen(QColor(60, 90, 170), 1.4));
    p.drawLine(QPointF(10, 12), QPointF(17, 12));
    p.setPen(QPen(QColor(160, 168, 186), 1));
    // Lines are drawn at y 15, 18, 21 and 24; the last ends at x 18.
    for (int y = 15; y <= 24; y += 3)
        p.drawLine(QPointF(10, y + 0.5), QPointF(y == 24 ? 18 : 22, y + 0.5));

    // small red cross of the practice
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 40, 40));
    // The two bars share the centre (21.5, 10.3), so together they form an even cross.
    p.drawRect(QRectF(19.5, 9.5, 4, 1.6));
    p.drawRect(QRectF(20.7, 8.3, 1.6, 4));

    // clip
    QPainterPath clip;
    // The clip is drawn last, so it lies over the board's top edge.
    clip.addRoundedRect(QRectF(10.5, 1.5, 11, 5), 1.5, 1.5);
    p.setPen(outline(QColor(70, 74, 80)));
    p.setBrush(vertical(1, 7, QColor(240, 242, 246), QColor(150, 156, 166)));
    p.drawPath(clip);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 74, 80));
    p.drawEllipse(QPointF(16, 3), 1.2, 0.9);
    return img;
}

QImage spreadsheet()
{
    // The canvas is 28 pixels square. The contact sheet and the strip code rely only on width, so
    // this size passes through them unchanged.
    QImage img = canvas(28, 28);
    QPainter p(&img);
    begin(p);

    // sheet with its grid
    p.setPen(outline(QColor(100, 110, 104)));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 1.5, 18, 25));
    p.setPen(QPen(QColor(150, 196, 160), 1));
    // Grid rows are drawn at y 6, 10, 14, 18 and 22, with two column lines. A shaded header then
    // covers the top of the two right columns.
    for (int y = 6; y <= 22; y += 4)
        p.drawLine(QPointF(9, y + 0.5), QPointF(26, y + 0.5));
    p.drawLine(QPointF(14.5, 2), QPointF(14.5, 26));
    p.drawLine(QPointF(20.5, 2), QPointF(20.5, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 230, 206));
    p.drawRect(QRectF(15, 2, 11, 4.5));

    // green plate with the white cross
    QPainterPath plate;
    // The plate overlaps the sheet's left part and hides its first column.
    plate.addRoundedRect(QRectF(1.5, 6.5, 15, 15), 2, 2);
    p.setPen(outline(QColor(10, 66, 36)));
    p.setBrush(vertical(6, 22, QColor(46, 150, 86), QColor(18, 100, 54)));
    p.drawPath(plate);
    sheen(p, plate, 6.5, 12, 60);
    p.setPen(outline(Qt::white, 2.4));
    p.drawLine(QPointF(5.5, 10.5), QPointF(12.5, 17.5));
    p.drawLine(QPointF(12.5, 10.5), QPointF(5.5, 17.5));
    return img;
}

// -------------------------------------------------------------- strips

// A one pixel wide strip through the given colour stops (position 0..1).
QImage strip(int height, const std::vector<std::pair<qreal, QColor>>& stops)
{
    // Colours here are built with full alpha, so the non-premultiplied format holds them as given.
    QImage img(1, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // t runs from 0 at the top to 1 at the bottom. Height 1 takes t = 0 to avoid dividing by
        // zero.
        const qreal t = height > 1 ? qreal(y) / (height - 1) : 0;
        size_t i = 1;
        // i stops at the first stop whose position is not below t, but never past the last stop,
        // so stops needs at least two entries. For the 26-pixel search strip, y 10 gives t = 0.4:
        // i stays 1 and f = 1, the second stop's colour. y 13 gives t = 0.52, so i becomes 2,
        // between two equal colours.
        while (i + 1 < stops.size() && stops[i].first < t)
            ++i;
        const auto& a = stops[i - 1];
        const auto& b = stops[i];
        // The clamp keeps t beyond the last stop at its colour. Two stops at one position give f =
        // 0, a hard edge.
        const qreal f = b.first > a.first ? qBound<qreal>(0, (t - a.first) / (b.first - a.first), 1) : 0;
        // Each channel is rounded separately, and alpha stays 255.
        const auto mix = [f](int x, int y) { return int(std::lround(x + (y - x) * f)); };
        img.setPixelColor(0, y,
                          QColor(mix(a.second.red(), b.second.red()),
                                 mix(a.second.green(), b.second.green()),
                                 mix(a.second.blue(), b.second.blue())));
    }
    return img;
}

// ---------------------------------------------------------------- icon

QImage applicationIcon()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    begin(p);

    QPainterPath plate;
    plate.addRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setPen(outline(QColor(14, 36, 80)));
    p.setBrush(diagonal(QRectF(1, 1, 30, 30), QColor(70, 128, 214), QColor(22, 52, 118)));
    p.drawPath(plate);
    sheen(p, plate, 1.5, 14, 80);

    QFont font("DejaVu Serif");
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    // The shadow letter sits one pixel right and down at alpha 90, and the white letter is drawn
    // over it.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(1, 1.5, 30, 30), Qt::AlignCenter, QStringLiteral("Z"));
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0.5, 30, 30), Qt::AlignCenter, QStringLiteral("Z"));

    // a green leaf in the corner
    QPainterPath leaf;
    // The leaf is two cubic curves between the same endpoints, one bulging each way, with a vein
    // line drawn across.
    leaf.moveTo(20.5, 27);
    leaf.cubicTo(20, 21.5, 23.5, 19, 28.5, 19.5);
    leaf.cubicTo(29, 24.5, 26, 27.5, 20.5, 27);
    p.setPen(outline(QColor(20, 90, 20)));
    p.setBrush(vertical(19, 27, QColor(150, 230, 90), QColor(50, 160, 40)));
    p.drawPath(leaf);
    p.setPen(QPen(QColor(30, 110, 30), 0.8));
    p.drawLine(QPointF(21.5, 26), QPointF(27, 21));
    return img;
}

// --------------------------------------------------------------- splash

void globule(QPainter& p, const QPointF& c, qreal r, int alpha)
{
    // The gradient's focus is shifted up-left by 0.35r and 0.4r and its radius is 1.25r, so the
    // highlight sits off-centre. Alpha 210 gives 147 at the middle stop and 52 at the edge, by
    // integer division.
    QRadialGradient g(c + QPointF(-r * 0.35, -r * 0.4), r * 1.25);
    g.setColorAt(0, QColor(255, 255, 255, alpha));
    g.setColorAt(0.45, QColor(214, 228, 250, alpha * 7 / 10));
    g.setColorAt(1, QColor(120, 150, 210, alpha / 4));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r, r);
}

QImage splash()
{
    // There is no transparent fill here, because the background gradient covers every pixel.
    QImage img(600, 423, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    begin(p);

    // dark everywhere, so that white status text reads wherever it stands
    QLinearGradient bg(0, 0, 0, 423);
    bg.setColorAt(0, QColor(10, 24, 54));
    bg.setColorAt(0.55, QColor(24, 58, 118));
    bg.setColorAt(1, QColor(8, 20, 46));
    p.fillRect(img.rect(), bg);

    // The glow fades from alpha 110 at (520, 200) to nothing 220 pixels out, behind the globules.
    QRadialGradient glow(QPointF(520, 200), 220);
    glow.setColorAt(0, QColor(90, 140, 230, 110));
    glow.setColorAt(1, QColor(90, 140, 230, 0));
    p.fillRect(img.rect(), glow);

    // a few globules on the right
    const struct { qreal x, y, r; int a; } balls[] = {
        {520, 150, 44, 210}, {494, 238, 20, 190}, {566, 230, 20, 180}, {536, 282, 14, 170},
        {572, 88, 12, 150}, {474, 98, 9, 140}, {560, 324, 9, 130}, {502, 314, 6, 120},
    };
    // Each entry is centre, radius and alpha. Later, smaller ones are drawn over earlier ones.
    for (const auto& b : balls)
        globule(p, QPointF(b.x, b.y), b.r, b.a);

    // title, rule and subtitle
    QFont title("DejaVu Serif");
    title.setPixelSize(52);
    title.setBold(true);
    p.setFont(title);
    // The shadow is offset 3 pixels right and down and drawn first, so the white title covers it.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QPointF(43, 223), QStringLiteral("Zavuzeduvad"));
    p.setPen(Qt::white);
    p.drawText(QPointF(40, 220), QStringLiteral("Zavuzeduvad"));

    // The gradient spans x 40 to 420, matching the 380-pixel rectangle, so the gold fades out
    // exactly at its end.
    QLinearGradient rule(40, 0, 420, 0);
    rule.setColorAt(0, QColor(236, 196, 90));
    rule.setColorAt(1, QColor(236, 196, 90, 0));
    p.fillRect(QRectF(40, 238, 380, 2), rule);

    QFont subtitle("DejaVu Sans");
    subtitle.setPixelSize(22);
    p.setFont(subtitle);
    p.setPen(QColor(176, 202, 244));
    p.drawText(QPointF(42, 274), QStringLiteral("Homöopathische Repertorisation"));

    // thin frame
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(80, 120, 190));
    p.setBrush(Qt::NoBrush);
    // An aliased outline of a QRect covers width + 1 pixels. The -1 keeps the frame on columns
    // 0..599 and rows 0..422.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    return img;
}

// -------------------------------------------------------- contact sheet

QImage contactSheet(const std::vector<Picture>& pictures)
{
    // cell is 32 × 3 + 24 = 120, and x steps by 160. Rows start at x 10, 170 and so on up to 1130.
    // The next, 1290, plus 120 passes 1300 and wraps, so each row holds eight pictures.
    const int scale = 3, cell = 32 * scale + 24;
    QImage sheet(1300, 1130, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(170, 170, 170));
    QPainter p(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    p.setFont(font);
    int x = 10, y = 10;
    for (const Picture& pic : pictures) {
        // Only the splash is wider than 100. It is drawn by itself at the bottom.
        if (pic.image.width() > 100)
            continue;
        QImage big = pic.image.scaled(pic.image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // A one-pixel strip tripled would be only 3 wide, so it is widened to 60.
        if (pic.image.width() == 1)
            big = pic.image.scaled(60, pic.image.height() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        p.drawImage(x, y, big);
        // For 32-pixel pictures the enlarged copy is 96 wide, so the real-size copy starts 4
        // pixels to its right.
        p.drawImage(x + 100, y, pic.image); // actual size
        p.setPen(Qt::black);
        p.drawText(x, y + big.height() + 12, pic.file);
        x += cell + 40;
        if (x + cell > sheet.width()) {
            x = 10;
            y += cell + 10;
        }
    }
    // the strips under sample text, as the program uses them
    y += cell + 10;
    for (const Picture& pic : pictures) {
        if (pic.image.width() != 1)
            continue;
        // A brush made from the image tiles the one-pixel column across the 300-pixel bar.
        const QBrush brush(pic.image.scaledToHeight(20));
        p.fillRect(QRect(10, y, 300, 20), brush);
        QFont bold = font;
        // Strips whose names start with "bgblue" get bold white text, the rest plain black.
        bold.setBold(pic.file.startsWith("bgblue"));
        p.setFont(bold);
        p.setPen(pic.file.startsWith("bgblue") ? Qt::white : Qt::black);
        p.drawText(QRect(14, y, 296, 20), Qt::AlignVCenter, pic.file + QStringLiteral("  Summe der Grade  12 9 7"));
        p.setFont(font);
        y += 26;
    }
    for (const Picture& pic : pictures)
        if (pic.image.width() == 600)
            p.drawImage(10, sheet.height() - 433, pic.image);
    return sheet;
}

bool save(const QString& dir, const Picture& pic)
{
    const QString path = QDir(dir).filePath(pic.file);
    // The suffix test is case-sensitive, and any name not ending in ".ico", such as "delcalc.PNG",
    // is written as PNG.
    const bool ico = pic.file.endsWith(QLatin1String(".ico"));
    QImageWriter writer(path, ico ? "ico" : "png");
    // The image is converted to non-premultiplied ARGB32 before writing. A failure is reported
    // with the path and writer error, then returned as false.
    if (!writer.write(pic.image.convertToFormat(QImage::Format_ARGB32))) {
        QTextStream(stderr) << path << ": " << writer.errorString() << '\n';
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing text with fonts needs a QGuiApplication to exist.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        // A missing output directory ends with exit code 2 before anything is drawn.
        QTextStream(stderr) << "usage: draw-pictures <output dir> [<contact sheet.png>]\n";
        return 2;
    }

    // Every picture is drawn before any is saved. The names given here become the output file
    // names.
    const std::vector<Picture> pictures = {
        {"file_print.png", printer()},
        {"file_save.png", floppy()},
        {"file_open.png", folder()},
        {"repertory.png", book()},
        {"back.png", arrow(false)},
        {"forward.png", arrow(true)},
        {"calc.png", calculator()},
        {"configure.png", gear()},
        {"delcalc.PNG", calculatorDelete()},
        {"savecalc.png", calculatorSave()},
        {"patient.png", person()},
        {"consultation.png", clipboard()},
        {"toexcel.png", spreadsheet()},
        // the search hit: light blue, darker at the edges
        {"bgmatch.png", strip(26, {{0, QColor(0x9C, 0x9A, 0xFC)}, {0.4, QColor(0xD4, 0xD6, 0xFC)},
                                   {0.6, QColor(0xD4, 0xD6, 0xFC)}, {1, QColor(0x94, 0x96, 0xFC)}})},
        // the summary rows of the calculation: pale green and pale amber
        {"bgmatchcnt.png", strip(23, {{0, QColor(0xB4, 0xDC, 0x9C)}, {0.45, QColor(0xEC, 0xF8, 0xE2)},
                                      {0.55, QColor(0xEC, 0xF8, 0xE2)}, {1, QColor(0xA8, 0xD2, 0x8E)}})},
        {"bgrating.png", strip(26, {{0, QColor(0xF2, 0xD0, 0x7A)}, {0.45, QColor(0xFF, 0xF4, 0xD2)},
                                    {0.55, QColor(0xFF, 0xF4, 0xD2)}, {1, QColor(0xEC, 0xC4, 0x66)}})},
        // caption bar under white bold text
        {"bgblue3d.png", strip(22, {{0, QColor(0x7A, 0x9C, 0xDA)}, {0.06, QColor(0x4E, 0x76, 0xC2)},
                                    {0.5, QColor(0x2E, 0x58, 0xA8)}, {0.94, QColor(0x1E, 0x40, 0x86)},
                                    {1, QColor(0x14, 0x2C, 0x60)}})},
        {"splash.png", splash()},
        {"icon.ico", applicationIcon()},
    };

    bool ok = true;
    for (const Picture& pic : pictures)
        ok = save(args.at(1), pic) && ok;
    if (args.size() > 2)
        ok = contactSheet(pictures).save(args.at(2)) && ok;
    return ok ? 0 : 1;
}
