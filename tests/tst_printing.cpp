#include "rpCalculation.h"
#include "rpMessageBox.h"
#include "testSupport.h"

#include <QFontMetrics>
#include <QImage>
#include <QPrintEngine>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Printing is checked on real output: the table prints into a PDF file through
// a real QPrinter, and the pages are read back with poppler's tools (words with
// their places from pdftotext, pixels from pdftoppm). Nothing depends on the
// print system: print() takes the system's default printer, present or not,
// so the tests print through print(QPrinter*) and the preview on printers of
// their own, a PDF printer whose engine carries a name as the printer that
// print() checked does, or one without a name.

namespace
{
struct Word
{
    QString text;
    QRectF box; // in points from the page's top-left corner
};

struct Line
{
    QList<Word> words; // left to right
    QString text() const
    {
        QStringList texts;
        for (const Word& word : words)
            texts << word.text;
        return texts.join(' ');
    }
    double top() const { return words.first().box.top(); }
    double bottom() const
    {
        double bottom = 0;
        for (const Word& word : words)
            bottom = qMax(bottom, word.box.bottom());
        return bottom;
    }
};

struct Page
{
    QSizeF size;
    QList<Line> lines; // top to bottom
    QStringList texts() const
    {
        QStringList texts;
        for (const Line& line : lines)
            texts << line.text();
        return texts;
    }
};

QString tool(const QString& name)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qWarning("%s (poppler-utils) is missing", qPrintable(name));
    return path;
}

// Words on one line share their top within a fraction of a point.
QList<Line> linesOf(QList<Word> words)
{
    std::sort(words.begin(), words.end(), [](const Word& l, const Word& r) {
        return l.box.top() < r.box.top() || (l.box.top() == r.box.top() && l.box.left() < r.box.left());
    });
    QList<Line> lines;
    for (const Word& word : words) {
        if (lines.isEmpty() || qAbs(lines.last().top() - word.box.top()) > 0.5)
            lines.append(Line());
        lines.last().words.append(word);
    }
    for (Line& line : lines)
        std::sort(line.words.begin(), line.words.end(),
                  [](const Word& l, const Word& r) { return l.box.left() < r.box.left(); });
    return lines;
}

QList<Page> readPdf(const QString& file)
{
    QProcess process;
    process.start(tool("pdftotext"), {"-bbox", file, "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QList<Page> pages;
    QList<Word> words;
    QXmlStreamReader xml(process.readAllStandardOutput());
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("page")) {
            words.clear();
            pages.append(Page());
            pages.last().size =
                QSizeF(xml.attributes().value("width").toDouble(), xml.attributes().value("height").toDouble());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes at = xml.attributes();
            const QRectF box(QPointF(at.value("xMin").toDouble(), at.value("yMin").toDouble()),
                             QPointF(at.value("xMax").toDouble(), at.value("yMax").toDouble()));
            // Ligatures read back as their letters.
            QString text = xml.readElementText();
            for (int i = text.size() - 1; i >= 0; --i)
                if (text.at(i).unicode() >= 0xFB00 && text.at(i).unicode() <= 0xFB06)
                    text.replace(i, 1, text.mid(i, 1).normalized(QString::NormalizationForm_KC));
            words.append({text, box});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("page")) {
            pages.last().lines = linesOf(words);
        }
    }
    return pages;
}

// One page at 72 dots per inch, so that a pixel is a point.
QImage renderPage(const QString& file, int page)
{
    const QString prefix = file + QStringLiteral(".page") + QString::number(page);
    QProcess process;
    // Lines thinner than a pixel drawn solid, as the rule under row 1 is.
    process.start(tool("pdftoppm"), {"-r", "72", "-thinlinemode", "solid", "-f", QString::number(page), "-l",
                                     QString::number(page), "-png", "-singlefile", file, prefix});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png"));
}

bool isGrey(const QImage& image, QPointF at)
{
    const QRgb pixel = image.pixel(at.toPoint());
    return qAbs(qRed(pixel) - 220) <= 2 && qAbs(qGreen(pixel) - 220) <= 2 && qAbs(qBlue(pixel) - 220) <= 2;
}

