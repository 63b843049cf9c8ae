#include "platform/audio/dsp/PitchShifter.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vellor::dsp {

namespace {
using RubberBand::RubberBandStretcher;

constexpr double kFadeSeconds = 0.02;
// A new voice starts from silence; its first few milliseconds still carry
// that start, so the cross-fade to it waits this long after its first output.
constexpr double kSettleSeconds = 0.05;
// Frames taken from the stretcher at a time.
constexpr int kChunk = 1024;

RubberBandStretcher::Options options() {
    // Real-time streaming; the two channels analysed together so the stereo
    // image holds. Mixed transient handling keeps attacks crisp in the highs
    // without resetting the phase of steady low notes (which the crisp mode
    // does, smearing their pitch). The stretcher only changes the length; the
    // pitch comes from resampling its output back to length.
    return RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFaster |
           RubberBandStretcher::OptionChannelsTogether | RubberBandStretcher::OptionTransientsMixed;
}

double scaleFor(float cents) { return std::exp2(static_cast<double>(cents) / 1200.0); }
} // namespace

// One shift amount's engine: a stretcher lengthening time by the pitch ratio,
// a resampler shortening it back, and the shifted output kept by input frame.
// Built on the main thread; feed() and read() allocate nothing.
struct PitchShifter::Voice {
    Voice(double sampleRate, int maxFrames, float amount, int ringFrames)
        : cents(amount), ratio(1.0 / scaleFor(amount)),
          stretcher(static_cast<size_t>(sampleRate), kMaxChannels, options(), scaleFor(amount), 1.0) {
        stretcher.setMaxProcessSize(static_cast<size_t>(maxFrames));
        int error = 0;
        src = src_new(SRC_SINC_FASTEST, kMaxChannels, &error);
        if (!src) throw std::runtime_error(src_strerror(error));
        outCapacity = static_cast<int>(std::ceil(kChunk * ratio)) + 64;
        planar.assign(static_cast<size_t>(kMaxChannels) * kChunk, 0.0f);
        interleavedIn.assign(static_cast<size_t>(kMaxChannels) * kChunk, 0.0f);
        interleavedOut.assign(static_cast<size_t>(kMaxChannels) * static_cast<size_t>(outCapacity), 0.0f);
        if (ringFrames > 0) {
            ringSize = 1;
            while (ringSize < ringFrames) ringSize <<= 1;
            ring.assign(static_cast<size_t>(kMaxChannels) * static_cast<size_t>(ringSize), 0.0f);
        }
        // The stretcher would like a lead-in of silence and then a trim of its
        // start delay (counted at its own output, before resampling); the
        // lead-in is only accounted for: output frame j stands for input
        // frame j + pad - delay * ratio.
        const long long pad = static_cast<long long>(stretcher.getPreferredStartPad());
        const long long delay = std::llround(static_cast<double>(stretcher.getStartDelay()) * ratio);
        discard = std::max(0LL, delay - pad);
        produced = std::max(0LL, pad - delay);
    }
    ~Voice() { src_delete(src); }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    void feed(const float* const* in, int frames) noexcept {
        stretcher.process(in, static_cast<size_t>(frames), false);
        int available;
        while ((available = stretcher.available()) > 0) {
            float* out[kMaxChannels] = {planar.data(), planar.data() + kChunk};
            const int got = static_cast<int>(stretcher.retrieve(out, static_cast<size_t>(std::min(available, kChunk))));
            if (got <= 0) break;
            for (int i = 0; i < got; ++i)
                for (int c = 0; c < kMaxChannels; ++c)
                    interleavedIn[static_cast<size_t>(i * kMaxChannels + c)] = planar[static_cast<size_t>(c * kChunk + i)];
            resample(got);
        }
    }

    // The shifted frame for input frame `at` (counted from the first frame
    // fed), or false (and silence) when it is not there.
    bool read(long long at, float* frame) const noexcept {
        if (at < 0 || at >= produced || at < produced - ringSize) {
            frame[0] = frame[1] = 0.0f;
            return false;
        }
        const size_t k = static_cast<size_t>(at & (ringSize - 1));
        frame[0] = ring[k];
        frame[1] = ring[static_cast<size_t>(ringSize) + k];
        return true;
    }

