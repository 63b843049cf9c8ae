#include "platform/audio/dsp/PitchShifter.h"

#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vellor::dsp {

namespace {
using RubberBand::RubberBandStretcher;

constexpr double kFadeSeconds = 0.02;
// A new voice starts from silence; its first few milliseconds still carry
// that start, so the cross-fade to it waits this long after its first output.
constexpr double kSettleSeconds = 0.05;
// Frames taken from the stretcher at a time.
constexpr int kChunk = 1024;
// Time the worker has, on top of the shifter's own delay, to deliver a block:
// a busy machine may keep it from running for this long without a frame lost.
constexpr double kWorkerLeadSeconds = 0.05;

std::atomic<bool> workerThreads{true};
std::atomic<void (*)(int)> workerStarted{nullptr};

// Sleeping and waking on a 32-bit counter, straight through the kernel (no
// lock on either side).
// A wait with a timeout returns after `timeout` at the latest.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen, const timespec* timeout = nullptr) noexcept {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}
void futexWakeAll(std::atomic<std::uint32_t>& word) noexcept {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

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
        produced.store(std::max(0LL, pad - delay), std::memory_order_relaxed);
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

    // The shifted frames for input frames `at` ... `at` + `frames` - 1
    // (counted from the first frame fed) into `left` and `right`; frames that
    // are not there are silent. Returns how many of them were still to come.
    int read(long long at, float* left, float* right, int frames) const noexcept {
        const long long done = produced.load(std::memory_order_acquire);
        int missing = 0;
        for (int i = 0; i < frames; ++i, ++at) {
            if (at < 0 || at >= done || at < done - ringSize) {
                left[i] = right[i] = 0.0f;
                if (at >= done) ++missing;
                continue;
            }
            const size_t k = static_cast<size_t>(at & (ringSize - 1));
            left[i] = ring[k];
            right[i] = ring[static_cast<size_t>(ringSize) + k];
        }
        return missing;
    }

    const float cents;
    const double ratio; // resampling ratio, output over input
    // Input frames whose shifted frame is in the ring (written by whoever
    // feeds the voice, read by the audio thread).
    std::atomic<long long> produced{0};
    long long origin = 0;   // the shifter's timeline frame of the first frame fed
    long long fedUntil = -1; // feeding side: timeline frame after the last one fed (-1: none yet)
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
        long long at = produced.load(std::memory_order_relaxed);
        if (!ring.empty()) {
            for (int i = first; i < frames; ++i, ++at) {
                const size_t k = static_cast<size_t>(at & (ringSize - 1));
                for (int c = 0; c < kMaxChannels; ++c)
                    ring[static_cast<size_t>(c) * static_cast<size_t>(ringSize) + k] =
                        interleavedOut[static_cast<size_t>(i * kMaxChannels + c)];
            }
        } else {
            at += frames - first;
        }
        produced.store(at, std::memory_order_release);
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
        worst = std::max(worst, fed - v.produced.load());
    }
    return worst;
}

// The shifter's fixed delay: the worst lag over the whole range plus one
// block and the worker's lead, measured once per rate and block size.
int latencyFor(double sampleRate, int block) {
    static std::mutex mutex;
    static std::map<std::pair<long long, int>, int> cache;
    const std::pair<long long, int> key{std::llround(sampleRate), block};
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    long long worst = 0;
    for (float cents : {-2400.0f, -100.0f, 100.0f, 2400.0f}) worst = std::max(worst, measureLag(sampleRate, block, cents));
    const int latency = static_cast<int>(worst) + block + static_cast<int>(std::lround(kWorkerLeadSeconds * sampleRate));
    cache.emplace(key, latency);
    return latency;
}

} // namespace

