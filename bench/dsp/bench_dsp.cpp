// Effects cost: 12 stereo stems and the master, each through a full effects
// chain (equaliser, compressor, reverb, delay, distortion; pitch at 0), mixed
// and rendered offline in 256-frame blocks at 44.1 kHz.
//
// Counters: fx_rtf (seconds of audio per second of wall time),
// fx_p999_block_pct (99.9th percentile of one block's render time, in percent
// of the block's real-time budget), fx_pitch_master_rtf (the same render with
// a pitch shift on the master only).
//
// Also a tool for bench/fx_vs_ffmpeg.sh:
//   bench_dsp --write-stems DIR SECONDS   writes stem_01.wav .. stem_12.wav
//   bench_dsp --render-stems DIR          renders them through the chains and
//                                         prints vellor_wall_seconds=<s>
#include "engine/Audio/ChannelEffectsProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kStems = 12;

struct Stem {
    std::vector<float> l, r;
};

// Musical-ish material: a few harmonics with a beat-rate envelope plus some
// noise, different per stem.
Stem makeStem(int index, size_t frames) {
    Stem s{std::vector<float>(frames), std::vector<float>(frames)};
    std::uint32_t seed = 1234u + static_cast<std::uint32_t>(index) * 7919u;
    const double f0 = 55.0 * std::pow(2.0, index / 4.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double beat = std::fmod(t * 2.0 + index * 0.13, 1.0);
        const double env = std::exp(-6.0 * beat);
        double v = 0;
        for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f0 * h * t + index) / h;
        seed = seed * 1664525u + 1013904223u;
        const double n = static_cast<double>(seed) / 2147483648.0 - 1.0;
        const double x = 0.18 * env * v + 0.03 * n * env;
        s.l[i] = static_cast<float>(x);
        s.r[i] = static_cast<float>(x * 0.9 + 0.02 * n);
    }
    return s;
}

vellor::EffectsChain busyChain() {
    vellor::EffectsChain c;
    c.eq.isEnabled = true;
    c.eq.hpfEnabled = true;
    c.eq.hpfFreq = 40;
    c.eq.lowGain = 3;
    c.eq.lowMidGain = -2;
    c.eq.highMidGain = 2;
    c.eq.highGain = 1.5;
    c.compressor.isEnabled = true;
    c.compressor.threshold = -18;
    c.compressor.ratio = 3;
    c.reverb.isEnabled = true;
    c.reverb.mix = 0.2;
    c.delay.isEnabled = true;
    c.delay.mix = 0.15;
    c.delay.feedback = 0.3;
    c.distortion.isEnabled = true;
    c.distortion.preset = 13;
    c.distortion.mix = 0.2;
    return c;
}

struct Mix {
    std::vector<std::unique_ptr<vellor::ChannelEffectsProcessor>> channels;
    std::unique_ptr<vellor::ChannelEffectsProcessor> master;
    std::vector<float> bl, br, ml, mr;

    explicit Mix(int masterCents) {
        for (int i = 0; i < kStems; ++i) {
            auto p = std::make_unique<vellor::ChannelEffectsProcessor>();
            p->prepare(kRate, kBlock);
            p->applyNeutralDefaults();
            p->apply(busyChain(), 120);
            channels.push_back(std::move(p));
        }
        master = std::make_unique<vellor::ChannelEffectsProcessor>();
        master->prepare(kRate, kBlock);
        master->applyNeutralDefaults();
        vellor::EffectsChain mc = busyChain();
        if (masterCents != 0) {
            mc.pitchShift.isEnabled = true;
            mc.pitchShift.cents = masterCents;
        }
        master->apply(mc, 120);
        bl.resize(kBlock), br.resize(kBlock), ml.resize(kBlock), mr.resize(kBlock);
    }

    // Renders one block of every stem from `at` (looping) into the master.
    void renderBlock(const std::vector<Stem>& stems, size_t at, int n) {
        std::fill(ml.begin(), ml.begin() + n, 0.0f);
        std::fill(mr.begin(), mr.begin() + n, 0.0f);
        for (int s = 0; s < kStems; ++s) {
            const Stem& st = stems[static_cast<size_t>(s)];
            const size_t len = st.l.size();
            for (int i = 0; i < n;) {
                const size_t k = (at + static_cast<size_t>(i)) % len;
                const int run = static_cast<int>(std::min<size_t>(static_cast<size_t>(n - i), len - k));
                std::copy(st.l.begin() + static_cast<long>(k), st.l.begin() + static_cast<long>(k + run), bl.begin() + i);
                std::copy(st.r.begin() + static_cast<long>(k), st.r.begin() + static_cast<long>(k + run), br.begin() + i);
                i += run;
            }
            float* ch[2] = {bl.data(), br.data()};
            channels[static_cast<size_t>(s)]->process(ch, 2, n);
            for (int i = 0; i < n; ++i) ml[static_cast<size_t>(i)] += 0.3f * bl[static_cast<size_t>(i)], mr[static_cast<size_t>(i)] += 0.3f * br[static_cast<size_t>(i)];
        }
        float* m[2] = {ml.data(), mr.data()};
        master->process(m, 2, n);
    }
};

