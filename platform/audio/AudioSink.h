#pragma once
// Where the graph's output goes. Three kinds behind one interface: an output
// device (PortAudio), a silent sink paced by a real-time clock for machines
// without a usable device, and an offline sink that renders on request (tests
// and benchmarks).
#include "platform/audio/AudioGraph.h"
#include "platform/core/Result.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vellor::audio {

class AudioSink {
public:
    virtual ~AudioSink() = default;

    // Begins rendering `graph` (main thread). The graph must outlive the run.
    virtual Status start(AudioGraph& graph) = 0;
    // Stops rendering; when it returns no render is in progress.
    virtual void stop() = 0;
    // The output's end, just before the sink is destroyed (once, from any
    // thread but the audio thread, while nothing else uses the sink): stops
    // rendering and lets go of the device, so that the destruction is
    // prompt. It may block as long as the device does (a sound server that
    // stopped answering): the owner bounds its wait, and a sink whose close
    // has not returned by then is left, with the graph it renders, to the
    // process's end. By default, stop().
    virtual void close() { stop(); }
    virtual bool isRunning() const = 0;

    virtual int channelCount() const = 0;
    // Whether the sink renders on its own real-time schedule.
    virtual bool isRealTime() const = 0;
    virtual QString name() const = 0;

    // Frames of unbroken digital silence at the end of what the sink has played.
    virtual std::int64_t trailingSilentFrames() const { return 0; }

    // The output's buffer in seconds: what was asked of the device, and
    // what the device reports it plays behind the render (0 without one).
    struct Buffer {
        double asked = 0;
        double given = 0;
    };
    virtual Buffer buffer() const { return {}; }

    // Main thread, every little while: a moment for the sink to look after
    // its device. `playing`: whether the transport runs, so that what the
    // output plays belongs to a song and must not be broken.
    virtual void maintain(bool playing) { (void)playing; }
    // Main thread: whether a live set runs, so that the sink keeps what its
    // device went through during the set until the set ends. `driedInSet`:
    // the largest buffer that ran dry on the device earlier in the same set,
    // on a sink of it opened before this one; the sink goes on from there.
    virtual void setLiveSet(bool on, std::optional<double> driedInSet) {
        (void)on;
        (void)driedInSet;
    }
    // The largest buffer that ran dry on the device during the set running,
    // what setLiveSet gave included; none outside a set, or for a sink that
    // keeps no buffer rule.
    virtual std::optional<double> driedInSet() const { return std::nullopt; }

protected:
    // How far ahead of the render position a start "now" is placed.
    static void setLeadFor(AudioGraph& graph, bool realTime, int blockFrames) {
        graph.setStartLead(realTime ? std::max(1024, 4 * blockFrames) : 0);
    }
};

// Block size asked of real-time outputs.
inline constexpr int kDeviceBlockFrames = 256;

} // namespace vellor::audio
