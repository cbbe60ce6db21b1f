#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QtTest>

#include <cmath>

namespace {

struct PictureSpec
{
    const char* file;
    int width;
    int height;
};

// Every compiled-in picture with the size its users rely on.
const PictureSpec pictures[] = {
    {"file_print.png", 32, 32}, {"file_save.png", 32, 32},   {"file_open.png", 32, 32},
    {"repertory.png", 32, 32},  {"back.png", 32, 32},        {"forward.png", 32, 32},
    {"calc.png", 32, 32},       {"configure.png", 32, 32},   {"delcalc.PNG", 32, 32},
    {"savecalc.png", 32, 32},   {"patient.png", 32, 32},     {"consultation.png", 32, 32},
    {"toexcel.png", 28, 28},    {"bgrating.png", 1, 26},     {"bgmatch.png", 1, 26},
    {"bgmatchcnt.png", 1, 23},  {"bgblue3d.png", 1, 22},     {"splash.png", 600, 423},
    {"icon.ico", 32, 32},
};

qreal channel(int c)
{
    const qreal v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor& c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Contrast ratio of text in the given colour on the given background.
qreal contrast(const QColor& text, const QColor& background)
{
    const qreal a = luminance(text), b = luminance(background);
    return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
}

// Lowest contrast of white or black text over a rectangle of an image.
qreal worstContrast(const QImage& image, const QRect& area, const QColor& text)
{
    qreal worst = 21;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            worst = qMin(worst, contrast(text, image.pixelColor(x, y)));
    return worst;
}

} // namespace

class tst_resources : public QObject
{
    Q_OBJECT

private slots:
    void loadsWithSize_data();
    void loadsWithSize();
    void toolbarPicturesAreTransparent_data();
    void toolbarPicturesAreTransparent();
    void windowIconHoldsOne32Image();
    void stripsCarryTheirText_data();
    void stripsCarryTheirText();
    void captionStyleSheetFindsItsStrip();
    void splashStatusAreaIsDark();
};

// The code names a picture by ":/images/<file>", ":images/<file>" and
// ":images/<base name>"; each spelling must find the same picture. Qt finds a
// base name by trying lower-case suffixes, so delcalc.PNG needs its alias.
void tst_resources::loadsWithSize_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    for (const PictureSpec& p : pictures) {
        const QString file = QString::fromLatin1(p.file);
        const QString base = QFileInfo(file).completeBaseName();
        const QSize size(p.width, p.height);
        QTest::newRow(qPrintable(":/images/" + file)) << ":/images/" + file << size;
        QTest::newRow(qPrintable(":images/" + file)) << ":images/" + file << size;
        QTest::newRow(qPrintable(":images/" + base)) << ":images/" + base << size;
    }
}

void tst_resources::loadsWithSize()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QPixmap pixmap(name);
    QVERIFY2(!pixmap.isNull(), qPrintable(name));
    QCOMPARE(pixmap.size(), size);
}

void tst_resources::toolbarPicturesAreTransparent_data()
{
    QTest::addColumn<QString>("name");
    for (const PictureSpec& p : pictures)
        if (p.width == p.height)
            QTest::newRow(p.file) << QString(":/images/") + p.file;
}

void tst_resources::toolbarPicturesAreTransparent()
{
    QFETCH(QString, name);
    const QImage image(name);
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(image.width() - 1, 0).alpha(), 0);
}

void tst_resources::windowIconHoldsOne32Image()
{
    QImageReader reader(":/images/icon.ico");
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 1);
    QCOMPARE(reader.read().size(), QSize(32, 32));

    const QIcon icon(":/images/icon.ico");
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    QCOMPARE(icon.pixmap(32, 32).size(), QSize(32, 32));
}

// Dark text on the highlight and summary strips, white bold text on the caption
// strip; the rows under the text must keep it readable.
void tst_resources::stripsCarryTheirText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("text");
    QTest::newRow("bgmatch") << ":images/bgmatch" << QColor(Qt::black);
    QTest::newRow("bgmatchcnt") << ":images/bgmatchcnt" << QColor(Qt::black);
    QTest::newRow("bgrating") << ":images/bgrating" << QColor(Qt::black);
    QTest::newRow("bgblue3d") << ":/images/bgblue3d.png" << QColor(Qt::white);
}

void tst_resources::stripsCarryTheirText()
{
    QFETCH(QString, name);
    QFETCH(QColor, text);
    const QImage strip(name);
    QVERIFY(!strip.isNull());
    QVERIFY(!strip.hasAlphaChannel() || strip.pixelColor(0, 0).alpha() == 255);
    // the outermost rows are the bevel, the text sits between them
    const QRect underText(0, 2, 1, strip.height() - 4);
    QVERIFY2(worstContrast(strip, underText, text) >= 4.5, qPrintable(name));
}

void tst_resources::captionStyleSheetFindsItsStrip()
{
    QLabel label;
    label.setStyleSheet("background: url(:/images/bgblue3d.png);\nbackground-position: center center;\ncolor: white;");
    label.resize(60, 22);
    const QImage shot = label.grab().toImage();
    const QImage strip(":/images/bgblue3d.png");
    QCOMPARE(shot.pixelColor(30, 11).rgb(), strip.pixelColor(0, 11).rgb());
}

// Start-up writes its status lines left-aligned in white over the splash
// picture; Qt places them at the top left, and the bottom left is kept dark too.
void tst_resources::splashStatusAreaIsDark()
{
    const QImage splash(":images/splash.png");
    QCOMPARE(splash.size(), QSize(600, 423));
    // inside the thin frame, where the splash screen's text margin begins
    QVERIFY(worstContrast(splash, QRect(4, 3, 320, 26), Qt::white) >= 7);
    QVERIFY(worstContrast(splash, QRect(4, splash.height() - 29, 320, 26), Qt::white) >= 7);
}

QTEST_MAIN(tst_resources)
#include "tst_resources.moc"
