/*
 * Plays sines, noise and silence through the equaliser and measures what comes out: gain at chosen
 * frequencies, the largest step between samples, what is left once the input is silent, and the
 * distance from a reference in double precision. Each test sets up its bands, calls prepare() and
 * then renders in place. Settings made after prepare() stand for changes during playback, which
 * have to be smooth and leave no old sound behind.
 */
#include "platform/audio/dsp/Equalizer.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;
using dsp::FilterType;

namespace {

// Gain in dB that the equaliser applies to a sine at `freq` (steady state).
double gainAt(dsp::Equalizer& eq, double freq) {
    // One equaliser is probed more than once, so what the previous sine left in its filters is
    // cleared first.
    eq.reset();
    Stereo s = sine(freq, 0.25, 44100);
    render(eq, s);
    // The first half second is left for the filters to settle. The other half holds a whole number
    // of cycles at any even frequency in whole Hz, as the probes here are: 30 Hz gives 15.
    const size_t from = 22050, to = 44100;
    return toDb(toneAmplitude(s.l, freq, from, to) / 0.25);
}

struct BandCase {
    const char* name;
    FilterType type;
    float freq, gain, bandwidth;
    double probe;       // Hz
    double expectDb;    // at the probe
    double farProbe;    // Hz, where the band should do (almost) nothing
    double farMaxDb;    // |gain| allowed there
};

} // namespace