const std::vector<Stem>& loopStems() {
    static const std::vector<Stem> stems = [] {
        std::vector<Stem> v;
        for (int i = 0; i < kStems; ++i) v.push_back(makeStem(i, static_cast<size_t>(kRate * 4)));
        return v;
    }();
    return stems;
}

void runRender(benchmark::State& state, int masterCents, const char* rtfName, bool percentile) {
    const auto& stems = loopStems();
    const double seconds = 30.0;
    const size_t blocks = static_cast<size_t>(seconds * kRate / kBlock);
    std::vector<double> blockTimes;
    blockTimes.reserve(blocks);
    double wall = 0, audio = 0;
    for (auto _ : state) {
        Mix mix(masterCents);
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t b = 0; b < blocks; ++b) {
            const auto s0 = std::chrono::steady_clock::now();
            mix.renderBlock(stems, b * kBlock, kBlock);
            if (percentile) blockTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count());
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        audio += static_cast<double>(blocks * kBlock) / kRate;
        benchmark::DoNotOptimize(mix.ml.data());
    }
    state.counters[rtfName] = audio / wall;
    if (percentile && !blockTimes.empty()) {
        std::sort(blockTimes.begin(), blockTimes.end());
        const double p999 = blockTimes[std::min(blockTimes.size() - 1, static_cast<size_t>(0.999 * blockTimes.size()))];
        state.counters["fx_p999_block_pct"] = 100.0 * p999 / (kBlock / kRate);
    }
}

void BM_EffectsRender(benchmark::State& state) { runRender(state, 0, "fx_rtf", true); }
void BM_EffectsRenderPitchOnMaster(benchmark::State& state) { runRender(state, 200, "fx_pitch_master_rtf", false); }
BENCHMARK(BM_EffectsRender)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EffectsRenderPitchOnMaster)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- WAV files for the side-by-side with FFmpeg (16-bit stereo PCM) ---

void put32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }

bool writeWav(const std::string& path, const Stem& s) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(s.l.size());
    f.write("RIFF", 4);
    put32(f, 36 + frames * 4);
    f.write("WAVEfmt ", 8);
    put32(f, 16), put16(f, 1), put16(f, 2), put32(f, 44100), put32(f, 44100 * 4), put16(f, 4), put16(f, 16);
    f.write("data", 4);
    put32(f, frames * 4);
    std::vector<std::int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<std::int16_t>(std::lrint(std::clamp(s.l[i], -1.0f, 1.0f) * 32767.0f));
        pcm[2 * i + 1] = static_cast<std::int16_t>(std::lrint(std::clamp(s.r[i], -1.0f, 1.0f) * 32767.0f));
    }
    f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    return static_cast<bool>(f);
}

// Reads what writeWav wrote (canonical 44-byte header).
bool readWav(const std::string& path, Stem& s) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    char header[44];
    if (!f.read(header, 44) || std::memcmp(header, "RIFF", 4) != 0) return false;
    std::uint32_t bytes;
    std::memcpy(&bytes, header + 40, 4);
    std::vector<std::int16_t> pcm(bytes / 2);
    if (!f.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(bytes))) return false;
    const size_t frames = pcm.size() / 2;
    s.l.resize(frames), s.r.resize(frames);
    for (size_t i = 0; i < frames; ++i) s.l[i] = pcm[2 * i] / 32768.0f, s.r[i] = pcm[2 * i + 1] / 32768.0f;
    return true;
}

std::string stemPath(const std::string& dir, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/stem_%02d.wav", i + 1);
    return dir + name;
}

int writeStems(const std::string& dir, double seconds) {
    for (int i = 0; i < kStems; ++i)
        if (!writeWav(stemPath(dir, i), makeStem(i, static_cast<size_t>(seconds * kRate)))) {
            std::fprintf(stderr, "cannot write %s\n", stemPath(dir, i).c_str());
            return 1;
        }
    return 0;
}

int renderStems(const std::string& dir) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<Stem> stems(kStems);
    for (int i = 0; i < kStems; ++i)
        if (!readWav(stemPath(dir, i), stems[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "cannot read %s\n", stemPath(dir, i).c_str());
            return 1;
        }
    Mix mix(0);
    const size_t frames = stems[0].l.size();
    for (size_t at = 0; at < frames; at += kBlock)
        mix.renderBlock(stems, at, static_cast<int>(std::min<size_t>(kBlock, frames - at)));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("vellor_wall_seconds=%.3f\n", wall);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--write-stems") == 0) return writeStems(argv[2], std::atof(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "--render-stems") == 0) return renderStems(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
