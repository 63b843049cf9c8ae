// The window's decisions as tables: which screen the detail column shows, and
// what each stage key does in each transport and live-mode state.
#include "app/window/DetailScreen.h"
#include "app/window/StageKeys.h"

#include <Qt>
#include <gtest/gtest.h>

namespace vellor::window {
namespace {

TEST(DetailScreen, FollowsTheViewAndTheCurrentItem) {
    struct Case {
        View view;
        DetailInputs in;
        DetailScreen expected;
    };
    // The first three flags are set by position, so reordering the fields of DetailInputs would
    // change what these rows mean without a compile error.
    const DetailInputs nothing{}, song{true, false, false}, dummy{false, true, false}, setlist{false, false, true};
    const DetailInputs songsListed{.hasSongs = true}, dummyAmongSongs{.isDummyMode = true, .hasSongs = true};
    // In the library a click-only entry does not count as a selection: it gives emptyLibrary or
    // noSelection depending on hasSongs alone, while the mixer does open for it. The live view
    // needs the setlist flag and otherwise falls back to the setlist screen.
    const Case cases[] = {
        {View::library, song, DetailScreen::songDetail},
        {View::library, nothing, DetailScreen::emptyLibrary},
        {View::library, dummy, DetailScreen::emptyLibrary},
        {View::library, songsListed, DetailScreen::noSelection},
        {View::library, dummyAmongSongs, DetailScreen::noSelection},
        {View::mixer, song, DetailScreen::mixer},
        {View::mixer, dummy, DetailScreen::mixer},
        {View::mixer, nothing, DetailScreen::mixerHint},
        {View::setlist, song, DetailScreen::setlist},
        {View::live, setlist, DetailScreen::live},
        {View::live, song, DetailScreen::setlist},
        {View::settings, song, DetailScreen::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detailScreen(c.view, c.in), c.expected)
            << "view " << int(c.view) << " -> " << toString(c.expected).toStdString();
}

TEST(StageKeys, SpaceFollowsTheTransportRule) {
    using K = StageKeyAction::Kind;
    struct Case {
        const char* name;
        StageState state;
        K expected;
    };
    StageState playing{.isPlaying = true, .hasSelectedSong = true};
    // A paused transport still has isPlaying set, so isPaused has to win over it; otherwise the
    // space bar would answer with pause again and never resume.
    StageState paused{.isPlaying = true, .isPaused = true, .hasSelectedSong = true};
    StageState stoppedSong{.hasSelectedSong = true};
    StageState stoppedDummy{.isDummyMode = true};
    StageState idle{};
    // Neither a song nor a click-only entry is set here. The same state outside live mode is
    // `idle`, which only consumes the key.
    StageState liveEntryNothingLoaded{.isLiveMode = true, .entryIndex = 4, .entryCount = 5};
    const Case cases[] = {
        {"playing (also during the count-in) pauses", playing, K::pause},
        {"paused resumes", paused, K::resume},
        {"a stopped song plays", stoppedSong, K::play},
        {"a stopped click-only entry plays", stoppedDummy, K::play},
        {"nothing to play is still consumed", idle, K::consume},
        {"a live entry that cannot play is asked, to say why", liveEntryNothingLoaded, K::play},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(routeStageKey(Qt::Key_Space, false, c.state).kind, c.expected) << c.name;
        // A focused text input takes the space as a character.
        EXPECT_EQ(routeStageKey(Qt::Key_Space, true, c.state).kind, K::pass) << c.name;
    }
}

// The target is the current index plus or minus one, and a step is taken only when both the index
// and the target lie within the entry count. From index 0 of 3, right gives stepTo 1; from 2 of 3
// it would give 3, so the key is consumed. Index 7 of 3 is consumed too, rather than stepping to
// 6.
TEST(StageKeys, ArrowsStepThroughTheLiveSetlistWithinItsEntries) {
    using K = StageKeyAction::Kind;
    const auto live = [](std::optional<int> index, std::optional<int> count) {
        return StageState{.hasSelectedSong = true, .isLiveMode = true, .entryIndex = index, .entryCount = count};
    };
    struct Case {
        const char* name;
        int key;
        StageState state;
        StageKeyAction expected;
    };
    // Entry 1 of 3 has a neighbour on both sides, so only the cleared live flag can explain why
    // neither arrow steps.
    StageState notLive = live(1, 3);
    notLive.isLiveMode = false;
    const Case cases[] = {
        {"right to the next entry", Qt::Key_Right, live(0, 3), {K::stepTo, 1}},
        {"left to the previous entry", Qt::Key_Left, live(2, 3), {K::stepTo, 1}},
        {"right on the last entry", Qt::Key_Right, live(2, 3), {K::consume}},
        {"left on the first entry", Qt::Key_Left, live(0, 3), {K::consume}},
        {"an empty setlist", Qt::Key_Right, live(0, 0), {K::consume}},
        {"no current entry", Qt::Key_Right, live(std::nullopt, 3), {K::consume}},
        {"no active setlist", Qt::Key_Left, live(1, std::nullopt), {K::consume}},
        {"an index past the end", Qt::Key_Left, live(7, 3), {K::consume}},
        {"outside live mode, right", Qt::Key_Right, notLive, {K::consume}},
        {"outside live mode, left", Qt::Key_Left, notLive, {K::consume}},
    };
    for (const Case& c : cases) {
        // Whole actions are compared, so a stepTo row checks its target as well as its kind. The
        // consume rows name no target and expect it at its default.
        EXPECT_EQ(routeStageKey(c.key, false, c.state), c.expected) << c.name;
        // With a text input focused the arrows must reach it to move the cursor, even where a step
        // would be possible.
        EXPECT_EQ(routeStageKey(c.key, true, c.state).kind, K::pass) << c.name;
    }
}

TEST(StageKeys, OtherKeysPassOn) {
    // Live mode with a next entry at hand is the state in which the stage keys do the most, so a
    // key wrongly taken for one of them would show up here.
    const StageState playing{.isPlaying = true, .hasSelectedSong = true, .isLiveMode = true, .entryIndex = 0, .entryCount = 2};
    for (int key : {Qt::Key_A, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab})
        EXPECT_EQ(routeStageKey(key, false, playing).kind, StageKeyAction::Kind::pass) << key;
}

} // namespace
} // namespace vellor::window
