#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const vellor::test::ProcessHome home; // before anything reads the environment
    // Offscreen, on a screen large enough for the window's own size.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", vellor::test::offscreenPlatform(home.path(), QSize(1920, 1080)));
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("VellorTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
