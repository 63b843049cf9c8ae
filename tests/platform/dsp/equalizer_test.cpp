#include "platform/audio/dsp/Equalizer.h"
#include "tests/support/SignalTools.h"

#include <gtest/gtest.h>

using namespace vellor;
using namespace vellor::test;
using dsp::FilterType;

namespace {

// Gain in dB that the equaliser applies to a sine at `freq` (steady state).
double gainAt(dsp::Equalizer& eq, double freq) {
    eq.reset();
    Stereo s = sine(freq, 0.25, 44100);
    render(eq, s);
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
    EXPECT_NEAR(gainAt(eq, 1000), -6, 0.05);
    eq.setBypass(true);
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
        eq.setBandBypass(0, std::string(change.name) != "unit switched in");
        eq.setBypass(std::string(change.name) == "unit switched in");
        eq.prepare(kTestRate, 256);
        Stereo s = sine(100, 0.25, 44100);
        render(eq, s, 256, 0, 22016);
        change.apply(eq);
        render(eq, s, 256, 22016);
        EXPECT_LT(maxStep(s.l, 1000), smoothStep);
    }
}
