#include "startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Brelvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brelvane.de"));
    QCoreApplication::setApplicationName(QStringLiteral("Zavuzeduvad"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.7"));
    QApplication app(argc, argv);
    return 0;
}
