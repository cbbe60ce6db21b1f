#include "rpCalculation.h"

#include "WaitCursor.h"
#include "ranking.h"
#include "rpMessageBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>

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

    for (int column = 0; column <= n; ++column)
        resizeColumnToContents(column);

    blockSignals(wasBlocked);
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
    if (s_exportFile.isEmpty())
        s_exportFile = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

    const QString fileName =
        QFileDialog::getSaveFileName(this, QStringLiteral("Datei auswählen"), s_exportFile, QStringLiteral("*.csv"));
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

void rpCalculation::print()
{
    // Printing is built separately.
}

void rpCalculation::print(QPrinter* printer)
{
    Q_UNUSED(printer);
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
    in >> *header;
    calculation.setHeaderItem(header);
    calculation.setColumnCount(header->columnCount());

    // A damaged image can leave the stream failed short of its end; reading
    // stops then as it does at the end, keeping the rows read so far.
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        auto item = new rpCalculationItem(nullptr, QString(), QString(), QString());
        in >> *item;
        calculation.addTopLevelItem(item);
    }

    for (int column = 0; column < calculation.columnCount(); ++column)
        calculation.resizeColumnToContents(column);
    return in;
}
