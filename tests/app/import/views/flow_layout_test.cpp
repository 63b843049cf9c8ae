// The row-wrapping rule of the review's chips.
#include "app/import/views/FlowLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using vellor::importviews::arrange;

namespace {

// Table test of arrange with a gap of 6: each case gives a width and child sizes, and the loop
// compares the resulting positions and total size with those expected.
struct FlowCase {
    const char* name;
    std::optional<double> width;
    std::vector<QSizeF> children;
    std::vector<QPointF> positions;
    QSizeF size;
};

} // namespace

TEST(FlowLayout, ArrangesChildrenIntoRows) {
    const double inf = INFINITY;
    const std::vector<FlowCase> cases = {
        {"third child wraps", 300, {{100, 20}, {100, 20}, {100, 20}}, {{0, 0}, {106, 0}, {0, 26}}, {300, 46}},
        {"ending exactly at the width stays", 200, {{100, 20}, {94, 20}}, {{0, 0}, {106, 0}}, {200, 20}},
        {"too wide stands alone", 300, {{400, 20}, {50, 20}}, {{0, 0}, {0, 26}}, {300, 46}},
        {"row as high as its tallest", 130, {{60, 20}, {60, 24}, {60, 20}}, {{0, 0}, {66, 0}, {0, 30}}, {130, 50}},
        {"no width: one row", std::nullopt, {{100, 20}, {400, 30}, {100, 20}}, {{0, 0}, {106, 0}, {512, 0}}, {inf, 30}},
        {"no children", 250, {}, {}, {250, 0}},
    };
    for (const FlowCase& c : cases) {
        // With the gap of 6, three children 100 wide need 312, so at width 300 the third starts a
        // row at y = 20 + 6 = 26.
        const auto r = arrange(c.width, c.children, 6);
        EXPECT_EQ(r.positions, c.positions) << c.name;
        // Compared as plain doubles, the infinite width expected without a limit equals itself.
        EXPECT_EQ(r.size.width(), c.size.width()) << c.name;
        EXPECT_EQ(r.size.height(), c.size.height()) << c.name;
    }
}
