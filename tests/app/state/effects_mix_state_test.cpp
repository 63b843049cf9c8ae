// The effects-and-mix part: chains and the saved mix of the current song
// (and the trim, which the engine reads), on the engine of a running
// application state.
#include "tests/app/state/AppStateRig.h"

#include <QFileInfo>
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

// Song alpha's folder is gone (its saves fail): the banner tells the newest
// failed save and how many wait behind it (a tempo that fails after the
// effects shows over them, six failed tempo saves being one problem), and OK
// brings the effects back. Beta is loaded, alpha's folder comes back, and
// Retry writes alpha's held tempo, click sync and effects, whatever song is
// loaded now, and nothing of beta.
TEST_F(EffectsMix, RetryAfterLoadingAnotherSongWritesTheFirstSongsHeldTempoAndEffectsAndNothingOfTheSongLoadedNow) {
    writeSong({"alpha"});
    writeSong({"beta"});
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

    // Loading another song drops nothing held.
    select("beta");
    const auto betaRecord = fileStamp(file("beta", "song.json"));
    ASSERT_TRUE(betaRecord);
    EXPECT_EQ(app->saveProblem(), effects);
    // Counted as the banner counts: the click sync that failed with its tempo is the tempo's.
    EXPECT_EQ(app->heldSaves(), (QStringList{"Effects changes to \"Song alpha\"", "The new tempo of \"Song alpha\""}));

    ASSERT_TRUE(QDir().rename(away, folder("alpha")));
    // The folder came back with a song.json no failed write saw: the first
    // Retry does not write over it, the next one does.
    EXPECT_FALSE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(), "The new tempo of \"Song alpha\" was not saved: song.json has changed on disk since; "
                                  "Retry writes over it.");
    EXPECT_TRUE(app->retryFailedSaves());
    EXPECT_EQ(app->saveProblem(), "") << app->saveProblem().toStdString();
    EXPECT_EQ(app->heldSaves(), QStringList());
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt), (EffectsChainMap{{"bass", lowsBy(6)}}));
    EXPECT_NEAR(Song::fromJson(json::parse(readFile(file("alpha", "song.json")))).bpm, 150, 0.5);
    EXPECT_EQ(songfiles::BeatSync::load(folder("alpha")), songfiles::BeatSync{});
    EXPECT_EQ(fileStamp(file("beta", "song.json")), betaRecord);
    EXPECT_FALSE(QFileInfo::exists(file("beta", "effects.json")));
    EXPECT_FALSE(QFileInfo::exists(file("beta", "beat_sync.json")));
    EXPECT_EQ(app->engine().songManager().currentSong()->id, "beta");
}

// A held effects change is still its song's when the song loads again: the
// next edit builds on it, and the save of that edit keeps both.
TEST_F(EffectsMix, ASongLoadedAgainTakesItsHeldWritesAndItsNextSaveKeepsThem) {
    writeSong({"alpha"});
    writeSong({"beta"});
    start();
    select("alpha");
    const QString away = folder("alpha") + ".away";
    ASSERT_TRUE(QDir().rename(folder("alpha"), away));
    app->setEffectsChain(lowsBy(6), "bass");
    clock.advanceSeconds(0.2);
    ASSERT_TRUE(app->saveProblem().startsWith("Effects changes to \"Song alpha\" were not saved"));

    select("beta");
    ASSERT_TRUE(QDir().rename(away, folder("alpha")));
    select("alpha");
    EXPECT_EQ(app->engine().effectsChain("bass"), lowsBy(6));
    app->setEffectsChain(lowsBy(-2), "drums");
    clock.advanceSeconds(0.2);
    EXPECT_EQ(app->saveProblem(), "") << app->saveProblem().toStdString();
    EXPECT_EQ(app->heldSaves(), QStringList());
    EXPECT_EQ(songfiles::loadEffects(folder("alpha")).valueOr(std::nullopt),
              (EffectsChainMap{{"bass", lowsBy(6)}, {"drums", lowsBy(-2)}}));
}

// Deleting a song lets its held writes go, each logged: Retry, the banner
// and Quit's question name it no more; another song's held write stays.
TEST_F(EffectsMix, DeletingASongLetsItsHeldWritesGo) {
    writeSong({"alpha"});
    writeSong({"beta"});
    start();
    const auto failEffects = [&](const std::string& id) {
        select(id);
        const QString away = folder(id) + ".away";
        ASSERT_TRUE(QDir().rename(folder(id), away));
        app->setEffectsChain(lowsBy(6), "bass");
        clock.advanceSeconds(0.2);
        if (id == "alpha")
            for (int i = 0; i < 6; ++i) {
                clock.advanceSeconds(0.4);
                app->engine().tap();
            }
        ASSERT_TRUE(QDir().rename(away, folder(id)));
    };
    failEffects("beta");
    failEffects("alpha");
    ASSERT_EQ(app->heldSaves(), (QStringList{"Effects changes to \"Song beta\"", "Effects changes to \"Song alpha\"",
                                             "The new tempo of \"Song alpha\""}));

    ASSERT_EQ(app->deleteSong(QStringLiteral("alpha"), SongRemoval::forGood), AppState::SongDeletion::deleted);
    EXPECT_EQ(app->heldSaves(), QStringList{"Effects changes to \"Song beta\""});
    EXPECT_TRUE(app->saveProblem().startsWith("Effects changes to \"Song beta\" were not saved"))
        << app->saveProblem().toStdString();
    EXPECT_EQ(app->saveProblemMore(), "");
    for (const char* line : {"[AppState] ⚠️ Not saved, its song deleted: Effects changes to \"Song alpha\" (effects.json)",
                             "[AppState] ⚠️ Not saved, its song deleted: The new tempo of \"Song alpha\" (song.json)",
                             "[AppState] ⚠️ Not saved, its song deleted: The click sync of \"Song alpha\" (beat_sync.json)"})
        EXPECT_EQ(logs.count(line), 1) << line;
    EXPECT_TRUE(app->retryFailedSaves());
    EXPECT_EQ(app->heldSaves(), QStringList());
    EXPECT_EQ(app->saveProblem(), "");
}
