#include "platform/audio/dsp/PitchShifter.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace vellor::dsp {

namespace {
using RubberBand::RubberBandStretcher;

constexpr double kFadeSeconds = 0.02;

RubberBandStretcher::Options options() {
    // Real-time streaming; consistent phase through changing shifts; the two
    // channels analysed together so the stereo image holds. Mixed transient
    // handling keeps attacks crisp in the highs without resetting the phase
    // of steady low notes (which the crisp mode does, smearing their pitch).
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
           RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether |
           RubberBandStretcher::OptionTransientsMixed;
}

double scaleFor(float cents) { return std::exp2(static_cast<double>(cents) / 1200.0); }

// How far the trimmed output of a fresh stretcher falls behind its input at
// worst, for one pitch scale, fed in blocks of `block` frames.
long long measureLag(double sampleRate, int block, double scale) {
    RubberBandStretcher s(static_cast<size_t>(sampleRate), kMaxChannels, options(), 1.0, scale);
    s.setMaxProcessSize(static_cast<size_t>(block));
    std::vector<float> z(static_cast<size_t>(block), 0.0f), o(4096 * kMaxChannels);
    Noise noise;
    for (float& v : z) v = 0.1f * noise.next();
    const float* in[kMaxChannels] = {z.data(), z.data()};
    float* out[kMaxChannels] = {o.data(), o.data() + 4096};
    const long long pad = static_cast<long long>(s.getPreferredStartPad());
    const long long delay = static_cast<long long>(s.getStartDelay());
    long long discard = std::max(0LL, delay - pad);
    long long fed = 0, produced = std::max(0LL, pad - delay), worst = 0;
    const long long total = static_cast<long long>(sampleRate * 0.75);
    while (fed < total) {
        s.process(in, static_cast<size_t>(block), false);
        fed += block;
        int av;
        while ((av = s.available()) > 0) {
            const size_t got = s.retrieve(out, static_cast<size_t>(std::min(av, 4096)));
            const long long drop = std::min<long long>(discard, static_cast<long long>(got));
            discard -= drop;
            produced += static_cast<long long>(got) - drop;
        }
        worst = std::max(worst, fed - produced);
    }
    return worst;
}

// The shifter's fixed delay: the worst lag over the whole range plus one
// block, measured once per rate and block size.
int latencyFor(double sampleRate, int block) {
    static std::mutex mutex;
    static std::map<std::pair<long long, int>, int> cache;
    const std::pair<long long, int> key{std::llround(sampleRate), block};
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    long long worst = 0;
    for (double scale : {0.25, 1.0 / 1.0594630943592953, 1.0594630943592953, 4.0})
        worst = std::max(worst, measureLag(sampleRate, block, scale));
    const int latency = static_cast<int>(worst) + block;
    cache.emplace(key, latency);
    return latency;
}
} // namespace

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() = default;

void PitchShifter::setPitch(float cents) {
    if (std::isnan(cents)) cents = 0.0f;
    cents = std::clamp(cents, -kMaxCents, kMaxCents);
    // The engine is in place before the audio thread can see the shift.
    if (cents != 0.0f && maxFrames_ > 0 && !built_.load(std::memory_order_relaxed)) build();
    store(cents_, cents);
}

int PitchShifter::shiftLatencyFrames() const {
    if (maxFrames_ == 0) return 0;
    return built_.load(std::memory_order_relaxed) ? latency_ : latencyFor(sampleRate_, maxFrames_);
}

void PitchShifter::prepare(double sampleRate, int maxFrames) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(16, maxFrames);
    // A unit that shifts (or did) gets its engine for the new settings now;
    // one that never shifted waits for its first shift.
    if (built_.load(std::memory_order_relaxed) || engaged()) {
        built_.store(false, std::memory_order_relaxed);
        build();
    }
    reset();
}