// The thread that feeds the voices. The audio thread copies each block's
// input into a ring and queues a record of which voices it is for; the
// worker feeds them in order. Records and input are wait-free queues.
// The audio thread never wakes the worker: waking a thread is a system call
// that, on a busy machine, now and then takes longer than a whole block.
// The worker looks for blocks on its own instead, every few milliseconds
// while it is given some or a shift is set, and sleeps until called when
// neither (the main thread calls it when it sets a shift).
struct PitchShifter::Worker {
    struct Record {
        Voice* active;
        Voice* leaving;
        long long timeline; // the shifter's timeline frame of the block's first frame
        long long input;    // its place in the input ring
        int frames;
    };
    // Input the worker has not taken yet: some 370 ms at 44.1 kHz, far
    // more than its lead, and small enough that the audio thread writes
    // every part of it often (memory left alone for long may be slow to
    // touch again). Records for blocks of 16 frames or more.
    static constexpr int kInputFrames = 1 << 14;
    static constexpr int kRecords = kInputFrames / 16;
    // How often the worker looks: while blocks came lately, and while a
    // shift is set on a channel at rest (its first blocks then wait up to
    // that long; the worker's lead covers it).
    static constexpr long kBusyPollNs = 5'000'000;
    static constexpr long kRestingPollNs = 20'000'000;
    static constexpr auto kBusyFor = std::chrono::seconds(1);

    Worker(int maxFrames, const std::atomic<float>& cents) : records(kRecords), maxFrames(maxFrames), cents(cents) {
        for (auto& c : input) c.assign(kInputFrames, 0.0f);
        for (auto& c : scratch) c.assign(static_cast<size_t>(maxFrames), 0.0f);
        silence.assign(static_cast<size_t>(maxFrames), 0.0f);
        std::atomic<int> id{0};
        thread = std::thread([this, &id] {
            id.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_release);
            run();
        });
        while (id.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        if (auto* hook = workerStarted.load()) hook(id.load());
    }
    ~Worker() {
        quit.store(true);
        wake.fetch_add(1);
        futexWakeAll(wake);
        thread.join();
    }