bool isWhite(const QImage& image, QPointF at)
{
    return image.pixel(at.toPoint()) == qRgb(255, 255, 255);
}

// A PDF printer as print() makes one: high resolution, landscape; with a name.
std::unique_ptr<QPrinter> pdfPrinter(const QString& file, const QPageSize& size = QPageSize(QPageSize::A4),
                                     bool named = true)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageSize(size);
    printer->setPageOrientation(QPageLayout::Landscape);
    if (named)
        printer->printEngine()->setProperty(QPrintEngine::PPK_PrinterName, QStringLiteral("PDF"));
    return printer;
}

// Ends the test program when printing does not end: the page loop must always advance.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(120), [this] { return m_finished; }))
                  qFatal("printing did not end");
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

QString remedyName(int i)
{
    return QStringLiteral("Rem%1.").arg(i, 2, 10, QLatin1Char('0'));
}

QString symptomLabel(int row)
{
    return QStringLiteral("S%1").arg(row, 3, 10, QLatin1Char('0'));
}

// A ranked table: the first five symptom rows list every first, second, ...
// fifth remedy, the later rows all of them, so the columns come out in a
// fixed order with varied numbers.
void fillTable(rpCalculation& table, int symptoms, int remedies, const QString& title = "Kent - Repertorium")
{
    table.headerItem()->setText(0, QStringLiteral("Symptom")); // as the windows' forms set it
    for (int i = 0; i < symptoms; ++i) {
        QStringList drugs;
        for (int r = 0; r < remedies; ++r)
            if (r % (i % 5 + 1) == 0 || i >= 5)
                drugs << QStringLiteral("%1 (%2)").arg(remedyName(r)).arg(r % 3 + 1);
        new rpCalculationItem(table.invisibleRootItem(), symptomLabel(i + 2), drugs.join(','), QString());
    }
    table.setTitle(title);
    QSettings().setValue("setup/maxNumDrugs", remedies);
    table.updateCalculation();
}

// The texts of one table row as pdftotext reads them back: the columns'
// words left to right, on one line.
QString rowText(const rpCalculation& table, int row, const QList<int>& columns)
{
    QStringList texts;
    for (int column : columns) {
        const QString text = row < 0 ? table.headerItem()->text(column) : table.topLevelItem(row)->text(column);
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(' ');
}

double points(const QPrinter& printer, int devicePixels)
{
    return devicePixels * 72.0 / printer.resolution();
}

// A box of the printing's own: critical, titled with the action, one Ok, over the table.
void verifyPrintBox(const rpMessageBox::Shown& box, const QString& text, const rpCalculation& table)
{
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Berechnung drucken"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box.parent.data(), &table);
}

// Whether a modal window (a preview) opens, and is closed at once, while call
// runs or in the 400 ms after it.
bool opensAModal(const std::function<void()>& call)
{
    bool opened = false;
    answerNextModal(
        [&](QWidget* modal) {
            opened = true;
            modal->close();
        },
        300);
    call();
    QTest::qWait(400);
    return opened;
}
} // namespace

