#include "analyzer/Key.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace vellor::analysis {
namespace {

constexpr int kKeys = 24;
constexpr double kSilentRms = 1e-3;   // -60 dBFS: the frame is not looked at
constexpr double kTonalStrength = 0.3; // a frame whose best key correlates less has no clear key
constexpr double kTonalShare = 0.25;   // below this share of tonal frames the piece has no key

} // namespace

std::string keyName(int index) {
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (index < 0 || index >= kKeys) return {};
    return std::string(names[index % 12]) + (index < 12 ? " major" : " minor");
}

KeyResult detectKey(const std::vector<float>& mono, int sampleRate) {
    KeyResult r;
    if (sampleRate <= 0) return r;
    GetKeyMode estimator(sampleRate, 440.f, 10, 10);
    const size_t block = estimator.getBlockSize();
    const size_t hop = estimator.getHopSize();
    if (block == 0 || hop == 0) return r;
    std::vector<double> buf(block);
    std::array<int, kKeys> votes{};
    std::array<double, kKeys> strength{};
    int heard = 0, tonal = 0;
    for (size_t pos = 0; pos + block <= mono.size(); pos += hop) {
        double energy = 0;
        for (size_t i = 0; i < block; ++i) {
            buf[i] = mono[pos + i];
            energy += buf[i] * buf[i];
        }
        const int key = estimator.process(buf.data()) - 1; // 1-based: 1-12 major, 13-24 minor
        if (std::sqrt(energy / static_cast<double>(block)) < kSilentRms) continue;
        ++heard;
        const double* ks = estimator.getKeyStrengths();
        double best = -1;
        for (int k = 0; k < kKeys; ++k) {
            const double s = std::isfinite(ks[k]) ? ks[k] : 0.0;
            strength[static_cast<size_t>(k)] += s;
            best = std::max(best, s);
        }
        if (best >= kTonalStrength && key >= 0 && key < kKeys) {
            ++tonal;
            ++votes[static_cast<size_t>(key)];
        }
    }
    if (heard == 0) return r;
    std::vector<int> order(kKeys);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return strength[static_cast<size_t>(a)] > strength[static_cast<size_t>(b)];
    });
    for (int k : order) r.candidates.push_back({keyName(k), strength[static_cast<size_t>(k)] / heard});
    if (tonal == 0 || static_cast<double>(tonal) < kTonalShare * heard) return r;
    // The key most tonal frames name; ties go to the stronger mean correlation.
    int best = order.front();
    for (int k : order)
        if (votes[static_cast<size_t>(k)] > votes[static_cast<size_t>(best)]) best = k;
    r.key = keyName(best);
    r.confidence = static_cast<double>(votes[static_cast<size_t>(best)]) / tonal;
    return r;
}

} // namespace vellor::analysis