    // Audio thread: hands over one block (up to maxFrames) for the voices;
    // false when the worker is so far behind that there is no room.
    bool handOver(Voice* active, Voice* leaving, long long timeline, const float* const* in, int frames) noexcept {
        if (written + frames - taken.load(std::memory_order_acquire) > kInputFrames || records.full()) return false;
        const int at = static_cast<int>(written & (kInputFrames - 1));
        const int first = std::min(frames, kInputFrames - at);
        for (int c = 0; c < kMaxChannels; ++c) {
            std::memcpy(input[c].data() + at, in[c], sizeof(float) * static_cast<size_t>(first));
            std::memcpy(input[c].data(), in[c] + first, sizeof(float) * static_cast<size_t>(frames - first));
        }
        records.push(Record{active, leaving, timeline, written, frames});
        written += frames;
        handedOver.store(handedOver.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return true;
    }

    // Wakes the worker now (not on the audio thread of a live render).
    void signal() noexcept {
        wake.fetch_add(1, std::memory_order_seq_cst);
        futexWakeAll(wake);
    }

    // Main thread: a shift was set; wakes a worker that sleeps until called.
    void rouse() noexcept {
        if (sleeping.load(std::memory_order_seq_cst)) signal();
    }

    // Audio thread of an offline render: returns once every block handed
    // over has been fed.
    void drain() noexcept {
        const std::uint64_t target = handedOver.load(std::memory_order_relaxed);
        if (done.load(std::memory_order_acquire) >= target) return;
        signal();
        waiting.store(true, std::memory_order_seq_cst);
        for (;;) {
            const std::uint32_t seen = progress.load(std::memory_order_seq_cst);
            if (done.load(std::memory_order_seq_cst) >= target) break;
            futexWait(progress, seen);
        }
        waiting.store(false, std::memory_order_relaxed);
    }

    // Main thread, while the audio thread hands nothing over.
    void waitIdle() {
        signal(); // blocks it has not looked for yet
        while (done.load(std::memory_order_acquire) < handedOver.load(std::memory_order_acquire)) std::this_thread::yield();
    }

    void run() {
        auto lastBlock = std::chrono::steady_clock::now();
        for (;;) {
            const std::uint32_t seen = wake.load(std::memory_order_seq_cst);
            bool fed = false;
            Record r{};
            while (records.pop(r)) {
                fed = true;
                const int at = static_cast<int>(r.input & (kInputFrames - 1));
                const int first = std::min(r.frames, kInputFrames - at);
                for (int c = 0; c < kMaxChannels; ++c) {
                    std::memcpy(scratch[c].data(), input[c].data() + at, sizeof(float) * static_cast<size_t>(first));
                    std::memcpy(scratch[c].data() + first, input[c].data(), sizeof(float) * static_cast<size_t>(r.frames - first));
                }
                taken.store(r.input + r.frames, std::memory_order_release);
                const float* in[kMaxChannels] = {scratch[0].data(), scratch[1].data()};
                for (Voice* v : {r.active, r.leaving})
                    if (v) feed(*v, r.timeline, in, r.frames);
                done.fetch_add(1, std::memory_order_seq_cst);
                progress.fetch_add(1, std::memory_order_seq_cst);
                if (waiting.load(std::memory_order_seq_cst)) futexWakeAll(progress);
            }
            if (quit.load()) return;
            const auto now = std::chrono::steady_clock::now();
            if (fed) lastBlock = now;
            const bool busy = now - lastBlock < kBusyFor;
            if (busy || cents.load(std::memory_order_seq_cst) != 0.0f) {
                const timespec poll{0, busy ? kBusyPollNs : kRestingPollNs};
                futexWait(wake, seen, &poll);
                continue;
            }
            sleeping.store(true, std::memory_order_seq_cst);
            if (wake.load(std::memory_order_seq_cst) == seen && cents.load(std::memory_order_seq_cst) == 0.0f && !quit.load())
                futexWait(wake, seen);
            sleeping.store(false, std::memory_order_seq_cst);
        }
    }

    // Feeds a voice a block at timeline frame `timeline`. Blocks the audio
    // thread could not hand over (no room) come as silence first, so every
    // later frame stays where it belongs.
    void feed(Voice& v, long long timeline, const float* const* in, int frames) {
        if (v.fedUntil < 0) v.fedUntil = v.origin;
        if (v.fedUntil < timeline) {
            const float* zeros[kMaxChannels] = {silence.data(), silence.data()};
            for (long long gap = timeline - v.fedUntil; gap > 0;) {
                const int n = static_cast<int>(std::min<long long>(gap, maxFrames));
                v.feed(zeros, n);
                gap -= n;
            }
        }
        v.feed(in, frames);
        v.fedUntil = timeline + frames;
    }

    audio::SpscQueue<Record> records;
    std::vector<float> input[kMaxChannels];
    std::vector<float> scratch[kMaxChannels]; // worker
    std::vector<float> silence;                 // worker
    const int maxFrames;
    const std::atomic<float>& cents; // the shifter's amount
    long long written = 0; // audio thread: input frames put in the ring
    alignas(audio::kCacheLine) std::atomic<long long> taken{0}; // input frames the worker took out
    alignas(audio::kCacheLine) std::atomic<std::uint64_t> handedOver{0};
    alignas(audio::kCacheLine) std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint32_t> wake{0};
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> sleeping{false};
    std::atomic<bool> waiting{false};
    std::atomic<bool> quit{false};
    std::thread thread;
};

void PitchShifter::setWorkerThreads(bool enabled) { workerThreads.store(enabled); }
void PitchShifter::onWorkerStarted(void (*hook)(int threadId)) { workerStarted.store(hook); }

PitchShifter::PitchShifter() = default;
PitchShifter::~PitchShifter() {
    // The worker stops first: nothing feeds a voice once they go.
    worker_.reset();
    voices_.reset();
}

void PitchShifter::setPitch(float cents) {
    if (std::isnan(cents)) cents = 0.0f;
    cents = std::clamp(cents, -kMaxCents, kMaxCents);
    // The delay is known before anyone can ask for it.
    if (cents != 0.0f && maxFrames_ > 0 && latency_.load(std::memory_order_relaxed) == 0)
        latency_.store(latencyFor(sampleRate_, maxFrames_), std::memory_order_relaxed);
    store(cents_, cents);
    update();
    if (worker_ && cents != 0.0f) worker_->rouse();
}

int PitchShifter::shiftLatencyFrames() const {
    if (maxFrames_ == 0) return 0;
    const int known = latency_.load(std::memory_order_relaxed);
    return known > 0 ? known : latencyFor(sampleRate_, maxFrames_);
}

void PitchShifter::maintain() { update(); }

void PitchShifter::prepare(double sampleRate, int maxFrames) {
    // The audio thread does not run this unit now: start over, once the
    // worker is done with what it was given.
    waitForWorker();
    voices_.reset();
    retired_.clear();
    worker_.reset();
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100.0;
    maxFrames_ = std::max(16, maxFrames);
    voices_ = std::make_unique<audio::RcuCell<Voice>>();
    voices_->setKeeper([this](std::shared_ptr<Voice> v) { retire(std::move(v)); });
    publishedCents_ = 0.0f;
    active_ = leaving_ = nullptr;
    on_ = false;
    for (auto* b : {&shiftedL_, &shiftedR_, &oldL_, &oldR_}) b->assign(static_cast<size_t>(maxFrames_), 0.0f);
    wet_.setLength(static_cast<int>(kFadeSeconds * sampleRate_));
    swap_.setLength(static_cast<int>(kFadeSeconds * sampleRate_));
    wet_.snap(0.0f);
    latency_.store(engaged() ? latencyFor(sampleRate_, maxFrames_) : 0, std::memory_order_relaxed);
    update();
}

void PitchShifter::waitForWorker() {
    if (worker_) worker_->waitIdle();
}

void PitchShifter::retire(std::shared_ptr<Voice> voice) {
    if (!worker_) return; // nothing else holds it: freed here
    // Blocks handed over before the audio thread let go of it may still be
    // on their way to it.
    retired_.push_back({std::move(voice), worker_->handedOver.load(std::memory_order_acquire)});
}

void PitchShifter::update() {
    if (!voices_) return;
    voices_->collect();
    if (worker_) {
        const std::uint64_t done = worker_->done.load(std::memory_order_acquire);
        std::erase_if(retired_, [done](const Retired& r) { return r.handedOver <= done; });
    }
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
    if (!worker_ && workerThreads.load()) worker_ = std::make_unique<Worker>(maxFrames_, cents_);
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

bool PitchShifter::steady() const noexcept {
    if (engaged() != on_) return false;
    if (!on_) return true;
    return leaving_ == nullptr && !(voices_ && voices_->hasPending()) && !wet_.ramping();
}

void PitchShifter::process(float* const* channels, int numChannels, int frames) noexcept {
    processBlock(channels, numChannels, frames, audio::ProcessContext{});
}

void PitchShifter::processBlock(float* const* channels, int numChannels, int frames,
                                const audio::ProcessContext& context) noexcept {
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

    // Set before the first voice was published, so there when a voice is.
    Worker* worker = worker_.get();
    const int nch = std::min(numChannels, kMaxChannels);
    int missing = 0;
    for (int done = 0; done < frames; done += maxFrames_) {
        const int n = std::min(maxFrames_, frames - done);
        const float* in[kMaxChannels] = {channels[0] + done, channels[nch > 1 ? 1 : 0] + done};
        if (worker) {
            if (!worker->handOver(active_, leaving_, timeline_, in, n)) missing += n;
            if (!context.realTime) worker->drain();
        } else {
            active_->feed(in, n);
            if (leaving_) leaving_->feed(in, n);
        }
        // The shifted frames heard now: `latency` frames ago at the input.
        const long long at = timeline_ - latency;
        float* shifted[kMaxChannels] = {shiftedL_.data(), shiftedR_.data()};
        missing += active_->read(at - active_->origin, shifted[0], shifted[1], n);
        if (leaving_) missing += leaving_->read(at - leaving_->origin, oldL_.data(), oldR_.data(), n);
        for (int i = 0; i < n; ++i) {
            float s[kMaxChannels] = {shifted[0][i], shifted[1][i]};
            if (leaving_) {
                if (timeline_ >= swapAt_) swap_.setTarget(1.0f);
                const float x = swap_.next();
                const float old[kMaxChannels] = {oldL_[static_cast<size_t>(i)], oldR_[static_cast<size_t>(i)]};
                for (int c = 0; c < kMaxChannels; ++c) s[c] = old[c] + x * (s[c] - old[c]);
            }
            const float w = wet_.next();
            for (int c = 0; c < nch; ++c) {
                float& x = channels[c][done + i];
                x = (1.0f - w) * x + w * s[c];
            }
            ++timeline_;
        }
    }
    if (missing > 0 && context.late) context.late->fetch_add(1, std::memory_order_relaxed);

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
