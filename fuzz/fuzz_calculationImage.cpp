// A stored calculation: any bytes read as a calculation's image into a table,
// then ranked and written again, as the patient window and the repertory
// window do with a row of T_Calculations.
#include "rpCalculation.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace
{
QApplication* g_application = nullptr;
// One table for every input, as the patient window reads image after image
// into its one view (reading replaces everything the table held).
rpCalculation* g_table = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of the ranking in a private place, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("zavuzeduvad-fuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("fuzz"));
    g_application = new QApplication(*argc, *argv);
    g_table = new rpCalculation;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char*>(data), qsizetype(size));
    rpCalculation& table = *g_table;
    QDataStream in(image);
    in >> table;
    for (const QMap<QString, int>& grades : table.symptomGrades())
        for (int grade : grades)
            if (grade < 0 || grade > 9)
                abort();
    const bool sound = in.status() == QDataStream::Ok;
    table.updateCalculation();
    // What the table writes of a sound image reads back soundly and unchanged.
    if (sound) {
        const QByteArray written = table.toByteArray();
        QDataStream again(written);
        rpCalculation copy;
        again >> copy;
        if (again.status() != QDataStream::Ok || copy.toByteArray() != written)
            abort();
    }
    return 0;
}