void PitchShifter::build() {
    stretcher_ = std::make_unique<RubberBandStretcher>(static_cast<size_t>(sampleRate_), kMaxChannels, options(), 1.0,
                                                       1.0);
    stretcher_->setMaxProcessSize(static_cast<size_t>(maxFrames_));
    scratchSize_ = 4096;
    scratch_.assign(static_cast<size_t>(kMaxChannels) * scratchSize_, 0.0f);
    zeros_.assign(static_cast<size_t>(maxFrames_), 0.0f);
    latency_ = latencyFor(sampleRate_, maxFrames_);
    ringSize_ = 1;
    while (ringSize_ < latency_ + 2 * maxFrames_ + scratchSize_) ringSize_ <<= 1;
    ringMask_ = ringSize_ - 1;
    ring_.assign(static_cast<size_t>(kMaxChannels) * ringSize_, 0.0f);
    wet_.setLength(static_cast<int>(kFadeSeconds * sampleRate_));
    state_ = State::Off;
    wet_.snap(0.0f);
    built_.store(true, std::memory_order_release);
}

void PitchShifter::reset() noexcept {
    state_ = State::Off;
    wet_.snap(0.0f);
}

void PitchShifter::pull() noexcept {
    int av;
    while ((av = stretcher_->available()) > 0) {
        const int n = std::min(av, scratchSize_);
        float* out[kMaxChannels] = {scratch_.data(), scratch_.data() + scratchSize_};
        const int got = static_cast<int>(stretcher_->retrieve(out, static_cast<size_t>(n)));
        if (got <= 0) break;
        int first = 0;
        if (discard_ > 0) {
            first = static_cast<int>(std::min<long long>(discard_, got));
            discard_ -= first;
        }
        for (int i = first; i < got; ++i) {
            const int at = static_cast<int>(produced_ & ringMask_);
            for (int c = 0; c < kMaxChannels; ++c)
                ring_[static_cast<size_t>(c) * ringSize_ + at] = scratch_[static_cast<size_t>(c) * scratchSize_ + i];
            ++produced_;
        }
    }
}

void PitchShifter::start(float cents) noexcept {
    stretcher_->reset();
    stretcher_->setPitchScale(scaleFor(cents));
    activeCents_ = cents;
    // The stretcher wants a lead-in of silence and then trims its start
    // delay from the output; feeding real silence changes how some shifts
    // settle, so the lead-in is only accounted for: output frame j stands
    // for input frame j + pad - delay.
    const long long pad = static_cast<long long>(stretcher_->getPreferredStartPad());
    const long long delay = static_cast<long long>(stretcher_->getStartDelay());
    discard_ = std::max(0LL, delay - pad);
    produced_ = std::max(0LL, pad - delay);
    for (long long k = 0; k < std::min<long long>(produced_, ringSize_); ++k)
        for (int c = 0; c < kMaxChannels; ++c) ring_[static_cast<size_t>(c) * ringSize_ + static_cast<size_t>(k)] = 0.0f;
    timeline_ = 0;
    state_ = State::On;
}

void PitchShifter::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || !built_.load(std::memory_order_acquire)) return;
    const float cents = load(cents_);
    if (state_ == State::Off) {
        if (cents == 0.0f) return; // bypassed: free
        start(cents);
        wet_.snap(0.0f);
    }
    wet_.setTarget(cents == 0.0f ? 0.0f : 1.0f);
    if (cents != 0.0f && cents != activeCents_) {
        stretcher_->setPitchScale(scaleFor(cents));
        activeCents_ = cents;
    }
    const int nch = std::min(numChannels, kMaxChannels);
    for (int done = 0; done < frames; done += maxFrames_) {
        const int n = std::min(maxFrames_, frames - done);
        const float* in[kMaxChannels] = {channels[0] + done, channels[nch > 1 ? 1 : 0] + done};
        stretcher_->process(in, static_cast<size_t>(n), false);
        pull();
        for (int i = 0; i < n; ++i) {
            const long long idx = timeline_ - latency_;
            const bool have = idx >= 0 && idx < produced_ && idx >= produced_ - ringSize_;
            const float w = wet_.next();
            for (int c = 0; c < nch; ++c) {
                const float shifted = have ? ring_[static_cast<size_t>(c) * ringSize_ + (idx & ringMask_)] : 0.0f;
                float& x = channels[c][done + i];
                x = (1.0f - w) * x + w * shifted;
            }
            ++timeline_;
        }
    }
    if (!wet_.ramping() && wet_.current() == 0.0f) state_ = State::Off;
}

} // namespace vellor::dsp
