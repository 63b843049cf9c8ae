#pragma once
// Renders the graph on request, on the caller's thread (the main thread in
// tests and benchmarks). Streamed files wait for their data here, so an
// offline render is exact.
#include "platform/audio/AudioSink.h"

namespace vellor::audio {

class OfflineSink final : public AudioSink {
public:
    explicit OfflineSink(int channels = 2, QString name = QStringLiteral("Offline"), int blockFrames = kDeviceBlockFrames);

    Status start(AudioGraph& graph) override;
    void stop() override { running_ = false; }
    bool isRunning() const override { return running_; }
    // How often start() was called: an output restart shows as another start.
    int starts() const { return starts_; }
    int channelCount() const override { return channels_; }
    bool isRealTime() const override { return false; }
    QString name() const override { return name_; }

    // Renders the next `frames` frames in blocks of the sink's block size and
    // returns them. While the sink is stopped the result is silence and the
    // frame clock does not move. Ends the main thread's current turn.
    const AudioBuffer& render(int frames);
    // Renders `seconds` of audio.
    const AudioBuffer& renderSeconds(double seconds);
    const AudioBuffer& lastRender() const { return out_; }

    // A live set as told, with what ran dry in it. An offline render never
    // runs dry: whoever drives it says where a device's buffer would have
    // (ranDryInSet, kept only while a set runs).
    void setLiveSet(bool on, std::optional<double> driedInSet) override;
    std::optional<double> driedInSet() const override { return driedInSet_; }
    bool liveSet() const { return liveSet_; }
    void ranDryInSet(double bufferSeconds);

private:
    int channels_;
    QString name_;
    int blockFrames_;
    bool running_ = false;
    int starts_ = 0;
    bool liveSet_ = false;
    std::optional<double> driedInSet_;
    AudioGraph* graph_ = nullptr;
    AudioBuffer out_;
    std::vector<float*> pointers_;
};

} // namespace vellor::audio
