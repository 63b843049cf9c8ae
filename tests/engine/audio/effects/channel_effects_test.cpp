/*
 * Drives ChannelEffectsProcessor with EffectsChain settings and checks what reaches its equaliser,
 * compressor, reverb, delay, pitch shifter and distortion. Some tests call apply and read the
 * units back through their getters. Others call prepare first, because they render noise, a sine
 * or an impulse and measure the result. The path is the same in both: a chain is filled in, apply
 * maps it onto the units together with a tempo, and applyNeutralDefaults takes the units back to
 * silence. Exact comparisons are used where a value is set or clamped outright, tolerances where
 * it is computed or heard.
 */
#include "engine/Audio/ChannelEffectsProcessor.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vellor;
using namespace vellor::test;
using dsp::FilterType;

namespace {

// Every section is switched on so that a table case need only edit the field it is about and still
// have it reach its unit. The low gain of 6 and the shift of 3 semitones are away from neutral,
// which gives a later reset something to undo.
EffectsChain everythingOn() {
    EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.lpfEnabled = true;
    c.eq.lowGain = 6;
    c.compressor.isEnabled = true;
    c.reverb.isEnabled = true;
    c.delay.isEnabled = true;
    c.pitchShift.isEnabled = true;
    c.pitchShift.semitones = 3;
    c.distortion.isEnabled = true;
    return c;
}

// The index in the table is the band's position in the equaliser, so the order of rows matters:
// the two cut filters sit at the ends, bypassed, with the four gain bands between them.
void expectBandDefaults(const dsp::Equalizer& eq) {
    const struct {
        FilterType type;
        float freq;
        bool bypass;
    } want[] = {{FilterType::HighPass, 80, true},       {FilterType::LowShelf, 80, false},
                {FilterType::Parametric, 360, false},   {FilterType::Parametric, 3200, false},
                {FilterType::HighShelf, 10000, false},  {FilterType::LowPass, 20000, true}};
    for (int b = 0; b < 6; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(eq.band(b).type, want[b].type);
        EXPECT_EQ(eq.band(b).frequency, want[b].freq);
        EXPECT_EQ(eq.band(b).bypass, want[b].bypass);
        // Gain is compared on the shelves and parametric bands; the cut filters at 0 and 5 are
        // left out.
        if (b >= 1 && b <= 4) {
            EXPECT_EQ(eq.band(b).gain, 0.0f);
        }
        // Bandwidth is compared for the two parametric bands alone, not for shelves or cuts.
        if (b == 2 || b == 3) {
            EXPECT_EQ(eq.band(b).bandwidth, 1.0f);
        }
    }
}

} // namespace

// The processor is first given a full chain and real signal, so the reset is tried on units that
// hold settings and running state, not on fresh ones.
TEST(ChannelEffectsProcessor, NeutralDefaultsAfterAnyChainSilenceEveryEffectAndAreTransparent) {
    ChannelEffectsProcessor p;
    p.prepare(kTestRate, 256);
    EffectsChain c = everythingOn();
    // Parametric mode moves band 1 to 200 Hz. Console mode would not move it back, so the 80 Hz
    // expected below has to come from the reset itself.
    c.eq.mode = EQMode::parametric;
    c.eq.band1.freq = 200;
    p.apply(c, 120);
    Stereo warm = noise(0.5, 22050, true);
    render(p, warm);

    p.applyNeutralDefaults();
    // The reset bypasses the whole equaliser, unlike construction, which leaves it active with
    // flat bands.
    EXPECT_TRUE(p.equalizer().bypass());
    EXPECT_EQ(p.equalizer().globalGain(), 0.0f);
    EXPECT_TRUE(p.compressor().bypass());
    EXPECT_EQ(p.reverb().wetDryMix(), 0.0f);
    EXPECT_EQ(p.delay().wetDryMix(), 0.0f);
    EXPECT_EQ(p.delay().delayTime(), 0.375);
    EXPECT_EQ(p.delay().feedback(), 0.0f);
    EXPECT_EQ(p.pitchShifter().pitch(), 0.0f);
    EXPECT_EQ(p.distortion().wetDryMix(), 0.0f);
    expectBandDefaults(p.equalizer());
    // With the pitch back at 0 cents the shifter adds no delay, which is also what lets the output
    // be compared with the input at the same index below.
    EXPECT_EQ(p.latencyFrames(), 0);

    // Once the fades have run, the chain passes the signal untouched.
    Stereo settle = noise(0.5, 4410, true, 99);
    render(p, settle);
    // render works in place, so the input is kept as a separate copy to compare with.
    const Stereo input = noise(0.9, 44100, true, 7);
    Stereo s = input;
    render(p, s);
    for (size_t i = 0; i < s.frames(); ++i) {
        ASSERT_NEAR(s.l[i], input.l[i], 1e-6) << i;
        ASSERT_NEAR(s.r[i], input.r[i], 1e-6) << i;
    }
}

