#include "platform/audio/PortAudio.h"

#include "platform/audio/OutputLatency.h"
#include "platform/audio/SilentSink.h"
#include "platform/audio/ThreadPriority.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>

#include <portaudio.h>
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace vellor::audio {

namespace {

class PortAudioSink;

// Process-wide PortAudio state: one initialisation shared by every user.
struct System {
    std::recursive_mutex mutex;
    int users = 0;
    PaError initError = paNotInitialized;
    std::vector<PortAudioSink*> sinks;
};

System& sys() {
    static System s;
    return s;
}

void acquire() {
    std::lock_guard<std::recursive_mutex> lock(sys().mutex);
    if (sys().users++ == 0) {
        // Never spawn a JACK server just to look for devices.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
        sys().initError = Pa_Initialize();
    }
}

void release() {
    std::lock_guard<std::recursive_mutex> lock(sys().mutex);
    if (--sys().users == 0 && sys().initError == paNoError) {
        Pa_Terminate();
        sys().initError = paNotInitialized;
    }
}

QString uidOf(PaDeviceIndex index) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
    if (!d) return {};
    const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(api && api->name ? api->name : ""),
                                        QString::fromUtf8(d->name ? d->name : ""));
}

PaDeviceIndex findDevice(const QString& uid) {
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (d && d->maxOutputChannels > 0 && uidOf(i) == uid) return i;
    }
    return paNoDevice;
}

DeviceError paError(PaError e) { return DeviceError{static_cast<int>(e), QString::fromUtf8(Pa_GetErrorText(e))}; }

class PortAudioSink final : public AudioSink {
public:
    PortAudioSink(QString uid, int channels, double graphRate)
        : uid_(std::move(uid)), channels_(channels), graphRate_(graphRate) {
        acquire();
        std::lock_guard<std::recursive_mutex> lock(sys().mutex);
        sys().sinks.push_back(this);
    }

    ~PortAudioSink() override {
        stop();
        closeStream();
        {
            std::lock_guard<std::recursive_mutex> lock(sys().mutex);
            auto& v = sys().sinks;
            v.erase(std::remove(v.begin(), v.end(), this), v.end());
        }
        release();
    }

    PaError openStream() {
        const PaDeviceIndex index = findDevice(uid_);
        if (index == paNoDevice) return paInvalidDevice;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        name_ = QString::fromUtf8(info->name ? info->name : "");
        channels_ = std::clamp(channels_, 1, info->maxOutputChannels);
        // The device's history goes on across reopens; a new sink starts
        // where the device grew to before.
        if (!latency_)
            latency_.emplace(outputPathOf(name_), info->defaultLowOutputLatency, rememberedOutputLatency(uid_),
                             rememberedRetryHold(uid_));
        PaStreamParameters p{};
        p.device = index;
        p.channelCount = channels_;
        p.sampleFormat = paFloat32 | paNonInterleaved;
        p.suggestedLatency = latency_->latency();
        audibleUnderruns_.store(0, std::memory_order_relaxed);
        deviceRate_ = graphRate_;
        if (Pa_IsFormatSupported(nullptr, &p, graphRate_) != paFormatIsSupported) deviceRate_ = info->defaultSampleRate;
        if (deviceRate_ != graphRate_) {
            int err = 0;
            src_ = src_callback_new(&PortAudioSink::pull, SRC_SINC_FASTEST, channels_, &err, this);
            if (!src_) return paInsufficientMemory;
            interleavedIn_.assign(static_cast<std::size_t>(kDeviceBlockFrames * channels_), 0.0f);
            interleavedOut_.assign(static_cast<std::size_t>(kMaxBlockFrames * channels_), 0.0f);
        }
        scratch_.resize(channels_, kDeviceBlockFrames);
        // Clipping stays on: where PortAudio converts to a device's whole
        // numbers, a sample beyond full scale is clamped, never wrapped.
        const PaError e = Pa_OpenStream(&stream_, nullptr, &p, deviceRate_, kDeviceBlockFrames, paNoFlag, &PortAudioSink::callback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            if (src_) src_ = src_delete(src_);
            return e;
        }
        const PaStreamInfo* opened = Pa_GetStreamInfo(stream_);
        log("PortAudio", QStringLiteral("Output %1: %2 ms of buffer asked, %3 ms given")
                             .arg(name_)
                             .arg(qRound(p.suggestedLatency * 1000.0))
                             .arg(opened ? qRound(opened->outputLatency * 1000.0) : 0));
        return e;
    }

