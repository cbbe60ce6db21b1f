#pragma once

#include "rpCalculationItem.h"

#include <QBrush>
#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QTextStream>
#include <QTreeWidget>
#include <QVector>

class QFontMetrics;
class QKeyEvent;
class QPainter;
class QPrinter;
struct rpRanking;

// The calculation table: the gathered symptoms under the two summary rows
// "Anzahl der Treffer" and "Summe der Grade", and after a ranking one column
// per kept remedy, best first, followed by an empty trailing column.
class rpCalculation : public QTreeWidget
{
    Q_OBJECT

public:
    explicit rpCalculation(QWidget* parent = nullptr);
    ~rpCalculation() override;

    void clearResults();
    bool hasResults() const;

    QString title() const;
    void setTitle(QString title);

    QByteArray toByteArray() const;

    // Writes the header line and every top-level row as comma-separated text.
    void writeCsv(QTextStream& stream);

    // The grade maps of the symptom rows (rows 2 and following), in table order.
    QList<QMap<QString, int>> symptomGrades() const;
    // The file chosen by the last export; where the next export's dialog starts.
    static QString s_exportFile;

    // What print() does once it has made its printer: the checks, then the
    // preview on that printer.
    void printPreview(QPrinter* printer);

    // The natural width of every column: its widest text plus one line spacing.
    QVector<int> columnWidths(const QFontMetrics& metrics) const;

signals:
    void itemDeleted();

public slots:
    void updateCalculation();
    void exportToCsv();
    void clearCalculation();
    void print();
    void print(QPrinter* printer);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QBrush m_matchCountBrush;
    QBrush m_ratingBrush;
    QString m_title;

    QBrush summaryBrush(QTreeWidgetItem* row, const QString& image);
    // Resizes columns 0 to last to their contents as resizeColumnToContents
    // does, measuring each distinct cell once and every row.
    void resizeColumnsToContents(int last);
    // Puts a ranking into the table's columns and cells.
    void showRanking(const rpRanking& ranking);

    // Paints one page: column 0 and the columns from columnStart that fit, for
    // one block of symptom rows from rowStart; advances both starts.
    void printPage(QPrinter* printer, QPainter* painter, int& rowStart, int& columnStart, QVector<int>& widths);
    void printColumn(int x, int a, int width, int firstRow, int lastRow, int column, QPainter* painter,
                     const QFontMetrics& metrics);

    friend QDataStream& operator<<(QDataStream& out, const rpCalculation& calculation);
    friend QDataStream& operator>>(QDataStream& in, rpCalculation& calculation);
};

// The byte image: title, header item, then every row (item data, identifier,
// grades) up to the end of the data. Both set the stream to Qt_4_6, the
// version every stored image is in.
QDataStream& operator<<(QDataStream& out, const rpCalculation& calculation);
QDataStream& operator>>(QDataStream& in, rpCalculation& calculation);