TEST(Equalizer, BandsShapeTheSpectrumAsSet) {
    // A corner gives -3.01 dB, a factor of 1/sqrt(2). A second-order high-pass falls 12 dB an
    // octave, so 100 Hz, three octaves below 800 Hz, comes out at -36 dB.
    const BandCase cases[] = {
        {"peaking boost at its centre", FilterType::Parametric, 1000, 9, 1, 1000, 9, 8000, 0.5},
        {"peaking cut at its centre", FilterType::Parametric, 3200, -12, 0.5, 3200, -12, 200, 0.5},
        {"narrow peaking band", FilterType::Parametric, 500, 15, 0.05, 500, 15, 600, 1.0},
        {"low shelf well below its corner", FilterType::LowShelf, 200, 10, 1, 30, 10, 5000, 0.5},
        {"high shelf well above its corner", FilterType::HighShelf, 2000, -8, 1, 15000, -8, 100, 0.5},
        {"high-pass at its corner", FilterType::HighPass, 200, 0, 1, 200, -3.01, 5000, 0.5},
        {"high-pass an octave and more below", FilterType::HighPass, 800, 0, 1, 100, -36, 10000, 0.5},
        {"low-pass at its corner", FilterType::LowPass, 5000, 0, 1, 5000, -3.01, 300, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::Equalizer eq(1);
        eq.setBandType(0, c.type);
        eq.setBandFrequency(0, c.freq);
        eq.setBandGain(0, c.gain);
        eq.setBandBandwidth(0, c.bandwidth);
        eq.prepare(kTestRate, 256);
        EXPECT_NEAR(gainAt(eq, c.probe), c.expectDb, 0.5);
        EXPECT_LE(std::fabs(gainAt(eq, c.farProbe)), c.farMaxDb);
    }
}

TEST(Equalizer, BypassedBandGlobalGainAndUnitBypass) {
    dsp::Equalizer eq(2);
    eq.setBandType(0, FilterType::Parametric);
    eq.setBandFrequency(0, 1000);
    eq.setBandGain(0, 12);
    eq.setBandBypass(0, true);
    eq.setGlobalGain(-6);
    eq.prepare(kTestRate, 256);
    // The bypassed band must add nothing to the global gain: were it still in, its +12 dB would
    // make this +6.
    EXPECT_NEAR(gainAt(eq, 1000), -6, 0.05);
    eq.setBypass(true);
    // Unit bypass takes the global gain out as well, hence 0 dB and not -6.
    EXPECT_NEAR(gainAt(eq, 1000), 0, 1e-4);
}

TEST(Equalizer, SettingChangesGlideWithoutClicks) {
    // A 100 Hz sine moves by at most ~0.0036 per sample at amplitude 0.25;
    // after a +12 dB band engages, at most four times that.
    const double smoothStep = 4 * 2 * M_PI * 100 / kTestRate * 0.25 * 1.2;
    struct Change {
        const char* name;
        std::function<void(dsp::Equalizer&)> apply;
    } changes[] = {
        {"band switched in", [](dsp::Equalizer& eq) { eq.setBandBypass(0, false); }},
        {"gain jumped", [](dsp::Equalizer& eq) { eq.setBandBypass(0, false), eq.setBandGain(0, -12); }},
        {"frequency jumped", [](dsp::Equalizer& eq) { eq.setBandBypass(0, false), eq.setBandFrequency(0, 2000); }},
        {"unit switched in", [](dsp::Equalizer& eq) { eq.setBypass(false); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        dsp::Equalizer eq(1);
        eq.setBandType(0, FilterType::LowShelf);
        eq.setBandFrequency(0, 400);
        eq.setBandGain(0, 12);
        // The entry's name decides the starting state: the band starts bypassed, except in the
        // last case, where the band is in and the unit is bypassed. If that entry is renamed, both
        // comparisons must follow, or it would have nothing to switch.
        eq.setBandBypass(0, std::string(change.name) != "unit switched in");
        eq.setBypass(std::string(change.name) == "unit switched in");
        eq.prepare(kTestRate, 256);
        Stereo s = sine(100, 0.25, 44100);
        render(eq, s, 256, 0, 22016);
        change.apply(eq);
        render(eq, s, 256, 22016);
        // The limit comes to about 0.017 a sample, with a fifth of headroom in it. A gain switched
        // at once, at a crest, could jump from 0.25 to nearly 1.0.
        EXPECT_LT(maxStep(s.l, 1000), smoothStep);
    }
}

TEST(Equalizer, BackInThePathItHoldsNothingOfWhatItPlayedBefore) {
    // Loud input, then the bands or the unit leave the path (and fade out
    // over silence) or the unit is reset; back in the path, silence in is
    // silence out.
    struct Switch {
        const char* name;
        // Called with true to take something out of the path and with false to put it back. The
        // reset entry acts on false alone, so its reset comes straight after the loud noise.
        std::function<void(dsp::Equalizer&, bool)> out;
        size_t gap; // frames of silence while out
    } switches[] = {
        {"bands bypassed", [](dsp::Equalizer& eq, bool out) { eq.setBandBypass(0, out), eq.setBandBypass(1, out); }, 4410},
        {"one of two bands bypassed", [](dsp::Equalizer& eq, bool out) { eq.setBandBypass(1, out); }, 4410},
        {"unit bypassed", [](dsp::Equalizer& eq, bool out) { eq.setBypass(out); }, 4410},
        {"reset", [](dsp::Equalizer& eq, bool out) { if (!out) eq.reset(); }, 0},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        dsp::Equalizer eq(2);
        eq.setBandType(0, FilterType::LowShelf);
        eq.setBandFrequency(0, 200);
        eq.setBandGain(0, 6);
        eq.setBandFrequency(1, 1000);
        eq.setBandGain(1, -4);
        eq.prepare(kTestRate, 256);
        Stereo loud = noise(0.5, 22050, true);
        render(eq, loud);
        s.out(eq, true);
        Stereo silence(s.gap);
        render(eq, silence);
        s.out(eq, false);
        Stereo after(8820);
        render(eq, after);
        // (A band left in has rung down to almost nothing by then.)
        EXPECT_LT(peak(after.l), 1e-20);
        EXPECT_LT(peak(after.r), 1e-20);
    }
}

TEST(Equalizer, EngagedBandsActAsTheirSectionsOneAfterAnother) {
    // However many bands are engaged, on one channel or two, in long blocks
    // or short ones, the equaliser is its bands' sections in series (here
    // worked out plainly, in double precision).
    const FilterType types[] = {FilterType::HighPass,   FilterType::LowShelf,   FilterType::Parametric,
                                FilterType::Parametric, FilterType::Parametric, FilterType::Parametric,
                                FilterType::HighShelf,  FilterType::LowPass};
    const float freqs[] = {120, 250, 400, 900, 2000, 4500, 8000, 16000};
    const float gains[] = {0, 4, -5, 3, -2, 6, -3, 0};
    const float bandwidths[] = {1, 1, 0.7f, 1.5f, 0.4f, 2, 1, 1};
    Stereo input = noise(0.2, 8000, true);
    const Stereo low = sine(90, 0.2, input.frames());
    // The low sine goes in with opposite signs, so the channels differ in the bass too, and state
    // shared or swapped between them shows up.
    for (size_t i = 0; i < input.frames(); ++i) input.l[i] += low.l[i], input.r[i] -= low.r[i];
    // One round of these is 909 frames, so 8000 frames take 58 blocks, the last one cut short, and
    // filter state has to carry over each border.
    const int blocks[] = {512, 300, 7, 1, 64, 23, 2};
    dsp::BiquadCoeffs sections[8];
    // The reference takes its coefficients from designBiquad(), so this test is about running and
    // chaining the sections; the spectrum test above is about their curves.
    for (int b = 0; b < 8; ++b)
        sections[b] = dsp::designBiquad(types[b], kTestRate, freqs[b], gains[b], bandwidths[b]);

    for (int count = 1; count <= 8; ++count) {
        for (int channels = 1; channels <= 2; ++channels) {
            SCOPED_TRACE(testing::Message() << count << " bands, " << channels << " channel(s)");
            dsp::Equalizer eq(8);
            for (int b = 0; b < 8; ++b) {
                eq.setBandType(b, types[b]);
                eq.setBandFrequency(b, freqs[b]);
                eq.setBandGain(b, gains[b]);
                eq.setBandBandwidth(b, bandwidths[b]);
                // Bands from count on are out: a count of 3 engages bands 0 to 2, the same ones
                // the reference loop below runs.
                eq.setBandBypass(b, b >= count);
            }
            eq.prepare(kTestRate, 512);
            Stereo out = input;
            for (size_t at = 0, k = 0; at < out.frames(); ++k) {
                const int n = static_cast<int>(std::min<size_t>(blocks[k % std::size(blocks)], out.frames() - at));
                float* ch[2] = {out.l.data() + at, out.r.data() + at};
                eq.process(ch, channels, n);
                at += static_cast<size_t>(n);
            }

            double worst = 0;
            for (int c = 0; c < channels; ++c) {
                const std::vector<float>& x = c == 0 ? input.l : input.r;
                const std::vector<float>& y = c == 0 ? out.l : out.r;
                double z1[8] = {}, z2[8] = {};
                for (size_t i = 0; i < x.size(); ++i) {
                    double v = x[i];
                    for (int b = 0; b < count; ++b) {
                        const dsp::BiquadCoeffs& k = sections[b];
                        // One step of a transposed direct form II section, with a0 taken as 1. The
                        // order matters: w needs the old z1 and z1 needs the old z2, so z2 is
                        // written last.
                        const double w = k.b0 * v + z1[b];
                        z1[b] = k.b1 * v - k.a1 * w + z2[b];
                        z2[b] = k.b2 * v - k.a2 * w;
                        v = w;
                    }
                    worst = std::max(worst, std::fabs(y[i] - v));
                }
            }
            EXPECT_LT(worst, 2e-4);
            if (channels == 1) {
                // Exact equality, with no tolerance: told of one channel, process() must leave the
                // right buffer as it was.
                EXPECT_EQ(out.r, input.r);
            }
        }
    }
}
