#pragma once
// Pitch shift without change of speed: Rubber Band's real-time engine
// stretches the time by the pitch ratio and libsamplerate brings it back to
// length. At 0 cents the unit is out of the path: no processing and no delay.
// While a shift is set, the output lags the input by latencyFrames(), a
// fixed figure for the whole range, so a player can feed the shifter ahead by
// that much. Engaging and releasing the shift cross-fade with the dry signal.
//
// Each shift amount has its own engine (a "voice"), built on the main thread
// and handed to the audio thread lock-free; neither engine allocates once
// built, so the audio thread never does either. A new amount starts a new
// voice beside the old one; once the new voice's output has caught up, the
// two cross-fade and the old one goes back to the main thread to be freed.
// During a knob drag a new voice is built only once the audio thread has
// taken over the last one; the amount set meanwhile follows from the next
// setPitch() or maintain().
//
// The shifting itself runs on a worker thread of the unit's own: the audio
// thread hands each block over through a wait-free queue and takes the
// shifted audio, which the worker made ahead of when it is heard (the
// shifter's delay leaves it that long), from the voice's output ring; it only
// copies and cross-fades. A worker too slow to keep up costs the missing
// frames (silence, counted), never a late block. Offline renders wait for it.
#include "platform/audio/AudioProcessor.h"
#include "platform/audio/LockFree.h"
#include "platform/audio/dsp/DspUtil.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vellor::dsp {

class PitchShifter final : public audio::AudioProcessor {
public:
    static constexpr float kMaxCents = 2400.0f;

    PitchShifter();
    ~PitchShifter() override;
    PitchShifter(const PitchShifter&) = delete;
    PitchShifter& operator=(const PitchShifter&) = delete;

    // Whether shifters made from now on shift on a worker thread (the
    // default) or on the audio thread itself. The output is the same.
    static void setWorkerThreads(bool enabled);
    // Called on the main thread with the kernel id of every worker started
    // (to raise its priority).
    static void onWorkerStarted(void (*hook)(int threadId));

    // -2400..2400, clamped. Main thread: may build the voice for the amount.
    void setPitch(float cents);
    float pitch() const noexcept { return load(cents_); }
    // True while a shift is set (the unit is, or is about to be, in the path).
    bool engaged() const noexcept { return load(cents_) != 0.0f; }
    // The delay of the shifted path (0 until prepare() ran). Main thread.
    int shiftLatencyFrames() const;

    void prepare(double sampleRate, int maxFrames) override;
    // An exact render: waits for the worker.
    void process(float* const* channels, int numChannels, int frames) noexcept override;
    void processBlock(float* const* channels, int numChannels, int frames, const audio::ProcessContext& context) noexcept override;
    // Drops the running voice; the next maintain() or setPitch() builds a new one.
    void reset() noexcept override;
    // The shifted path's delay while a shift is set, else 0.
    int latencyFrames() const noexcept override {
        return engaged() ? latency_.load(std::memory_order_relaxed) : 0;
    }
    // Audio thread: whether the shifted path is heard (set, or fading out),
    // and its delay (once known; 0 before).
    bool running() const noexcept { return on_; }
    // Audio thread: whether it does nothing but pass on what it is given
    // until the input changes: no shift coming or going, no new amount to
    // take over, no cross-fade under way.
    bool steady() const noexcept;
    int runningLatencyFrames() const noexcept { return latency_.load(std::memory_order_relaxed); }
    // Main thread: frees voices the audio thread is done with and builds the
    // voice for an amount that had to wait.
    void maintain() override;

    struct Voice;
    struct Worker;

private:
    void update();
    void retire(std::shared_ptr<Voice> voice);
    void waitForWorker();
    bool begin(Voice* voice, float cents) noexcept;
    void stop() noexcept;

    std::atomic<float> cents_{0.0f};
    std::atomic<int> latency_{0};
    double sampleRate_ = 44100.0;
    int maxFrames_ = 0; // 0 until prepare()

    // Main thread. Voices the audio thread let go of wait here until the
    // worker is past every block that still fed them.
    struct Retired {
        std::shared_ptr<Voice> voice;
        std::uint64_t handedOver = 0; // blocks handed to the worker by then
    };
    std::vector<Retired> retired_;
    std::unique_ptr<Worker> worker_; // made with the first voice; the audio thread reads the pointer
    std::unique_ptr<audio::RcuCell<Voice>> voices_;
    float publishedCents_ = 0.0f; // the amount of the voice published last, 0 for none in use

    // Audio thread.
    Voice* active_ = nullptr; // the voice heard (and fed)
    Voice* leaving_ = nullptr; // the voice it replaces, fed until the cross-fade ends
    bool on_ = false;
    long long timeline_ = 0; // frames output since the shift was engaged
    long long swapAt_ = 0;   // timeline frame where the cross-fade to `active_` starts
    Ramp wet_;
    Ramp swap_;
    std::vector<float> shiftedL_, shiftedR_, oldL_, oldR_; // one block of what the voices give

};

} // namespace vellor::dsp
