// The live-mode part on its own; setlist files in a temporary home.
#include "app/state/LiveSetState.h"
#include "app/state/SetlistManager.h"
#include "tests/app/state/SetlistStoreWait.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {

// Two entries are the fewest that give index 0 a next entry and index 1 none. Tests hold the
// result in one variable, because they look the setlist up again by its id.
PerformanceSetlist friday() {
    return PerformanceSetlist("Friday", {SetlistEntry("a", "A", "", 120, 60.0, ""), SetlistEntry("b", "B", "", 90, 60.0, "")});
}

MixerSnapshot quietBass() {
    MixerSnapshot mix;
    mix.stemVolumes = {{"bass", 0.25f}};
    mix.masterVolume = 0.8f;
    return mix;
}

// What came of storing `mix` in the entry performed, once its file was written.
Status storeNow(LiveSetState& live, const MixerSnapshot& mix, SetlistManager& store) {
    std::optional<Status> out;
    live.storeEntryMix(mix, store, [&](Status stored) { out = std::move(stored); });
    store.waitUntilIdle();
    return out.value_or(Status(fail(QStringLiteral("not done"))));
}

// Loads the files through a second manager, so the answer comes from what was written and not from
// the memory of the store under test. Empty when no stored setlist has the id.
std::optional<PerformanceSetlist> onDisk(const std::string& id) {
    SetlistManager store;
    store.loadSetlists();
    for (const auto& s : store.setlists())
        if (s.id == id) return s;
    return std::nullopt;
}

} // namespace

TEST(LiveSet, EntersOnTheFirstEntryAndLeavesNothingBehind) {
    LiveSetState live;
    QSignalSpy mode(&live, &LiveSetState::isLiveModeChanged);
    const auto list = friday();
    live.enter(list);
    EXPECT_TRUE(live.isLiveMode());
    EXPECT_EQ(live.activeSetlistId(), QString::fromStdString(list.id));
    EXPECT_EQ(live.activeSetlistEntryIndex(), 0);
    ASSERT_TRUE(live.nextEntry());
    EXPECT_EQ(live.nextEntry()->songId, "b");
    live.setActiveSetlistEntryIndex(1);
    // Index 1 is the last of the two entries, so there is no next one and the pointer is null.
    EXPECT_EQ(live.nextEntry(), nullptr);

    live.exit();
    EXPECT_FALSE(live.isLiveMode());
    EXPECT_FALSE(live.activeSetlist() || live.activeSetlistId() || live.activeSetlistEntryIndex());
    EXPECT_TRUE(live.activeSetlistValue().isNull());
    // One signal for entering and one for leaving; the change of entry in between adds none.
    EXPECT_EQ(mode.count(), 2);
}

TEST(LiveSet, AMixGoesIntoThePerformedEntryOnDiskAndInTheLiveCopy) {
    TempHome home;
    SetlistManager store;
    const auto list = friday();
    ASSERT_TRUE(saveNow(store, list).ok());

    LiveSetState live;
    EXPECT_TRUE(storeNow(live, quietBass(), store).ok()); // no entry performed: nothing to do
    live.enter(list);
    live.setActiveSetlistEntryIndex(1);
    ASSERT_TRUE(storeNow(live, quietBass(), store).ok());
    EXPECT_EQ(onDisk(list.id)->entries[1].mixerSnapshot, quietBass());
    // The entry not being performed keeps no mix on disk.
    EXPECT_FALSE(onDisk(list.id)->entries[0].mixerSnapshot);
    EXPECT_EQ(live.activeSetlist()->entries[1].mixerSnapshot, quietBass());

    // Failures name what failed; the live copy still takes the mix.
    PerformanceSetlist without = list;
    // Drops "a", which leaves "b" at index 0 of the shortened list.
    without.entries.erase(without.entries.begin());
    struct Row { std::optional<QString> id; int index; const char* failure; };
    // The index counts from 0 and the message from 1, so index 5 reads as entry 6.
    for (const Row& r : {Row{QStringLiteral("missing"), 0, "the setlist is not on disk"},
                         Row{QString::fromStdString(list.id), 5, "the setlist has no entry 6"},
                         Row{QString::fromStdString(list.id), 0, "the entry is no longer in the setlist"}}) {
        // This save runs for the third row alone. The disk then has "b" at index 0 while the live
        // copy performs "a" there, so an index that is in range must still be refused when the
        // entry behind it is another one.
        if (r.index == 0 && r.id == QString::fromStdString(list.id)) ASSERT_TRUE(saveNow(store, without).ok());
        live.enter(list);
        // Set after enter(), which puts the setlist's own id and index 0 in place.
        live.setActiveSetlistId(r.id);
        live.setActiveSetlistEntryIndex(r.index);
        const auto stored = storeNow(live, quietBass(), store);
        ASSERT_FALSE(stored.ok()) << r.failure;
        EXPECT_EQ(stored.error(), QString::fromUtf8(r.failure));
    }
    // Entering again brings back a copy without a mix, so the mix found below can only come from
    // the store that failed.
    live.enter(list);
    live.setActiveSetlistId(QStringLiteral("missing"));
    EXPECT_FALSE(storeNow(live, quietBass(), store).ok());
    EXPECT_EQ(live.activeSetlist()->entries[0].mixerSnapshot, quietBass());
}
