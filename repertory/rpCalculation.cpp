#include "rpCalculation.h"

#include "WaitCursor.h"
#include "fileDialogs.h"
#include "imageReader.h"
#include "ranking.h"
#include "rpMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>

QString rpCalculation::s_exportFile;

namespace
{
const int centred = Qt::AlignHCenter;

// Alignment is stored as a plain integer: Qt's Qt::Alignment overloads store a
// flags type that the Qt 4 image format cannot carry.
void centre(QTreeWidgetItem* item, int column)
{
    item->setData(column, Qt::TextAlignmentRole, centred);
}

QString emptyText()
{
    return QStringLiteral("");
}

QString csvLine(const QStringList& cells)
{
    QString line;
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        QString cell = cells.at(i);
        line += cell.replace(QLatin1Char(','), QLatin1Char(';'));
    }
    return line;
}
} // namespace

rpCalculation::rpCalculation(QWidget* parent) : QTreeWidget(parent)
{
    auto matchCount =
        new rpCalculationItem(invisibleRootItem(), QStringLiteral("Anzahl der Treffer"), QString(), QString());
    m_matchCountBrush = summaryBrush(matchCount, QStringLiteral(":images/bgmatchcnt"));
    auto rating = new rpCalculationItem(invisibleRootItem(), QStringLiteral("Summe der Grade"), QString(), QString());
    m_ratingBrush = summaryBrush(rating, QStringLiteral(":images/bgrating"));
}

rpCalculation::~rpCalculation() = default;

QBrush rpCalculation::summaryBrush(QTreeWidgetItem* row, const QString& image)
{
    const QRect rect = visualItemRect(row);
    const int height = rect.bottom() - rect.top() + 1;
    const QBrush brush(QImage(image).scaledToHeight(height, Qt::FastTransformation));
    row->setBackground(0, brush);
    return brush;
}

QString rpCalculation::title() const
{
    return m_title;
}

void rpCalculation::setTitle(QString title)
{
    m_title = std::move(title);
}

bool rpCalculation::hasResults() const
{
    return columnCount() > 1 && topLevelItemCount() > 2 && !topLevelItem(0)->text(1).isEmpty();
}

void rpCalculation::clearResults()
{
    WaitCursor wait;
    for (int row = 0; row < 2 && row < topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        for (int column = 1; column < columnCount(); ++column)
            item->setText(column, emptyText());
    }
}

QList<QMap<QString, int>> rpCalculation::symptomGrades() const
{
    QList<QMap<QString, int>> grades;
    const int rows = topLevelItemCount();
    grades.reserve(qMax(0, rows - 2));
    for (int row = 2; row < rows; ++row) {
        auto item = dynamic_cast<rpCalculationItem*>(topLevelItem(row));
        grades.append(item ? item->grades() : QMap<QString, int>());
    }
    return grades;
}

void rpCalculation::updateCalculation()
{
    WaitCursor wait;

    bool sumFirst = false;
    int keep = 30;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("setup"));
        if (settings.contains(QStringLiteral("sortOrder")))
            sumFirst = settings.value(QStringLiteral("sortOrder")).toInt() == 1;
        if (settings.contains(QStringLiteral("maxNumDrugs")))
            keep = settings.value(QStringLiteral("maxNumDrugs")).toInt();
        settings.endGroup();
    }

    showRanking(rankRemedies(symptomGrades(), sumFirst, keep));
}

