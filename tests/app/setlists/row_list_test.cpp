/*
 * Replaces one list of keyed rows with another through setRows, checking the resulting keys and
 * values and the model signals sent on the way.
 */
#include "app/setlists/RowList.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using vellor::setlists::RowList;

namespace {

// Each value is its key plus the suffix: "a" gives "av" by default, "aw" with "w".
std::vector<RowList::Row> rowsOf(const QStringList& keys, const QString& value = "v") {
    std::vector<RowList::Row> out;
    for (const QString& k : keys) out.emplace_back(k, QVariant(k + value));
    return out;
}

} // namespace

TEST(RowList, ReachesEveryNewOrderThroughConsistentChanges) {
    const std::pair<QStringList, QStringList> cases[] = {
        {{}, {"a", "b"}},
        {{"a", "b", "c"}, {"c", "a", "b"}},
        {{"a", "b", "c"}, {"b", "c", "a"}},
        {{"a", "b", "c"}, {"a", "c"}},
        {{"a", "b"}, {"x", "b", "y", "a"}},
        {{"a", "a", "b"}, {"a", "b"}},
        {{"a", "b"}, {"b", "b", "a"}},
        {{"a", "b"}, {}},
    };
    for (const auto& [before, after] : cases) {
        RowList list;
        // Attached while the list is empty, so both fills are watched; Fatal aborts the run at the
        // first inconsistent change.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.setRows(rowsOf(before));
        // The new suffix gives kept keys new values too, so a row moved without its value updated
        // fails below.
        list.setRows(rowsOf(after, "w"));
        EXPECT_EQ(list.keys(), after) << before.join(',').toStdString() << " -> " << after.join(',').toStdString();
        for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.at(i).toString(), after[i] + "w");
    }
}

TEST(RowList, UnchangedRowsAreNotTouched) {
    RowList list;
    list.setRows(rowsOf({"a", "b"}));
    // Spying starts after the first fill, whose signals would otherwise count.
    QSignalSpy changed(&list, &RowList::dataChanged);
    QSignalSpy reset(&list, &RowList::modelReset);
    auto rows = rowsOf({"a", "b"});
    rows[1].second = "new";
    list.setRows(rows);
    // Only "bv" became "new"; the assert also guards the index into changed.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(reset.size(), 0);
}
