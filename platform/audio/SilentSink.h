#pragma once
// A sink without a device: a thread renders the graph in device-sized blocks,
// paced by the steady clock, and throws the audio away. The frame clock thus
// runs in real time and the app behaves as with a sound card. The thread
// asks for real-time scheduling where the system allows it.
#include "platform/audio/AudioSink.h"

#include <sys/types.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vellor::audio {

class SilentSink final : public AudioSink {
public:
    explicit SilentSink(int channels = 2, int blockFrames = kDeviceBlockFrames);
    ~SilentSink() override;

    Status start(AudioGraph& graph) override;
    void stop() override;
    bool isRunning() const override { return thread_.joinable(); }
    int channelCount() const override { return channels_; }
    bool isRealTime() const override { return true; }
    QString name() const override { return QStringLiteral("Silent output"); }

    // Processor time the render thread has used since it started, in seconds.
    double renderCpuSeconds() const;
    // The scheduling the render thread got, in words (empty before start()).
    const QString& priority() const { return priority_; }

private:
    void run(AudioGraph* graph);
    int channels_;
    int blockFrames_;
    std::atomic<bool> quit_{false};
    std::atomic<pid_t> tid_{0};
    QString priority_;
    std::thread thread_;
    AudioBuffer scratch_;
};

} // namespace vellor::audio
