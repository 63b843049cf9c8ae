/*
 * Checks that newUuid and newUuidString give bare upper-case hex text in groups of 8-4-4-4-12, and
 * that two fresh values differ.
 */
#include "platform/core/Uuid.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vellor;

TEST(Uuid, FreshUpperCaseText) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = newUuid();
    const QString b = newUuid();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(QString::fromStdString(newUuidString())).hasMatch());
    EXPECT_NE(a, b);
}