class tst_printing : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString pdf(const char* name) const { return m_dir.filePath(QString::fromLatin1(name) + ".pdf"); }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(m_dir.isValid());
        QVERIFY2(!tool("pdftotext").isEmpty() && !tool("pdftoppm").isEmpty(), "poppler-utils are needed");
    }

    void init()
    {
        resetTestSettings();
        rpMessageBox::clear();
    }

    // One page per block of rows when every column fits: the header line, the
    // two summary rows and the block's rows in table order, the title at the
    // foot; every full page holds as many rows as fit above the footer.
    void rowBlocks()
    {
        rpCalculation table;
        const int symptoms = 120;
        fillTable(table, symptoms, 4);
        const QString file = pdf("rowBlocks");
        auto printer = pdfPrinter(file);
        table.print(printer.get());
        QCOMPARE(rpMessageBox::count(), 0);

        const QList<int> columns{0, 1, 2, 3, 4, 5};
        const QList<Page> pages = readPdf(file);
        QVERIFY(pages.size() >= 3);
        const QFontMetrics metrics(table.font(), printer.get());
        const double ls = points(*printer, metrics.lineSpacing());
        int next = 2;
        for (int p = 0; p < pages.size(); ++p) {
            const QStringList texts = pages.at(p).texts();
            QVERIFY(texts.size() > 4);
            QCOMPARE(texts.at(0), rowText(table, -1, columns));
            QCOMPARE(texts.at(1), rowText(table, 0, columns));
            QCOMPARE(texts.at(2), rowText(table, 1, columns));
            QCOMPARE(texts.last(), QStringLiteral("Kent - Repertorium"));
            const int rows = texts.size() - 4;
            for (int i = 0; i < rows; ++i)
                QCOMPARE(texts.at(3 + i), rowText(table, next + i, columns));
            next += rows;
            if (p == 0) {
                // The title at the foot of the text area, the last row fully above it
                // and no room for one more row between them.
                const double footerTop = pages.at(p).lines.last().top();
                const double lastBottom = pages.at(p).lines.at(texts.size() - 2).bottom();
                QVERIFY2(lastBottom <= footerTop + 0.1, qPrintable(QString("%1 > %2").arg(lastBottom).arg(footerTop)));
                QVERIFY(footerTop - lastBottom < ls);
                QVERIFY(pages.at(p).size.height() - pages.at(p).lines.last().bottom() < 3 * ls);
            } else if (p < pages.size() - 1) {
                QCOMPARE(rows, pages.at(0).lines.size() - 4);
            }
        }
        QCOMPARE(next, symptoms + 2);
    }

    // More remedy columns than fit: each block of rows takes several pages from
    // left to right before the next block starts; every page repeats column 0,
    // the header line and the summary rows and goes on with the next column.
    void columnPages()
    {
        rpCalculation table;
        const int symptoms = 70;
        const int remedies = 45;
        fillTable(table, symptoms, remedies);
        const QString file = pdf("columnPages");
        auto printer = pdfPrinter(file);
        table.print(printer.get());

        const QList<Page> pages = readPdf(file);
        QVERIFY(pages.size() >= 4);
        QStringList order; // first symptom row and first remedy of every page
        QStringList remediesOfBlock;
        int row = 2;
        int column = 1;
        for (const Page& page : pages) {
            const QStringList texts = page.texts();
            const QStringList header = texts.at(0).split(' ');
            QCOMPARE(header.first(), QStringLiteral("Symptom"));
            QCOMPARE(header.at(1), table.headerItem()->text(column));
            QList<int> columns{0};
            for (int c = column; c < column + header.size() - 1; ++c)
                columns << c;
            QCOMPARE(texts.at(1), rowText(table, 0, columns));
            QCOMPARE(texts.at(2), rowText(table, 1, columns));
            QCOMPARE(texts.at(3), rowText(table, row, columns));
            QCOMPARE(texts.last(), QStringLiteral("Kent - Repertorium"));
            remediesOfBlock << header.mid(1);
            column += header.size() - 1;
            if (column == remedies + 1) {
                // The block's last page: every remedy printed once, in order.
                QStringList all;
                for (int c = 1; c <= remedies; ++c)
                    all << table.headerItem()->text(c);
                QCOMPARE(remediesOfBlock, all);
                remediesOfBlock.clear();
                row += texts.size() - 4;
                column = 1;
            }
        }
        QCOMPARE(row, symptoms + 2);
        QCOMPARE(column, 1);
    }

    // Grey bands on the header line, row 1 and odd row indexes, following the
    // index across pages; the rule under row 1; a narrow empty column ends the
    // last page of a block.
    void bandsAndRule()
    {
        rpCalculation table;
        fillTable(table, 100, 45);
        const QString file = pdf("bands");
        // A paper height at which a block holds an odd number of rows, so that
        // the second block starts at an odd index.
        std::unique_ptr<QPrinter> printer;
        QList<Page> pages;
        for (double height = 210; height < 220; height += 1) {
            printer = pdfPrinter(file, QPageSize(QSizeF(height, 297), QPageSize::Millimeter));
            table.print(printer.get());
            pages = readPdf(file);
            QVERIFY(pages.size() >= 2);
            if ((pages.at(0).lines.size() - 4) % 2 == 1)
                break;
        }
        QCOMPARE((pages.at(0).lines.size() - 4) % 2, 1);
        const double ls = points(*printer, QFontMetrics(table.font(), printer.get()).lineSpacing());

        // The first block's last page ends with the last remedy.
        const QString lastRemedy = table.headerItem()->text(45);
        int blockEnd = 0;
        while (pages.at(blockEnd).lines.at(0).words.last().text != lastRemedy)
            ++blockEnd;
        QVERIFY(blockEnd + 1 < pages.size());
        // Page 1 and the first page of the second block.
        for (int p : {0, blockEnd + 1}) {
            const QImage image = renderPage(file, p + 1);
            QVERIFY(!image.isNull());
            const QList<Line>& lines = pages.at(p).lines;
            // Right of column 0's text, still inside column 0.
            auto besideLabel = [&](const Line& line) {
                const Word& label = line.words.first().text == "Anzahl" || line.words.first().text == "Summe"
                                        ? line.words.at(2)
                                        : line.words.first();
                return QPointF(label.box.right() + ls / 3, label.box.center().y());
            };
            QVERIFY(isGrey(image, besideLabel(lines.at(0))));
            QVERIFY(isWhite(image, besideLabel(lines.at(1))));
            QVERIFY(isGrey(image, besideLabel(lines.at(2))));
            for (int i = 3; i < lines.size() - 1; ++i) {
                const int row = lines.at(i).words.first().text.mid(1).toInt();
                QCOMPARE(isGrey(image, besideLabel(lines.at(i))), row % 2 == 1);
                QCOMPARE(isWhite(image, besideLabel(lines.at(i))), row % 2 == 0);
            }
            // The rule: a dark line between row 1 (grey) and the first symptom row.
            const double x = lines.at(2).words.first().box.center().x();
            const int from = int(lines.at(2).words.first().box.center().y());
            const int to = int(lines.at(3).words.first().box.top());
            bool rule = false;
            for (int y = from; y <= to + 1; ++y)
                rule = rule || qGray(image.pixel(int(x), y)) < 160;
            QVERIFY(rule);
        }

        // The block's last page: the header band reaches about one line
        // spacing beyond the last remedy column, over the empty trailing column.
        const QImage last = renderPage(file, blockEnd + 1);
        const Word& lastHeader = pages.at(blockEnd).lines.at(0).words.last();
        const double y = lastHeader.box.center().y();
        int bandEnd = int(lastHeader.box.right());
        while (bandEnd + 1 < last.width() && isGrey(last, QPointF(bandEnd + 1, y)))
            ++bandEnd;
        // Half the remedy column's own margin plus the trailing column.
        const double beyond = bandEnd - lastHeader.box.right();
        QVERIFY2(beyond > 1.3 * ls && beyond < 2 * ls, qPrintable(QString::number(beyond)));
    }

    // A column wider than a fifth of the text area is printed a fifth wide, its
    // texts elided in the middle and the remedy columns' texts centred; column 0
    // is a fifth wide when the remedy columns leave no more.
    void widthCap_data()
    {
        QTest::addColumn<int>("remedies");
        QTest::addColumn<bool>("longRemedy");
        QTest::addColumn<bool>("longLabel");
        QTest::newRow("long remedy name") << 3 << true << false;
        QTest::newRow("many remedies, long symptom label") << 40 << false << true;
        QTest::newRow("many remedies, short labels") << 40 << false << false;
    }
    void widthCap()
    {
        QFETCH(int, remedies);
        QFETCH(bool, longRemedy);
        QFETCH(bool, longLabel);
        rpCalculation table;
        QString longText;
        for (char c = 'A'; c <= 'Z'; ++c)
            longText += QString(8, QChar(c));
        if (longRemedy) {
            table.headerItem()->setText(0, "Symptom");
            new rpCalculationItem(table.invisibleRootItem(), "S002", longText + " (3),Acon. (1)", QString());
            new rpCalculationItem(table.invisibleRootItem(), "S003", longText + " (2),Bell. (2)", QString());
            table.setTitle("T");
            table.updateCalculation();
        } else {
            fillTable(table, 3, remedies, "T");
            if (longLabel)
                table.topLevelItem(3)->setText(0, longText);
        }
        const QString file = pdf("widthCap");
        auto printer = pdfPrinter(file);
        table.print(printer.get());
        const QList<Page> pages = readPdf(file);
        QVERIFY(!pages.isEmpty());
        const Page& page = pages.first();
        const double ls = points(*printer, QFontMetrics(table.font(), printer.get()).lineSpacing());
        const double fifth = points(*printer, (printer->pageRect(QPrinter::DevicePixel).toRect().width() - 3) / 5);

        if (longRemedy || longLabel) {
            const Word elided = longRemedy ? page.lines.at(0).words.at(1) : page.lines.at(4).words.at(0);
            QVERIFY2(elided.text.contains(QChar(0x2026)), qPrintable(elided.text));
            QVERIFY(elided.text.startsWith("AAA"));
            QVERIFY(elided.text.endsWith("ZZZ"));
            QVERIFY(elided.box.width() <= fifth);
            QVERIFY(elided.box.width() > fifth - ls);
        }

        // Remedy columns: every text centred on its column's centre.
        const int shown = page.lines.at(0).words.size() - 1;
        for (int i = 1; i < page.lines.size() - 1; ++i) {
            const QList<Word>& words = page.lines.at(i).words;
            for (int c = 0; c < shown; ++c)
                QVERIFY(qAbs(words.at(words.size() - shown + c).box.center().x() -
                             page.lines.at(0).words.at(1 + c).box.center().x()) < 0.6);
        }
        if (!longRemedy) {
            // Column 1 begins a fifth of the width in: its header text centred in
            // its width, which is the text's width plus one line spacing.
            // The page's coordinates start at the page rectangle, inside the margins.
            const Word first = page.lines.at(0).words.at(1);
            const double margin = points(*printer, printer->pageRect(QPrinter::DevicePixel).toRect().left());
            QVERIFY(qAbs(first.box.left() - ls / 2 - (margin + points(*printer, 1) + fifth)) < 1.0);
        }
    }

    // A page too low for one row, or too narrow for one column, still moves on:
    // one row and at least one remedy column per page.
    void tinyPaper_data()
    {
        QTest::addColumn<QSizeF>("portraitMillimetres");
        QTest::addColumn<double>("sideMargin");
        QTest::addColumn<int>("pagesPerRow");
        QTest::addColumn<bool>("labelsShown");
        // Printed in landscape: 300 mm wide and 20 mm high, 10 mm wide with
        // margins that leave no width.
        QTest::newRow("too low for a row") << QSizeF(20, 300) << 0.0 << 1 << true;
        QTest::newRow("no width left") << QSizeF(20, 10) << 4.99 << 4 << false;
    }
    void tinyPaper()
    {
        QFETCH(QSizeF, portraitMillimetres);
        QFETCH(double, sideMargin);
        QFETCH(int, pagesPerRow);
        QFETCH(bool, labelsShown);
        rpCalculation table;
        fillTable(table, 3, 3);
        const QString file = pdf("tiny");
        auto printer = pdfPrinter(file, QPageSize(portraitMillimetres, QPageSize::Millimeter));
        QVERIFY(printer->setPageMargins(QMarginsF(sideMargin, 0, sideMargin, 0), QPageLayout::Millimeter));
        {
            Watchdog watchdog;
            table.print(printer.get());
        }
        const QList<Page> pages = readPdf(file);
        QCOMPARE(pages.size(), 3 * pagesPerRow);
        if (!labelsShown)
            return;
        for (int p = 0; p < pages.size(); ++p) {
            const QStringList texts = pages.at(p).texts();
            QCOMPARE(texts.filter(QRegularExpression("^S\\d+")), QStringList{rowText(table, 2 + p, {0, 1, 2, 3})});
        }
    }

    // No printer: print() and print(QPrinter*) both say so and paint nothing.
    void noPrinter()
    {
        rpCalculation table;
        fillTable(table, 2, 2);

        // As Qt makes the default printer where none is installed: a PDF
        // printer with neither a name nor a file. Made so whatever the system
        // has; a fresh printer is named after the system's default printer.
        QPrinter unnamed(QPrinter::HighResolution);
        unnamed.setPrinterName(QString());
        QVERIFY(unnamed.printerName().isEmpty());
        QVERIFY(unnamed.outputFileName().isEmpty());

        // What print() does with the printer it made.
        QVERIFY(!opensAModal([&] { table.printPreview(&unnamed); }));
        QCOMPARE(rpMessageBox::count(), 1);
        // Painting on it would fail with the painter's warning.
        QTest::failOnWarning(QRegularExpression("QPainter|QPdf|QPrint"));
        table.print(&unnamed);
        QCOMPARE(rpMessageBox::count(), 2);
        if (QPrinter(QPrinter::HighResolution).printerName().isEmpty()) {
            QVERIFY(!opensAModal([&] { table.print(); }));
            QCOMPARE(rpMessageBox::count(), 3);
        }
        for (const rpMessageBox::Shown& box : rpMessageBox::shown()) {
            verifyPrintBox(box, QStringLiteral("Es ist kein Drucker verfügbar"), table);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Printing into a file from the print dialog: the printer has no name then,
    // and the pages are written all the same.
    void printToFile()
    {
        rpCalculation table;
        fillTable(table, 2, 2);
        const QString file = pdf("toFile");
        auto printer = pdfPrinter(file, QPageSize(QPageSize::A4), false);
        QVERIFY(printer->printerName().isEmpty());
        table.print(printer.get());
        QCOMPARE(rpMessageBox::count(), 0);
        const QList<Page> pages = readPdf(file);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first().texts().at(3), rowText(table, 2, {0, 1, 2}));
    }

    // With a printer, a table without remedy columns or without symptom rows
    // has nothing to print.
    void noData_data()
    {
        QTest::addColumn<int>("symptoms");
        QTest::addColumn<bool>("ranked");
        QTest::newRow("never ranked") << 2 << false;
        QTest::newRow("summary rows only") << 0 << false;
        QTest::newRow("summary rows only, ranked") << 0 << true;
    }
    void noData()
    {
        QFETCH(int, symptoms);
        QFETCH(bool, ranked);
        rpCalculation table;
        for (int i = 0; i < symptoms; ++i)
            new rpCalculationItem(table.invisibleRootItem(), symptomLabel(i + 2), "Acon. (1)", QString());
        if (ranked)
            table.updateCalculation();
        auto printer = pdfPrinter(pdf("noData"));
        QVERIFY(!opensAModal([&] { table.printPreview(printer.get()); }));
        QCOMPARE(rpMessageBox::count(), 1);
        verifyPrintBox(rpMessageBox::last(), QStringLiteral("Die Berechnung enthält keine Daten"), table);
    }

    // With data: the preview "Druckvorschau", a window of its own over the
    // table, showing the table's pages; gone once closed.
    void preview()
    {
        rpCalculation table;
        fillTable(table, 70, 45);
        const QString file = pdf("preview");
        auto printer = pdfPrinter(file);
        table.print(printer.get());
        const int pages = readPdf(file).size();
        QVERIFY(pages > 1);

        QString title;
        Qt::WindowFlags flags;
        QWidget* parent = nullptr;
        int shownPages = -1;
        answerNextModal([&](QWidget* modal) {
            title = modal->windowTitle();
            flags = modal->windowFlags();
            parent = modal->parentWidget();
            if (auto widget = modal->findChild<QPrintPreviewWidget*>())
                shownPages = widget->pageCount();
            modal->close();
        });
        table.printPreview(printer.get());
        QCOMPARE(rpMessageBox::count(), 0);
        QCOMPARE(title, QStringLiteral("Druckvorschau"));
        QVERIFY(flags.testFlag(Qt::Window));
        QCOMPARE(parent, &table);
        QCOMPARE(shownPages, pages);
        QVERIFY(table.findChildren<QPrintPreviewDialog*>().isEmpty());
    }
};

QTEST_MAIN(tst_printing)
#include "tst_printing.moc"