void rpCalculation::showRanking(const rpRanking& ranking)
{
    const bool wasBlocked = blockSignals(true);

    const int n = int(ranking.remedies.size());
    setColumnCount(n + 2);
    QTreeWidgetItem* header = headerItem();
    header->setText(n + 1, emptyText());
    for (int i = 0; i < n; ++i) {
        header->setText(i + 1, ranking.remedies.at(i));
        centre(header, i + 1);
    }

    // Every cell change would make the view measure the cell's whole row
    // again; the model stays silent while the cells are filled, and the view
    // lays its rows out once afterwards.
    QAbstractItemModel* cells = model();
    const bool modelWasBlocked = cells->blockSignals(true);
    const int rows = qMin(topLevelItemCount(), ranking.rowCount);
    for (int row = 0; row < rows; ++row) {
        QTreeWidgetItem* item = topLevelItem(row);
        item->setText(n + 1, emptyText());
        for (int i = 0; i < n; ++i) {
            item->setText(i + 1, QString::number(ranking.entry(i, row)));
            centre(item, i + 1);
            if (row == 0)
                item->setBackground(i + 1, m_matchCountBrush);
            else if (row == 1)
                item->setBackground(i + 1, m_ratingBrush);
        }
    }
    cells->blockSignals(modelWasBlocked);
    scheduleDelayedItemsLayout();
    viewport()->update();

    resizeColumnsToContents(n);

    blockSignals(wasBlocked);
}

void rpCalculation::resizeColumnsToContents(int last)
{
    // Laid out first, as the view's own pass does, so that no layout is left
    // pending to run after the caller's next change to the columns.
    executeDelayedItemsLayout();
    ensurePolished();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int treeColumn = treePosition() < 0 ? header()->logicalIndex(0) : treePosition();
    // The rows are top-level rows: one level of indentation when the root is decorated.
    const int indent = rootIsDecorated() ? indentation() : 0;
    const int rows = topLevelItemCount();

    for (int column = 0; column <= last && column < header()->count(); ++column) {
        // A cell's width follows from its text alone unless it carries a font,
        // a decoration, a check box or a size of its own; those are measured each.
        QHash<QString, int> measured;
        int contents = -1;
        for (int row = 0; row < rows; ++row) {
            QTreeWidgetItem* item = topLevelItem(row);
            if (item->isHidden())
                continue;
            contents = qMax(contents, 0);
            const QString text = item->text(column);
            const bool plain =
                !item->data(column, Qt::FontRole).isValid() && !item->data(column, Qt::DecorationRole).isValid() &&
                !item->data(column, Qt::CheckStateRole).isValid() && !item->data(column, Qt::SizeHintRole).isValid();
            auto found = plain ? measured.constFind(text) : measured.constEnd();
            int width = 0;
            if (found != measured.constEnd()) {
                width = found.value();
            } else {
                const QModelIndex index = indexFromItem(item, column);
                width = itemDelegateForIndex(index)->sizeHint(option, index).width();
                if (plain)
                    measured.insert(text, width);
            }
            contents = qMax(contents, width + (column == treeColumn ? indent : 0));
        }
        const int headerWidth = header()->isHidden() ? 0 : header()->sectionSizeHint(column);
        header()->resizeSection(column, qMax(contents, headerWidth));
    }
}

void rpCalculation::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Delete) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    const QList<QTreeWidgetItem*> selected = selectedItems();
    for (QTreeWidgetItem* item : selected) {
        if (dynamic_cast<rpCalculationItem*>(item) && indexOfTopLevelItem(item) > 1) {
            delete item;
            clearResults();
        }
    }
    emit itemDeleted();
}

void rpCalculation::clearCalculation()
{
    if (rpMessageBox::warning(this, QStringLiteral("Berechnung löschen"), QStringLiteral("Sind Sie sicher?"),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    while (topLevelItemCount() > 2)
        delete topLevelItem(2);
    setColumnCount(1);
    setColumnWidth(0, width());
}

void rpCalculation::exportToCsv()
{
    // Without a documents folder it stays empty, the dialog opens the home
    // folder, and the next export looks again.
    if (s_exportFile.isEmpty())
        s_exportFile = documentsFolder();

    const QString fileName = askSaveFileName(this, QStringLiteral("Datei auswählen"), s_exportFile,
                                             QStringLiteral("*.csv"), QStringLiteral("csv"));
    if (fileName.isEmpty())
        return;
    s_exportFile = fileName;

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        rpMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                               QStringLiteral("Die Datei kann nicht zum Schreiben geöffnet werden."));
        return;
    }
    bool written = false;
    {
        WaitCursor wait;
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::System);
        writeCsv(stream);
        written = stream.status() == QTextStream::Ok;
    }
    // Closing can still fail to write the last data out (a full disk), so the
    // outcome is known only after it.
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (!written) {
        rpMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                               QStringLiteral("Die Datei konnte nicht vollständig geschrieben werden."));
        return;
    }
    rpMessageBox::information(nullptr, QCoreApplication::applicationName(),
                              QStringLiteral("Die Berechnung wurde erfolgreich exportiert."));
}