    const float cents;
    const double ratio; // resampling ratio, output over input
    long long produced = 0; // input frames whose shifted frame has been output
    long long origin = 0;   // the shifter's timeline frame of the first frame fed
    // Set by the audio thread, read by the main thread.
    std::atomic<bool> adopted{false}; // taken over by the audio thread
    std::atomic<bool> settled{false}; // heard alone (any cross-fade to it is over)
    std::atomic<bool> spent{false};   // let go of: it never sounds again
    bool started = false;             // audio thread: fed since

private:
    void resample(int frames) noexcept {
        SRC_DATA d{};
        d.data_in = interleavedIn.data();
        d.input_frames = frames;
        d.src_ratio = ratio;
        while (d.input_frames > 0) {
            d.data_out = interleavedOut.data();
            d.output_frames = outCapacity;
            if (src_process(src, &d) != 0) return;
            keep(static_cast<int>(d.output_frames_gen));
            if (d.input_frames_used == 0 && d.output_frames_gen == 0) return;
            d.data_in += d.input_frames_used * kMaxChannels;
            d.input_frames -= d.input_frames_used;
        }
    }

    void keep(int frames) noexcept {
        int first = 0;
        if (discard > 0) {
            first = static_cast<int>(std::min<long long>(discard, frames));
            discard -= first;
        }
        if (ring.empty()) {
            produced += frames - first;
            return;
        }
        for (int i = first; i < frames; ++i) {
            const size_t k = static_cast<size_t>(produced & (ringSize - 1));
            for (int c = 0; c < kMaxChannels; ++c)
                ring[static_cast<size_t>(c) * static_cast<size_t>(ringSize) + k] =
                    interleavedOut[static_cast<size_t>(i * kMaxChannels + c)];
            ++produced;
        }
    }

    RubberBandStretcher stretcher;
    SRC_STATE* src = nullptr;
    int outCapacity = 0;
    long long discard = 0;
    std::vector<float> planar, interleavedIn, interleavedOut;
    std::vector<float> ring; // kMaxChannels segments of ringSize
    int ringSize = 0;
};