    Status start(AudioGraph& graph) override {
        graph_.store(&graph, std::memory_order_release);
        setLeadFor(graph, true, kDeviceBlockFrames);
        running_ = true;
        if (!stream_) return startFallback(graph);
        if (Pa_IsStreamActive(stream_) == 1) return {};
        callbackTid_.store(0, std::memory_order_relaxed);
        const PaError e = Pa_StartStream(stream_);
        if (e != paNoError) {
            running_ = false;
            return fail(QString::fromUtf8(Pa_GetErrorText(e)));
        }
        raiseStreamThreads();
        // What is rendered is heard this much later.
        if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_)) graph.setOutputLatency(info->outputLatency);
        return {};
    }

    Buffer buffer() const override {
        if (!stream_ || !latency_) return {};
        const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
        return {latency_->latency(), info ? info->outputLatency : 0.0};
    }

    // A sound server's output that ran dry where it could be heard gets a
    // larger buffer, and one that played cleanly a while a smaller one, at
    // a moment when reopening the stream breaks nothing: the transport
    // stands and the output has been silent a while (OutputLatencyPolicy).
    void maintain(bool playing) override {
        const auto now = std::chrono::steady_clock::now();
        const double sinceLast = std::chrono::duration<double>(now - lastMaintained_).count();
        lastMaintained_ = now;
        const bool wasPlaying = playing_.exchange(playing, std::memory_order_relaxed);
        if (!stream_ || !latency_ || !running_ || !(deviceRate_ > 0)) return;
        latency_->noteUnderruns(audibleUnderruns_.load(std::memory_order_relaxed));
        // A long pause between two looks (a suspended machine) is not play.
        if (playing && wasPlaying) latency_->notePlayed(std::min(sinceLast, 1.0));
        const double silent = static_cast<double>(silentRun_.load(std::memory_order_relaxed)) / deviceRate_;
        const auto change = latency_->due(playing, silent);
        if (change == OutputLatencyPolicy::Change::none) return;
        const double from = latency_->latency();
        const std::uint64_t dry = latency_->underruns();
        const double clean = latency_->cleanPlay();
        const auto heldBefore = latency_->retryHold();
        const double to = change == OutputLatencyPolicy::Change::grow ? latency_->grow() : latency_->stepDown();
        rememberOutputLatency(uid_, to);
        const auto held = latency_->retryHold();
        if (held) rememberRetryHold(uid_, *held);
        if (change == OutputLatencyPolicy::Change::stepDown) {
            log("PortAudio", QStringLiteral("Output %1 played %2 s without running dry with %3 ms of buffer: reopening it with %4 ms")
                                 .arg(name_)
                                 .arg(qRound(clean))
                                 .arg(qRound(from * 1000.0))
                                 .arg(qRound(to * 1000.0)));
        } else {
            QString line = QStringLiteral("⚠️ Output %1 ran dry %2 times with %3 ms of buffer: reopening it with %4 ms")
                               .arg(name_)
                               .arg(dry)
                               .arg(qRound(from * 1000.0))
                               .arg(qRound(to * 1000.0));
            if (held && (!heldBefore || held->size != heldBefore->size || held->seconds != heldBefore->seconds))
                line += QStringLiteral("; %1 ms is tried again after %2 s of clean play")
                            .arg(qRound(held->size * 1000.0))
                            .arg(qRound(held->seconds));
            if (const auto dried = latency_->driedInSet())
                line += QStringLiteral("; it stays above %1 ms until the set ends").arg(qRound(*dried * 1000.0));
            log("PortAudio", line);
        }
        // Nothing is left to play out: the stream is dropped at once.
        std::lock_guard<std::recursive_mutex> lock(sys().mutex);
        resumeRunning_ = running_;
        running_ = false;
        if (fallback_) fallback_->stop();
        if (Pa_IsStreamStopped(stream_) == 0) Pa_AbortStream(stream_);
        closeStream();
        resume();
    }

    void setLiveSet(bool on, std::optional<double> driedInSet) override {
        if (latency_) latency_->setLiveSet(on, driedInSet);
    }
    std::optional<double> driedInSet() const override { return latency_ ? latency_->driedInSet() : std::nullopt; }

    void stop() override {
        running_ = false;
        if (fallback_) fallback_->stop();
        if (stream_ && Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
    }

    // Stopping may drain the device's buffer, and a device whose server
    // stopped answering never lets go: this may not return (the owner then
    // leaves the sink to the process's end, and PortAudio is never ended).
    void close() override {
        // From now on the output plays silence (a fade out has been heard
        // already): a block of a device that comes back later renders
        // nothing of the graph.
        graph_.store(nullptr, std::memory_order_release);
        stop();
        closeStream();
    }

    bool isRunning() const override { return running_; }
    int channelCount() const override { return channels_; }
    bool isRealTime() const override { return true; }
    QString name() const override { return name_; }
    std::int64_t trailingSilentFrames() const override { return silentRun_.load(std::memory_order_relaxed); }

    // For a rescan: closes the stream, remembering whether it ran.
    void suspend() {
        resumeRunning_ = running_;
        stop();
        closeStream();
    }

    // After a rescan: the same device again, or silent pacing when it is gone.
    void resume() {
        const PaError e = openStream();
        AudioGraph* g = graph_.load(std::memory_order_acquire);
        if (e != paNoError) log("PortAudio", QStringLiteral("⚠️ Output device lost (%1): playing silently").arg(uid_));
        if (!resumeRunning_ || !g) return;
        if (const auto started = start(*g); !started) {
            // The device came back but will not run: keep time silently rather than stop.
            log("PortAudio", QStringLiteral("⚠️ Output device %1 did not restart (%2): playing silently")
                                 .arg(uid_, started.error()));
            closeStream();
            if (const auto silent = start(*g); !silent)
                log("PortAudio", QStringLiteral("❌ Silent playback did not start: ") + silent.error());
        }
    }

    bool hasStream() const { return stream_ != nullptr; }

private:
    void closeStream() {
        if (stream_) Pa_CloseStream(stream_);
        stream_ = nullptr;
        if (src_) src_ = src_delete(src_);
    }

    // The callback's thread renders the graph: it gets the render thread's
    // real-time scheduling, as the silent sink's does, once it has told its
    // id. A sound server's client thread in this process (PulseAudio's
    // "threaded-ml", through the ALSA plugin) carries every block on to the
    // server; it gets real-time scheduling just below. At normal priority,
    // a machine with every core busy held them back longer than the
    // stream's buffer, and the server ran dry.
    void raiseStreamThreads() {
        for (int waited = 0; waited < 500 && callbackTid_.load(std::memory_order_acquire) == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (const pid_t tid = callbackTid_.load(std::memory_order_acquire)) raiseThread(tid, ThreadRole::Render, "Device output callback");
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "threaded-ml")
                raiseThread(static_cast<pid_t>(id.toInt()), ThreadRole::RenderHelper, "Sound server client");
        }
    }

    Status startFallback(AudioGraph& graph) {
        if (!fallback_) fallback_ = std::make_unique<SilentSink>(channels_);
        return fallback_->start(graph);
    }

    static long pull(void* self, float** data) {
        auto* s = static_cast<PortAudioSink*>(self);
        AudioGraph* g = s->graph_.load(std::memory_order_acquire);
        s->scratch_.clear(kDeviceBlockFrames);
        if (g) g->render(s->scratch_.channelPointers(), s->channels_, kDeviceBlockFrames, true);
        for (int i = 0; i < kDeviceBlockFrames; ++i)
            for (int c = 0; c < s->channels_; ++c)
                s->interleavedIn_[static_cast<std::size_t>(i * s->channels_ + c)] = s->scratch_.channel(c)[i];
        *data = s->interleavedIn_.data();
        return kDeviceBlockFrames;
    }

    static int callback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* self) {
        auto* s = static_cast<PortAudioSink*>(self);
        if (s->callbackTid_.load(std::memory_order_relaxed) == 0)
            s->callbackTid_.store(currentThreadId(), std::memory_order_release);
        auto** out = static_cast<float**>(output);
        const int frames = static_cast<int>(frameCount);
        AudioGraph* g = s->graph_.load(std::memory_order_acquire);
        if (flags & paOutputUnderflow) {
            if (g) g->stats().deviceUnderruns.fetch_add(1, std::memory_order_relaxed);
            // Running dry on silence loses nothing; while the transport runs
            // or a sound still rings out, it is a gap that was heard.
            const double silent = static_cast<double>(s->silentRun_.load(std::memory_order_relaxed)) / s->deviceRate_;
            if (OutputLatencyPolicy::heard(s->playing_.load(std::memory_order_relaxed), silent))
                s->audibleUnderruns_.fetch_add(1, std::memory_order_relaxed);
        }
        if (!g) {
            for (int c = 0; c < s->channels_; ++c) std::memset(out[c], 0, sizeof(float) * frameCount);
            return paContinue;
        }
        if (!s->src_) {
            g->render(out, s->channels_, frames, true);
        } else {
            const double ratio = s->deviceRate_ / s->graphRate_;
            for (int done = 0; done < frames;) {
                const int n = std::min(frames - done, kMaxBlockFrames);
                const long got = src_callback_read(s->src_, ratio, n, s->interleavedOut_.data());
                for (int c = 0; c < s->channels_; ++c)
                    for (int i = 0; i < n; ++i)
                        out[c][done + i] = i < got ? s->interleavedOut_[static_cast<std::size_t>(i * s->channels_ + c)] : 0.0f;
                done += n;
            }
        }
        bool silent = true;
        for (int c = 0; c < s->channels_ && silent; ++c)
            for (int i = 0; i < frames; ++i)
                if (out[c][i] != 0.0f) {
                    silent = false;
                    break;
                }
        if (silent) s->silentRun_.fetch_add(frames, std::memory_order_relaxed);
        else s->silentRun_.store(0, std::memory_order_relaxed);
        return paContinue;
    }

    QString uid_;
    QString name_;
    int channels_;
    double graphRate_;
    double deviceRate_ = 0;
    PaStream* stream_ = nullptr;
    SRC_STATE* src_ = nullptr;
    std::atomic<AudioGraph*> graph_{nullptr};
    bool running_ = false;
    bool resumeRunning_ = false;
    AudioBuffer scratch_;
    std::vector<float> interleavedIn_;
    std::vector<float> interleavedOut_;
    std::atomic<std::int64_t> silentRun_{0};
    // Underruns the open stream reported where they could be heard (the
    // callback counts, the main thread reads).
    std::atomic<std::uint64_t> audibleUnderruns_{0};
    // Whether the transport ran at the main thread's last look.
    std::atomic<bool> playing_{false};
    std::chrono::steady_clock::time_point lastMaintained_ = std::chrono::steady_clock::now();
    std::optional<OutputLatencyPolicy> latency_;
    std::atomic<pid_t> callbackTid_{0};
    std::unique_ptr<SilentSink> fallback_;
};

} // namespace