void rpCalculation::writeCsv(QTextStream& stream)
{
    const int columns = columnCount();
    QStringList cells;
    const QTreeWidgetItem* header = headerItem();
    for (int column = 0; column < columns; ++column)
        cells.append(header->text(column));
    stream << csvLine(cells) << '\n';
    for (int row = 0; row < topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = topLevelItem(row);
        cells.clear();
        for (int column = 0; column < columns; ++column)
            cells.append(item->text(column));
        stream << csvLine(cells) << '\n';
    }
    stream.flush();
}

namespace
{
const QString printTitle = QStringLiteral("Berechnung drucken");

void reportNoPrinter(QWidget* parent)
{
    rpMessageBox::critical(parent, printTitle, QStringLiteral("Es ist kein Drucker verfügbar"));
}
} // namespace

void rpCalculation::print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printPreview(&printer);
}

void rpCalculation::printPreview(QPrinter* printer)
{
    if (printer->printerName().isEmpty()) {
        reportNoPrinter(this);
        return;
    }
    if (columnCount() <= 1 || topLevelItemCount() <= 2) {
        rpMessageBox::critical(this, printTitle, QStringLiteral("Die Berechnung enthält keine Daten"));
        return;
    }
    QPrintPreviewDialog preview(printer, this, Qt::Window);
    preview.setWindowTitle(QStringLiteral("Druckvorschau"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, qOverload<QPrinter*>(&rpCalculation::print));
    preview.exec();
}

void rpCalculation::print(QPrinter* printer)
{
    // Printing into a file needs no printer: choosing "print to file" in the
    // print dialog leaves the printer without a name.
    if (printer->printerName().isEmpty() && printer->outputFileName().isEmpty()) {
        reportNoPrinter(this);
        return;
    }

    QVector<int> widths = columnWidths(QFontMetrics(font(), printer));

    QPainter painter(printer);
    // Measured and drawn in the same font, whatever the painter would pick.
    painter.setFont(font());
    int rowStart = 2;
    bool firstPage = true;
    while (rowStart < topLevelItemCount()) {
        int columnStart = 1;
        do {
            if (!firstPage)
                printer->newPage();
            firstPage = false;
            printPage(printer, &painter, rowStart, columnStart, widths);
        } while (columnStart < columnCount());
    }
    painter.end();
}

QVector<int> rpCalculation::columnWidths(const QFontMetrics& metrics) const
{
    const int columns = columnCount();
    const int rows = topLevelItemCount();
    QVector<int> widths(columns, 0);
    const QTreeWidgetItem* header = headerItem();
    for (int column = 0; column < columns; ++column) {
        int widest = metrics.horizontalAdvance(header->text(column));
        for (int row = 0; row < rows; ++row)
            widest = qMax(widest, metrics.horizontalAdvance(topLevelItem(row)->text(column)));
        widths[column] = widest + metrics.lineSpacing();
    }
    return widths;
}

void rpCalculation::printPage(QPrinter* printer, QPainter* painter, int& rowStart, int& columnStart,
                              QVector<int>& widths)
{
    const QFontMetrics metrics(font(), printer);
    const int ls = metrics.lineSpacing();

    QRect area = printer->pageRect(QPrinter::DevicePixel).toRect();
    area.moveTopLeft(QPoint(1, 1));
    area.setWidth(area.width() - 3);
    area.setHeight(area.height() - 2 * ls - 3);
    const int left = 1;
    const int right = left + area.width() - 1;
    const int height = area.height();

    painter->drawText(left, height, m_title);

    const int a = ls - metrics.descent() - metrics.leading();

    // The lines whose baselines fit from the header's down to the footer's,
    // less the header, the two summary rows and the line the footer needs.
    // A page too low for one symptom row still takes one, so that the rows
    // advance.
    const int rowsPerPage = qMax(1, (height - a) / ls - 3);

    const int columns = columnCount();
    const int cap = area.width() / 5;
    int sum = 0;
    for (int column = 1; column < columns; ++column) {
        if (widths[column] > cap)
            widths[column] = cap;
        sum += widths[column];
    }
    const int rest = right - left - sum;
    if (rest <= cap)
        widths[0] = cap;
    else
        widths[0] = qMin(widths[0], rest);

    const int lastRow = rowStart + rowsPerPage - 1;
    int x = left;
    printColumn(x, a, widths[0], rowStart, lastRow, 0, painter, metrics);
    int painted = 0;
    bool firstOnPage = true;
    while (columnStart < columns) {
        x += widths[painted];
        // The first remedy column of a page is painted even when it does not
        // fit, so that a page too narrow for it still moves on.
        if (x + widths[columnStart] > right && !firstOnPage)
            break;
        printColumn(x, a, widths[columnStart], rowStart, lastRow, columnStart, painter, metrics);
        painted = columnStart;
        ++columnStart;
        firstOnPage = false;
    }
    if (columnStart >= columns)
        rowStart += rowsPerPage;
}

void rpCalculation::printColumn(int x, int a, int width, int firstRow, int lastRow, int column, QPainter* painter,
                                const QFontMetrics& metrics)
{
    const QBrush grey(QColor(220, 220, 220));
    const int ls = metrics.lineSpacing();
    auto band = [&](int baseline) { painter->fillRect(x, baseline - a, width, ls, grey); };
    auto text = [&](int baseline, const QString& text) {
        const QString elided = metrics.elidedText(text, Qt::ElideMiddle, width);
        const int start = column == 0 ? x : x + (width - metrics.horizontalAdvance(elided)) / 2;
        painter->drawText(start, baseline, elided);
    };

    int y = a;
    band(y);
    text(y, headerItem()->text(column));

    const int rows = topLevelItemCount();
    if (rows > 0) {
        y += ls;
        text(y, topLevelItem(0)->text(column));
    }
    if (rows > 1) {
        y += ls;
        band(y);
        text(y, topLevelItem(1)->text(column));
    }
    // The rule lies on the top edge of the first symptom row's line; drawn
    // after the rows, so that the band of a block starting at an odd index
    // does not cover it.
    const int rule = y + metrics.descent() + metrics.leading();

    for (int row = firstRow; row <= lastRow && row < rows; ++row) {
        y += ls;
        if (row % 2 == 1)
            band(y);
        text(y, topLevelItem(row)->text(column));
    }
    painter->drawLine(x, rule, x + width, rule);
}

QByteArray rpCalculation::toByteArray() const
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << *this;
    return bytes;
}