namespace {

// How far the output of a fresh voice falls behind its input at worst, for
// one shift, fed in blocks of `block` frames.
long long measureLag(double sampleRate, int block, float cents) {
    PitchShifter::Voice v(sampleRate, block, cents, 0);
    std::vector<float> z(static_cast<size_t>(block), 0.0f);
    Noise noise;
    for (float& s : z) s = 0.1f * noise.next();
    const float* in[kMaxChannels] = {z.data(), z.data()};
    long long fed = 0, worst = 0;
    const long long total = static_cast<long long>(sampleRate * 0.75);
    while (fed < total) {
        v.feed(in, block);
        fed += block;
        worst = std::max(worst, fed - v.produced);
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
    for (float cents : {-2400.0f, -100.0f, 100.0f, 2400.0f}) worst = std::max(worst, measureLag(sampleRate, block, cents));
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
    // The delay is known before anyone can ask for it.
    if (cents != 0.0f && maxFrames_ > 0 && latency_.load(std::memory_order_relaxed) == 0)
        latency_.store(latencyFor(sampleRate_, maxFrames_), std::memory_order_relaxed);
    store(cents_, cents);
    update();
}

int PitchShifter::shiftLatencyFrames() const {
    if (maxFrames_ == 0) return 0;
    const int known = latency_.load(std::memory_order_relaxed);
    return known > 0 ? known : latencyFor(sampleRate_, maxFrames_);
}

void PitchShifter::maintain() { update(); }

void PitchShifter::prepare(double sampleRate, int maxFrames) {
    // The audio thread does not run this unit now: start over.
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(16, maxFrames);
    voices_ = std::make_unique<audio::RcuCell<Voice>>();
    publishedCents_ = 0.0f;
    active_ = leaving_ = nullptr;
    on_ = false;
    wet_.setLength(static_cast<int>(kFadeSeconds * sampleRate_));
    swap_.setLength(static_cast<int>(kFadeSeconds * sampleRate_));
    wet_.snap(0.0f);
    latency_.store(engaged() ? latencyFor(sampleRate_, maxFrames_) : 0, std::memory_order_relaxed);
    update();
}

void PitchShifter::update() {
    if (!voices_) return;
    voices_->collect();
    const float wanted = load(cents_);
    if (wanted == 0.0f) {
        // The voice in use fades out and is let go of; a later shift gets a new one.
        publishedCents_ = 0.0f;
        return;
    }
    const auto& latest = voices_->latest();
    const bool inUse = publishedCents_ != 0.0f && latest && !latest->spent.load(std::memory_order_acquire);
    if (inUse && latest->cents == wanted) return;
    // The audio thread is still cross-fading to the voice published last:
    // the new amount waits for it (a knob drag builds a voice now and then,
    // not one per step).
    if (inUse && latest->adopted.load(std::memory_order_acquire) && !latest->settled.load(std::memory_order_acquire))
        return;
    const int latency = latency_.load(std::memory_order_relaxed);
    const int ring = latency + 2 * maxFrames_ + static_cast<int>(std::ceil(kChunk * 4.0)) + 64;
    voices_->publish(std::make_shared<Voice>(sampleRate_, maxFrames_, wanted, ring));
    publishedCents_ = wanted;
}

bool PitchShifter::begin(Voice* voice, float cents) noexcept {
    if (!voice || voice->started || voice->cents != cents) return false;
    voice->started = true;
    voice->origin = 0;
    voice->settled.store(true, std::memory_order_release);
    timeline_ = 0;
    wet_.snap(0.0f);
    on_ = true;
    return true;
}

void PitchShifter::stop() noexcept {
    on_ = false;
    wet_.snap(0.0f);
    if (!voices_) return;
    for (Voice* v : {leaving_, active_})
        if (v) v->spent.store(true, std::memory_order_release);
    if (voices_->releasePrevious()) leaving_ = nullptr;
    if (voices_->releaseCurrent()) active_ = nullptr;
}

void PitchShifter::reset() noexcept { stop(); }

void PitchShifter::process(float* const* channels, int numChannels, int frames) noexcept {
    if (frames <= 0 || numChannels <= 0 || maxFrames_ == 0) return;
    const float cents = load(cents_);
    const int latency = latency_.load(std::memory_order_relaxed);

    // A voice let go of while the hand-back queue was full goes now.
    if (!leaving_ && voices_->previous()) voices_->releasePrevious();

    // A voice the main thread published: run it beside the one heard, or
    // start with it.
    Voice* next = voices_->acquireKeepingPrevious();
    if (next && next != active_) {
        next->adopted.store(true, std::memory_order_release);
        if (on_ && active_ && active_->started) {
            leaving_ = active_;
            next->started = true;
            next->origin = timeline_;
            swapAt_ = timeline_ + latency + static_cast<long long>(kSettleSeconds * sampleRate_);
            swap_.snap(0.0f);
        } else {
            if (active_) active_->spent.store(true, std::memory_order_release);
            voices_->releasePrevious();
            leaving_ = nullptr;
        }
        active_ = next;
    }

    if (!on_) {
        if (cents == 0.0f) return; // bypassed: free
        if (!begin(active_, cents)) return; // its voice is on the way
    }
    wet_.setTarget(cents == 0.0f ? 0.0f : 1.0f);

    const int nch = std::min(numChannels, kMaxChannels);
    for (int done = 0; done < frames; done += maxFrames_) {
        const int n = std::min(maxFrames_, frames - done);
        const float* in[kMaxChannels] = {channels[0] + done, channels[nch > 1 ? 1 : 0] + done};
        active_->feed(in, n);
        if (leaving_) leaving_->feed(in, n);
        for (int i = 0; i < n; ++i) {
            const long long at = timeline_ - latency;
            float shifted[kMaxChannels];
            active_->read(at - active_->origin, shifted);
            if (leaving_) {
                if (timeline_ >= swapAt_) swap_.setTarget(1.0f);
                const float x = swap_.next();
                float old[kMaxChannels];
                leaving_->read(at - leaving_->origin, old);
                for (int c = 0; c < kMaxChannels; ++c) shifted[c] = old[c] + x * (shifted[c] - old[c]);
            }
            const float w = wet_.next();
            for (int c = 0; c < nch; ++c) {
                float& x = channels[c][done + i];
                x = (1.0f - w) * x + w * shifted[c];
            }
            ++timeline_;
        }
    }

    if (leaving_ && timeline_ > swapAt_ && !swap_.ramping()) {
        leaving_->spent.store(true, std::memory_order_release);
        if (voices_->releasePrevious()) {
            leaving_ = nullptr;
            active_->settled.store(true, std::memory_order_release);
        }
    }
    if (!wet_.ramping() && wet_.current() == 0.0f) stop();
}

} // namespace vellor::dsp