PortAudioDevices::PortAudioDevices() { acquire(); }
PortAudioDevices::~PortAudioDevices() { release(); }

Result<std::vector<OutputDeviceInfo>, DeviceError> PortAudioDevices::outputDevices(bool rescan) {
    std::lock_guard<std::recursive_mutex> lock(sys().mutex);
    if (rescan) {
        // Re-initialising closes every stream: only while nothing is audible.
        bool quiet = true;
        for (auto* s : sys().sinks)
            if (s->hasStream() && s->isRunning() && s->trailingSilentFrames() < 22050) quiet = false;
        if (quiet) {
            for (auto* s : sys().sinks) s->suspend();
            if (sys().initError == paNoError) Pa_Terminate();
            sys().initError = Pa_Initialize();
            for (auto* s : sys().sinks) s->resume();
        }
    }
    if (sys().initError != paNoError) return fail(paError(sys().initError));
    const PaDeviceIndex count = Pa_GetDeviceCount();
    if (count < 0) return fail(paError(count));
    std::vector<OutputDeviceInfo> list;
    for (PaDeviceIndex i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d || d->maxOutputChannels < 1) continue;
        const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
        list.push_back(OutputDeviceInfo{uidOf(i), QString::fromUtf8(d->name ? d->name : ""),
                                        QString::fromUtf8(api && api->name ? api->name : ""), d->maxOutputChannels});
    }
    return list;
}

std::optional<QString> PortAudioDevices::defaultOutputUid() {
    std::lock_guard<std::recursive_mutex> lock(sys().mutex);
    if (sys().initError != paNoError) return std::nullopt;
    const PaDeviceIndex i = Pa_GetDefaultOutputDevice();
    if (i == paNoDevice) return std::nullopt;
    return uidOf(i);
}

Result<std::unique_ptr<AudioSink>, DeviceError> PortAudioDevices::openSink(const QString& uid, int channels, double sampleRate) {
    std::lock_guard<std::recursive_mutex> lock(sys().mutex);
    if (sys().initError != paNoError) return fail(paError(sys().initError));
    auto sink = std::make_unique<PortAudioSink>(uid, std::max(1, channels), sampleRate);
    const PaError e = sink->openStream();
    if (e != paNoError) return fail(paError(e));
    return std::unique_ptr<AudioSink>(std::move(sink));
}

} // namespace vellor::audio
