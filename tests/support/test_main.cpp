/*
 * Runs a GoogleTest program around a Qt core application without a GUI, with the private home made
 * first and removed last.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const vellor::test::ProcessHome home; // before anything reads the environment
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("RazAzazoz"));
    QCoreApplication::setApplicationName(QStringLiteral("VellorTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