QDataStream& operator<<(QDataStream& out, const rpCalculation& calculation)
{
    out.setVersion(QDataStream::Qt_4_6);
    out << calculation.m_title << *calculation.headerItem();
    for (int i = 0; i < calculation.topLevelItemCount(); ++i) {
        auto item = dynamic_cast<const rpCalculationItem*>(calculation.topLevelItem(i));
        if (!item)
            break;
        out << *item;
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, rpCalculation& calculation)
{
    in.setVersion(QDataStream::Qt_4_6);
    in >> calculation.m_title;
    calculation.clear();

    // A fresh header item set through the widget, so that the view learns of
    // the new columns.
    auto header = new QTreeWidgetItem;
    readItemData(in, *header);
    calculation.setHeaderItem(header);
    calculation.setColumnCount(header->columnCount());

    // A damaged image leaves the stream failed short of its end (ReadCorruptData
    // for a value the writer never writes, ReadPastEnd for data cut off);
    // reading stops then as it does at the end, keeping the rows read so far.
    // Callers tell a damaged image by the stream's status. The rows are read
    // outside the table and go into it in one insertion.
    QList<QTreeWidgetItem*> rows;
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        auto item = new rpCalculationItem(nullptr, QString(), QString(), QString());
        rows.append(item);
        in >> *item;
    }
    calculation.addTopLevelItems(rows);

    calculation.resizeColumnsToContents(calculation.columnCount() - 1);
    return in;
}
