// The live-mode part on its own; setlist files in a temporary home.
#include "app/state/LiveSetState.h"
#include "app/state/SetlistManager.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;

namespace {

PerformanceSetlist friday() {
    return PerformanceSetlist("Friday", {SetlistEntry("a", "A", "", 120, 60.0, ""), SetlistEntry("b", "B", "", 90, 60.0, "")});
}

MixerSnapshot quietBass() {
    MixerSnapshot mix;
    mix.stemVolumes = {{"bass", 0.25f}};
    mix.masterVolume = 0.8f;
    return mix;
}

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
    EXPECT_EQ(live.nextEntry(), nullptr);

    live.exit();
    EXPECT_FALSE(live.isLiveMode());
    EXPECT_FALSE(live.activeSetlist() || live.activeSetlistId() || live.activeSetlistEntryIndex());
    EXPECT_TRUE(live.activeSetlistValue().isNull());
    EXPECT_EQ(mode.count(), 2);
}

TEST(LiveSet, AMixGoesIntoThePerformedEntryOnDiskAndInTheLiveCopy) {
    TempHome home;
    SetlistManager store;
    const auto list = friday();
    ASSERT_TRUE(store.saveSetlist(list).ok());

    LiveSetState live;
    EXPECT_TRUE(live.storeEntryMix(quietBass(), store).ok()); // no entry performed: nothing to do
    live.enter(list);
    live.setActiveSetlistEntryIndex(1);
    ASSERT_TRUE(live.storeEntryMix(quietBass(), store).ok());
    EXPECT_EQ(onDisk(list.id)->entries[1].mixerSnapshot, quietBass());
    EXPECT_FALSE(onDisk(list.id)->entries[0].mixerSnapshot);
    EXPECT_EQ(live.activeSetlist()->entries[1].mixerSnapshot, quietBass());

    // Failures name what failed; the live copy still takes the mix.
    struct Row { std::optional<QString> id; int index; const char* failure; };
    for (const Row& r : {Row{QStringLiteral("missing"), 0, "the setlist is not on disk"},
                         Row{QString::fromStdString(list.id), 5, "the setlist has no entry 6"}}) {
        live.enter(list);
        live.setActiveSetlistId(r.id);
        live.setActiveSetlistEntryIndex(r.index);
        const auto stored = live.storeEntryMix(quietBass(), store);
        ASSERT_FALSE(stored.ok()) << r.failure;
        EXPECT_EQ(stored.error(), QString::fromUtf8(r.failure));
    }
    live.enter(list);
    live.setActiveSetlistId(QStringLiteral("missing"));
    EXPECT_FALSE(live.storeEntryMix(quietBass(), store).ok());
    EXPECT_EQ(live.activeSetlist()->entries[0].mixerSnapshot, quietBass());
}