// An active equaliser is still transparent here because its gains are 0 and both cut filters are
// bypassed.
TEST(ChannelEffectsProcessor, ConstructionSetsTheBandDefaultsWithTheEqualiserActiveAndIsTransparent) {
    ChannelEffectsProcessor p;
    EXPECT_FALSE(p.equalizer().bypass());
    expectBandDefaults(p.equalizer());
    p.prepare(kTestRate, 256);
    const Stereo input = noise(0.9, 22050, true, 3);
    Stereo s = input;
    render(p, s);
    for (size_t i = 0; i < s.frames(); ++i) ASSERT_NEAR(s.l[i], input.l[i], 1e-6) << i;
}

TEST(ChannelEffectsProcessor, TellsItsListenerWhenAPitchShiftComesAndGoes) {
    ChannelEffectsProcessor p;
    p.prepare(kTestRate, 256);
    std::vector<int> heard;
    // Each notice is appended, so the size of the list shows unwanted repeats as well as missing
    // calls.
    p.setLatencyListener([&heard](int frames) { heard.push_back(frames); });
    EffectsChain chain;
    p.apply(chain, 120);                   // no shift: nothing to tell
    chain.pitchShift.isEnabled = true;
    chain.pitchShift.semitones = -2;
    p.apply(chain, 120);                   // shift on
    chain.pitchShift.semitones = 5;
    p.apply(chain, 120);                   // still on, same delay
    p.applyNeutralDefaults();              // off
    // Four changes of settings give two notices: one when the shift comes on, one when it goes.
    // Moving from -2 to 5 semitones is silent because the latency does not depend on the size of
    // the shift.
    ASSERT_EQ(heard.size(), 2u);
    // shiftLatencyFrames gives the delay of an engaged shift even now that the shift is off, so it
    // can be compared with the first notice after the reset.
    EXPECT_EQ(heard[0], p.pitchShifter().shiftLatencyFrames());
    EXPECT_GT(heard[0], 0);
    EXPECT_EQ(heard[1], 0);
}

