// The effects-and-mix part: chains, the saved mix and the trim of the
// current song, on the engine of a running application state.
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

    // A song without effects.json leaves the chains held as they are.
    part.setEffectsChain(lowsBy(-2), "drums");
    part.flushPending(false);
    EXPECT_FALSE(part.loadChains(song("beta")));
    EXPECT_EQ(part.effectsChain("drums"), lowsBy(-2));
    ASSERT_TRUE(part.loadChains(song("alpha")));
    EXPECT_EQ(part.effectsChains(), (EffectsChainMap{{"bass", lowsBy(6)}}));
    EXPECT_EQ(part.effectsChain("vocals"), EffectsChain{});

    QSignalSpy trims(&part, &EffectsMixState::activeTrimSettingsChanged);
    part.loadTrim(song("alpha"));
    EXPECT_EQ(part.activeTrimSettings(), (TrimSettings{2, 3}));
    part.loadTrim(song("beta"));
    EXPECT_FALSE(part.activeTrimSettings());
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
