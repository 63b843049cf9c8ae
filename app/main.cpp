// Vellor's entry point.
#include "platform/core/Log.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("Vellor"));
    return 0;
}