TEST(ChannelEffectsProcessor, ApplyClampsAndMapsEveryValue) {
    // A case edits a chain that has everything on, and check reads the units after apply.
    struct Case {
        const char* name;
        std::function<void(EffectsChain&)> edit;
        std::function<void(const ChannelEffectsProcessor&)> check;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Pitch is 100 cents a semitone plus the cents, held to 2400 either way: 12 semitones and 50
    // cents give 1250, while 30 semitones would be 3000 and give 2400. The lowest 64-bit value
    // with -5 cents would overflow in plain integer arithmetic, yet must land on -2400. A
    // compressor ratio of 6 passes as it is, but 19 already becomes infinity.
    const Case cases[] = {
        {"high-pass below range", [](EffectsChain& c) { c.eq.hpfFreq = 10; },
         [](auto& p) { EXPECT_EQ(p.equalizer().band(0).frequency, 20.0f); EXPECT_FALSE(p.equalizer().band(0).bypass); }},
        {"high-pass above range", [](EffectsChain& c) { c.eq.hpfFreq = 1000; },
         [](auto& p) { EXPECT_EQ(p.equalizer().band(0).frequency, 800.0f); }},
        {"low-pass engaged at its fixed frequency", [](EffectsChain& c) { c.eq.lpfEnabled = true; },
         [](auto& p) { EXPECT_FALSE(p.equalizer().band(5).bypass); EXPECT_EQ(p.equalizer().band(5).frequency, 20000.0f); }},
        {"console gains clamped", [](EffectsChain& c) { c.eq.lowGain = 24, c.eq.highGain = -30, c.eq.lowMidFreq = 5; },
         [](auto& p) {
             // Console gains are held to 20 dB either way, so 24 becomes 20 and -30 becomes -20.
             EXPECT_EQ(p.equalizer().band(1).gain, 20.0f);
             EXPECT_EQ(p.equalizer().band(4).gain, -20.0f);
             EXPECT_EQ(p.equalizer().band(2).frequency, 20.0f);
         }},
        {"parametric q 0 gives one octave", [](EffectsChain& c) { c.eq.mode = EQMode::parametric, c.eq.band1.q = 0; },
         [](auto& p) { EXPECT_EQ(p.equalizer().band(1).bandwidth, 1.0f); }},
        {"parametric q 0.1 gives five octaves", [](EffectsChain& c) { c.eq.mode = EQMode::parametric, c.eq.band2.q = 0.1; },
         [](auto& p) { EXPECT_FLOAT_EQ(p.equalizer().band(2).bandwidth, 5.0f); }},
        {"parametric q 100 gives 0.05 octave", [](EffectsChain& c) { c.eq.mode = EQMode::parametric, c.eq.band3.q = 100; },
         [](auto& p) { EXPECT_FLOAT_EQ(p.equalizer().band(3).bandwidth, 0.05f); }},
        {"parametric q 2, band off, gain clamped",
         [](EffectsChain& c) { c.eq.mode = EQMode::parametric, c.eq.band4.q = 2, c.eq.band4.isEnabled = false, c.eq.band4.gain = 24; },
         [](auto& p) {
             // The bandwidths in these cases fit 1/q held between 0.05 and 5 octaves: q 2 gives
             // 0.5, q 0.1 would give 10 and is cut to 5, q 100 would give 0.01 and is raised to
             // 0.05. A q of 0 has no reciprocal and gives 1.
             EXPECT_FLOAT_EQ(p.equalizer().band(4).bandwidth, 0.5f);
             EXPECT_TRUE(p.equalizer().band(4).bypass);
             // A band that is switched off is bypassed but still takes its clamped gain.
             EXPECT_EQ(p.equalizer().band(4).gain, 20.0f);
         }},
        {"compressor times and gains clamped",
         [](EffectsChain& c) { c.compressor.attack = 0, c.compressor.release = 5000, c.compressor.threshold = -60, c.compressor.makeupGain = 50, c.compressor.knee = 0; },
         [](auto& p) {
             EXPECT_FALSE(p.compressor().bypass());
             // An attack of 0 is raised to a small positive time, and a release of 5000 ends at
             // the upper limit of 3.
             EXPECT_FLOAT_EQ(p.compressor().attack(), 0.0001f);
             EXPECT_FLOAT_EQ(p.compressor().release(), 3.0f);
             EXPECT_EQ(p.compressor().threshold(), -40.0f);
             // Makeup gain lands in the unit's master gain, and the knee in its head room, which
             // stays above 0.
             EXPECT_EQ(p.compressor().masterGain(), 40.0f);
             EXPECT_FLOAT_EQ(p.compressor().headRoom(), 0.1f);
         }},
        {"compressor ratio is applied", [](EffectsChain& c) { c.compressor.ratio = 6; },
         [](auto& p) { EXPECT_EQ(p.compressor().ratio(), 6.0f); }},
        {"compressor ratio shown as infinity limits", [](EffectsChain& c) { c.compressor.ratio = 19; },
         [inf](auto& p) { EXPECT_EQ(p.compressor().ratio(), inf); }},
        {"reverb room 0.5 is the large room", [](EffectsChain& c) { c.reverb.roomSize = 0.5; },
         [](auto& p) { EXPECT_EQ(p.reverb().preset(), dsp::Reverb::LargeRoom); }},
        {"reverb room 0.99 is the large hall", [](EffectsChain& c) { c.reverb.roomSize = 0.99; },
         [](auto& p) { EXPECT_EQ(p.reverb().preset(), dsp::Reverb::LargeHall); }},
        {"reverb room 1.0 and above is the plate", [](EffectsChain& c) { c.reverb.roomSize = 7; },
         [](auto& p) { EXPECT_EQ(p.reverb().preset(), dsp::Reverb::Plate); }},
        {"reverb mix capped", [](EffectsChain& c) { c.reverb.mix = 1.5; },
         [](auto& p) { EXPECT_EQ(p.reverb().wetDryMix(), 100.0f); }},
        {"delay mix and feedback capped", [](EffectsChain& c) { c.delay.mix = 1.5, c.delay.feedback = -3; },
         [](auto& p) {
             // Mix and feedback are fractions in the chain and percentages in the unit, clamped at
             // the ends: 1.5 gives 100 and -3 gives -100.
             EXPECT_EQ(p.delay().wetDryMix(), 100.0f);
             EXPECT_EQ(p.delay().feedback(), -100.0f);
             EXPECT_EQ(p.delay().lowPassCutoff(), 15000.0f);
         }},
        {"pitch 12 semitones 50 cents", [](EffectsChain& c) { c.pitchShift.semitones = 12, c.pitchShift.cents = 50; },
         [](auto& p) { EXPECT_EQ(p.pitchShifter().pitch(), 1250.0f); }},
        {"pitch 30 semitones", [](EffectsChain& c) { c.pitchShift.semitones = 30; },
         [](auto& p) { EXPECT_EQ(p.pitchShifter().pitch(), 2400.0f); }},
        {"pitch sum that overflows", [](EffectsChain& c) { c.pitchShift.semitones = std::numeric_limits<std::int64_t>::min(), c.pitchShift.cents = -5; },
         [](auto& p) { EXPECT_EQ(p.pitchShifter().pitch(), -2400.0f); }},
        {"disabled pitch is 0 cents", [](EffectsChain& c) { c.pitchShift.isEnabled = false, c.pitchShift.semitones = 7; },
         [](auto& p) { EXPECT_EQ(p.pitchShifter().pitch(), 0.0f); }},
        {"distortion preset above range", [](EffectsChain& c) { c.distortion.preset = 25, c.distortion.preGain = 40; },
         [](auto& p) { EXPECT_EQ(p.distortion().preset(), 18); EXPECT_EQ(p.distortion().preGain(), 20.0f); }},
        {"distortion preset below range", [](EffectsChain& c) { c.distortion.preset = -3, c.distortion.preGain = -100; },
         [](auto& p) { EXPECT_EQ(p.distortion().preset(), 0); EXPECT_EQ(p.distortion().preGain(), -80.0f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new processor for each case keeps one case's settings out of the next, which matters
        // because units can hold old values. No prepare is needed to read settings back.
        ChannelEffectsProcessor p;
        EffectsChain chain = everythingOn();
        c.edit(chain);
        p.apply(chain, 120);
        c.check(p);
    }
}

TEST(ChannelEffectsProcessor, SwitchedOffSectionsLeaveTheirUnitsAsTheyWere) {
    ChannelEffectsProcessor p;
    EffectsChain c = everythingOn();
    c.eq.mode = EQMode::parametric;
    c.eq.band1 = {200, 5, 2, true};
    c.reverb.roomSize = 0.9;
    // With sync off the delay takes the time below as given, whatever tempo is passed to apply.
    c.delay.isTempoSynced = false;
    c.delay.time = 1.2;
    c.distortion.preset = 7;
    p.apply(c, 120);
    EffectsChain off = c;
    off.eq.isEnabled = off.reverb.isEnabled = off.delay.isEnabled = off.distortion.isEnabled = false;
    // This edit must not arrive: a switched-off equaliser is bypassed and its bands keep their
    // last values.
    off.eq.band1.freq = 900;
    off.compressor.isEnabled = false;
    p.apply(off, 120);
    EXPECT_TRUE(p.equalizer().bypass());
    EXPECT_EQ(p.equalizer().band(1).frequency, 200.0f);
    EXPECT_TRUE(p.compressor().bypass());
    // Reverb and delay are silenced through their mix, while the preset and the delay time stay as
    // the first apply set them.
    EXPECT_EQ(p.reverb().wetDryMix(), 0.0f);
    EXPECT_EQ(p.reverb().preset(), dsp::Reverb::LargeHall);
    EXPECT_EQ(p.delay().wetDryMix(), 0.0f);
    EXPECT_DOUBLE_EQ(p.delay().delayTime(), 1.2);
    EXPECT_EQ(p.distortion().preset(), 7);

    // Console mode after parametric keeps the low shelf where parametric left it.
    EffectsChain console = c;
    console.eq.mode = EQMode::neve;
    p.apply(console, 120);
    EXPECT_EQ(p.equalizer().band(1).frequency, 200.0f);
    EXPECT_FALSE(p.equalizer().band(1).bypass);
    p.applyNeutralDefaults();
    EXPECT_EQ(p.equalizer().band(1).frequency, 80.0f);
}

// A synced time is 60 / bpm times the division's share of a beat, at most 2 seconds. At 120 bpm a
// beat is 0.5 s, so division 3, worth 0.75 beat, gives 0.375. At 20 bpm a beat is 3 s and is cut
// to 2. Divisions outside 0 to 5 count as half a beat, and a tempo of 0 falls back to the chain's
// own time.
TEST(ChannelEffectsProcessor, DelayTimeFollowsTheTempoWithTheDivisionsShownInThePanel) {
    struct Case {
        double bpm;
        bool synced;
        std::int64_t division;
        double time;
        double expect;
    } cases[] = {
        {120, true, 0, 0.375, 0.5},    {120, true, 1, 0.375, 0.25},  {120, true, 2, 0.375, 0.125},
        {120, true, 3, 0.375, 0.375},  {120, true, 4, 0.375, 0.125}, {120, true, 5, 0.375, 0.0625},
        {120, true, 9, 0.375, 0.25},   {120, true, -1, 0.375, 0.25}, {20, true, 0, 0.375, 2.0},
        {0, true, 0, 0.8, 0.8},        {120, false, 0, 0.8, 0.8},    {120, false, 0, 3.5, 2.0},
        {128.5, true, 1, 0.375, 60.0 / 128.5 * 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " bpm, synced " << c.synced << ", division " << c.division);
        ChannelEffectsProcessor p;
        EffectsChain chain;
        chain.delay.isEnabled = true;
        chain.delay.isTempoSynced = c.synced;
        chain.delay.beatDivision = c.division;
        chain.delay.time = c.time;
        p.apply(chain, c.bpm);
        EXPECT_DOUBLE_EQ(p.delay().delayTime(), c.expect);
    }
}

TEST(ChannelEffectsProcessor, TempoSyncedEchoIsHeardOnTheBeat) {
    ChannelEffectsProcessor p;
    p.prepare(kTestRate, 256);
    p.applyNeutralDefaults();
    EffectsChain chain;
    chain.delay.isEnabled = true;
    chain.delay.beatDivision = 3; // 3/8: 0.75 beat
    chain.delay.mix = 0.5;
    chain.delay.feedback = 0.5;
    p.apply(chain, 100); // 0.45 s
    Stereo s(44100 * 2);
    // A single impulse at frame 100 makes each echo a separate peak.
    s.l[100] = s.r[100] = 1.0f;
    render(p, s);
    // A beat at 100 bpm lasts 0.6 s, and 0.75 of it is 0.45 s. The offset of 100 is the impulse's
    // own position.
    const size_t echo = 100 + static_cast<size_t>(std::llround(0.45 * kTestRate));
    size_t loudest = 0;
    // The search starts after the dry impulse, which would otherwise win.
    for (size_t i = 200; i < 30000; ++i)
        if (std::fabs(s.l[i]) > std::fabs(s.l[loudest])) loudest = i;
    EXPECT_NEAR(static_cast<double>(loudest), static_cast<double>(echo), 3);
}

TEST(ChannelEffectsProcessor, CompressorRatioIsHeardAndItsReductionReported) {
    // The sine is at full scale, 20 dB above the threshold, so the expected reduction is 20 * (1 -
    // 1/ratio): 10 dB at 2 and 15 dB at 4. A ratio of 20 would give 19 dB by that sum; the 20
    // expected shows that it acts as a limiter.
    auto reductionFor = [](double ratio) {
        ChannelEffectsProcessor p;
        p.prepare(kTestRate, 256);
        p.applyNeutralDefaults();
        EffectsChain chain;
        chain.compressor.isEnabled = true;
        chain.compressor.threshold = -20;
        chain.compressor.ratio = ratio;
        p.apply(chain, 120);
        const Stereo input = sine(1000, 1.0, 44100);
        Stereo s = input;
        render(p, s);
        // Measuring from frame 22050 skips the attack, and the minus sign turns the loss of level
        // into a positive reduction, the form the processor reports.
        const double heard = -toDb(rms(s.l, 22050) / rms(input.l, 22050));
        EXPECT_NEAR(p.compressorGainReductionDb(), heard, 0.5);
        return heard;
    };
    EXPECT_NEAR(reductionFor(2), 10, 0.5);
    EXPECT_NEAR(reductionFor(4), 15, 0.5);
    EXPECT_NEAR(reductionFor(20), 20, 0.5);
}

TEST(ChannelEffectsProcessor, PitchShiftRaisesTheChannelAndReportsItsLatency) {
    ChannelEffectsProcessor p;
    p.prepare(kTestRate, 256);
    p.applyNeutralDefaults();
    EffectsChain chain;
    chain.pitchShift.isEnabled = true;
    chain.pitchShift.semitones = 12;
    p.apply(chain, 120);
    EXPECT_EQ(p.latencyFrames(), p.pitchShifter().shiftLatencyFrames());
    EXPECT_GT(p.latencyFrames(), 0);
    Stereo s = sine(220, 0.5, 88200);
    render(p, s);
    // Twelve semitones double 220 Hz to 440. The count starts at frame 44100, past the shifter's
    // latency and onset.
    EXPECT_NEAR(zeroCrossingFrequency(s.l, 44100, 88200), 440, 2.5);
}
