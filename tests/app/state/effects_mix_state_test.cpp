// The effects-and-mix part: chains and the saved mix of the current song
// (and the trim, which the engine reads), on the engine of a running
// application state.
#include "tests/app/state/AppStateRig.h"

#include <QSignalSpy>

using namespace vellor;
using namespace vellor::test;

class EffectsMix : public AppStateRig {};

TEST_F(EffectsMix, ChainsMixAndTrimComeFromTheSongsFolderAndGoBack) {
    writeSong({"alpha"});
    writeSong({"beta"});
    ASSERT_TRUE(songfiles::saveEffects(folder("alpha"), {{"bass", lowsBy(6)}}).ok());
    ASSERT_TRUE((TrimSettings{2, 3}).save(folder("alpha")).ok());
    start();
    EffectsMixState& part = app->effectsMix();

    // The chains are the engine's, loaded with the song: alpha's effects.json,
    // and none for beta, which has no file.
    app->selectSong(song("alpha"));
    EXPECT_EQ(part.effectsChains(), (EffectsChainMap{{"bass", lowsBy(6)}}));
    EXPECT_EQ(part.effectsChain("vocals"), EffectsChain{});
    part.setEffectsChain(lowsBy(-2), "drums");
    EXPECT_EQ(app->engine().effectsChain("drums"), lowsBy(-2));
    part.flushPending(false); // dropped: never written
    app->selectSong(song("beta"));
    EXPECT_EQ(part.effectsChains(), EffectsChainMap{});
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt), (EffectsChainMap{{"bass", lowsBy(6)}}));

    // The trim is the engine's: a song's load reads it.
    QSignalSpy trims(&app->engine(), &VellorEngine::trimChanged);
    app->selectSong(song("alpha"));
    EXPECT_EQ(app->engine().trim(), (TrimSettings{2, 3}));
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{2, 3}));
    app->selectSong(song("beta"));
    EXPECT_FALSE(app->engine().trim());
    EXPECT_EQ(trims.count(), 2);

    MixerSnapshot mix;
    mix.stemVolumes = {{"bass", 0.5f}};
    mix.masterVolume = 0.9f;
    EXPECT_FALSE(part.savedMix(song("beta")));
    ASSERT_TRUE(part.saveMix(song("beta"), mix).ok());
    EXPECT_EQ(part.savedMix(song("beta")), mix);
    Song nowhere = song("beta");
    nowhere.id = "../outside";
    EXPECT_FALSE(part.saveMix(nowhere, mix).ok());
}

// The window's banner tells the newest failed save and how many wait behind
// it: a tempo that fails after the effects shows over them (six failed tempo
// saves are one problem), OK brings the effects back, and Retry writes
// every save still held.
TEST_F(EffectsMix, TheBannerShowsTheNewestFailedSaveAndKeepsTheOthers) {
    writeSong({"alpha"});
    start();
    select("alpha");
    const QString away = folder("alpha") + ".away";
    ASSERT_TRUE(QDir().rename(folder("alpha"), away));

    app->setEffectsChain(lowsBy(6), "bass");
    clock.advanceSeconds(0.2);
    const QString effects = "Effects changes to \"Song alpha\" were not saved: The song's folder is missing.";
    EXPECT_EQ(app->saveProblem(), effects);
    EXPECT_EQ(app->saveProblemMore(), "");

    for (int i = 0; i < 6; ++i) {
        clock.advanceSeconds(0.4);
        app->engine().tap();
    }
    EXPECT_TRUE(app->saveProblem().startsWith("The new tempo of \"Song alpha\" was not saved: "))
        << app->saveProblem().toStdString();
    EXPECT_EQ(app->saveProblemMore(), "1 more problem");
    EXPECT_TRUE(app->saveProblemRetryable());

    app->dismissSaveProblem();
    EXPECT_EQ(app->saveProblem(), effects);
    EXPECT_EQ(app->saveProblemMore(), "");

    ASSERT_TRUE(QDir().rename(away, folder("alpha")));
    app->retryFailedSaves();
    EXPECT_EQ(app->saveProblem(), "") << app->saveProblem().toStdString();
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt), (EffectsChainMap{{"bass", lowsBy(6)}}));
    EXPECT_NEAR(Song::fromJson(json::parse(readFile(file("alpha", "song.json")))).bpm, 150, 0.5);
}
