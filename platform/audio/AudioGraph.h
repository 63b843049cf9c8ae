#pragma once
// The audio node graph and its frame clock.
//
// Nodes are built and connected on the main thread. Every change of the
// topology (inputs, output node, output routes) compiles a render plan, a
// flat list of nodes in dependency order, which is published lock-free; the
// audio thread adopts it at its next block. Plans hold the nodes they render,
// so a node taken out of the graph lives until the audio thread has let go of
// the last plan that used it and is then destroyed on the main thread.
//
// Rendering a block: every node of the plan gets beginBlock() first, then each
// node in order receives the sum of its inputs in a bus and processes it in
// place. The bus is the node's own, or, when its first input feeds nothing
// else, the one that input left its signal in: a chain of single nodes passes
// one bus along. The output node's signal goes to device outputs 1-2; a
// routed node's goes to its own output pair instead of to the nodes it feeds.
//
// The frame clock counts the frames rendered since the graph was made. A time
// on it (a "frame") is how starts are scheduled: a start at frame F sounds on
// exactly that frame of the output.
#include "platform/audio/AudioBuffer.h"
#include "platform/audio/LockFree.h"

#include <QObject>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vellor::audio {

// Largest block the graph renders at once; longer renders are split.
inline constexpr int kMaxBlockFrames = 1024;
// Every bus inside the graph is stereo.
inline constexpr int kBusChannels = 2;

// A time on the frame clock: the output frame at which something sounds.
struct AudioTime {
    std::int64_t frame = 0;
    bool operator==(const AudioTime&) const = default;
};

// Counters readable from any thread.
struct AudioStats {
    std::atomic<std::uint64_t> deviceUnderruns{0}; // blocks the output device reported as late
    std::atomic<std::uint64_t> lateReads{0};       // blocks in which a streamed file had no data ready
    std::atomic<std::uint64_t> lateProcessing{0};  // blocks in which work done ahead (a pitch shift) was not ready
    std::atomic<std::uint64_t> blocksRendered{0};
};

// How long real-time renders take, against their budget (the time the
// block's frames last at the graph's rate). Written by the render thread
// without locks, read from any thread.
class BlockTimes {
public:
    struct Summary {
        std::uint64_t blocks = 0;
        double meanPct = 0;  // mean render time in percent of the budget
        double p999Pct = 0;  // 99.9th percentile (to the histogram's step)
        double maxPct = 0;   // the slowest block
        std::uint64_t overruns = 0; // blocks that took longer than their budget
    };
    // Audio thread: one render of `frames` frames took `nanoseconds`.
    void record(std::int64_t nanoseconds, int frames, double sampleRate) noexcept;
    Summary summary() const;
    // Starts counting afresh (not while a render records).
    void reset();

    // Histogram steps of half a percent, up to ten times the budget.
    static constexpr int kStepsPerPct = 2;
    static constexpr int kBuckets = 1000 * kStepsPerPct + 1;

private:
    std::atomic<std::uint64_t> blocks_{0};
    std::atomic<std::uint64_t> overruns_{0};
    std::atomic<double> sumPct_{0};
    std::atomic<double> maxPct_{0};
    std::atomic<std::uint32_t> histogram_[kBuckets] = {};
};

struct BlockInfo {
    std::int64_t startFrame = 0; // frame-clock time of the block's first frame
    int frames = 0;
    double sampleRate = 0;
    bool realTime = true; // false: offline render, streamed sources wait for their data
    AudioStats* stats = nullptr;
};

class AudioGraph;
class DiskStreamer;

class Node {
public:
    explicit Node(AudioGraph& graph);
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    AudioGraph& graph() const { return graph_; }

    // Main thread. addInput refuses a node that is already an input or whose
    // signal depends on this node (a cycle).
    bool addInput(const std::shared_ptr<Node>& input);
    bool removeInput(const Node* input);
    bool hasInput(const Node* input) const;
    const std::vector<std::shared_ptr<Node>>& inputs() const { return inputs_; }
    // Whether `other` feeds this node, directly or further up.
    bool dependsOn(const Node* other) const;

    // Audio thread.
    virtual void beginBlock(const BlockInfo&) noexcept {}
    // `bus` holds the sum of the node's inputs (silence for a node without
    // inputs); it need not be bus().
    virtual void process(const BlockInfo& block, AudioBuffer& bus) noexcept = 0;
    // A node without inputs whose process() writes every frame of the block
    // itself, silence included: the graph then leaves its bus as it is.
    virtual bool writesWholeBlock() const noexcept { return false; }
    AudioBuffer& bus() noexcept { return bus_; }

    // Audio thread, before a block: the output opens after a stop's silence;
    // a node drops what it still holds of the sound that was stopped (an
    // effect's tail). By default, nothing.
    virtual void clearTails() noexcept {}

    // Main thread housekeeping, called regularly for every node of the graph
    // (frees what the audio thread handed back).
    virtual void maintain() {}

private:
    AudioGraph& graph_;
    std::vector<std::shared_ptr<Node>> inputs_;
    AudioBuffer bus_{kBusChannels, kMaxBlockFrames};
};

class AudioGraph {
public:
    explicit AudioGraph(double sampleRate = 44100.0);
    ~AudioGraph();
    AudioGraph(const AudioGraph&) = delete;
    AudioGraph& operator=(const AudioGraph&) = delete;

    double sampleRate() const { return sampleRate_; }

    // ---- topology (main thread) ----
    void setOutputNode(std::shared_ptr<Node> node);
    const std::shared_ptr<Node>& outputNode() const { return output_; }

    // A routed node plays on output pair `pair` (outputs 2*pair+1 and
    // 2*pair+2) instead of feeding the nodes it is an input of.
    struct Route {
        std::shared_ptr<Node> node;
        int pair = 0;
    };
    void setRoutes(std::vector<Route> routes);
    const std::vector<Route>& routes() const { return routes_; }

    // Defers plan compilation until the outermost batch ends, so a set of
    // changes reaches the audio thread at once.
    class Batch {
    public:
        explicit Batch(AudioGraph& g) : g_(g) { ++g_.batchDepth_; }
        ~Batch() {
            if (--g_.batchDepth_ == 0 && g_.dirty_) g_.commit();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        AudioGraph& g_;
    };

    // Nodes call this when their inputs change.
    void topologyChanged();

    // Number of nodes the audio thread renders in the latest plan.
    int plannedNodeCount() const;

    // ---- frame clock ----
    // Frames rendered so far: the frame at which the next block starts.
    std::int64_t renderedFrames() const { return clock_.load(std::memory_order_acquire); }

    // The frame for a start "now": one common frame for every call made during
    // one turn of the main thread's event loop, a little ahead of the render so
    // that a start does not skip audio. Main thread only.
    std::int64_t startFrameNow();
    // Ends the current turn: the next startFrameNow() takes a fresh frame.
    void endTurn() { turnValid_ = false; }

    // How far ahead of the render startFrameNow() looks (set by the sink).
    void setStartLead(int frames) { lead_ = frames; }

    // Frame `seconds` after the render position (seconds >= 0 and finite).
    std::optional<std::int64_t> frameAfter(double seconds) const;
    // The frame the output plays `seconds` from now (seconds >= 0 and
    // finite), on the last real-time render's time stamp and the output's
    // latency, but never nearer the render than a start now plus
    // `extraLead` frames; none before a real-time render. Main thread.
    std::optional<std::int64_t> frameHeardAfter(double seconds, std::int64_t extraLead = 0) const;

    // When the output plays `frame`, in nanoseconds of the monotonic clock
    // (CLOCK_MONOTONIC), from the time stamp of the last real-time render
    // and the output's latency; none before a real-time render (offline
    // renders play nothing). Main thread.
    std::optional<std::int64_t> playTimeNanoseconds(std::int64_t frame) const;
    // Seconds from `frame` being rendered to its being heard (the device's
    // output latency; 0 for outputs that play what they render at once).
    void setOutputLatency(double seconds);
    // The monotonic clock's time now, in nanoseconds.
    static std::int64_t monotonicNow() noexcept;

    double framesToSeconds(std::int64_t frames) const { return static_cast<double>(frames) / sampleRate_; }
    std::int64_t secondsToFrames(double seconds) const;

    AudioStats& stats() { return stats_; }
    const AudioStats& stats() const { return stats_; }
    // Render times of real-time renders since the graph was made (or reset).
    BlockTimes& blockTimes() { return blockTimes_; }
    const BlockTimes& blockTimes() const { return blockTimes_; }

    // ---- the output's fade (main thread asks, the render ramps) ----
    // Every stop of the output is a fade over fadeFrames() (5 ms), applied to
    // everything the graph renders (every output pair): the sound falls to
    // silence without a step, and stays silent until the output opens again.
    int fadeFrames() const { return fadeFrames_; }
    // Fades the output from the first block the render takes after this
    // call: silent fadeFrames() after that block's first frame. A fade
    // already under way that ends sooner keeps its end. Returns the request's
    // number, for outputSilentFrom(). A request made after this one does not
    // take its place: the render fades all the same.
    std::uint32_t fadeOutNow();
    // From frame `from` on, the output sounds until it fades so that
    // `silentAt` is its first silent frame (kNoFrame: it stays open). A fade
    // asked before goes on until `from`. After fadeOutNow() (a stop), what
    // opens starts from silence: that fade ends before `from` (sooner than
    // fadeFrames() when `from` leaves no time for all of it), every node's
    // tails are cleared on `from` itself, and the output sounds whole from
    // there (nothing of what was stopped comes back). Otherwise, caught in a
    // fade (a trim end's), it rises from there over fadeFrames().
    std::uint32_t openOutput(std::int64_t from, std::int64_t silentAt = kNoFrame);
    // The first frame at which the output is silent by request `request`
    // once the render has taken it (and no later request came); none before.
    std::optional<std::int64_t> outputSilentFrom(std::uint32_t request) const;
    // The first frame a start can sound on once the last fadeOutNow() has
    // left the output silent: the frame after that fade's last, known once
    // the render has taken it, else a bound past the render's next block
    // (where it takes it). renderedFrames() when no fade was asked.
    std::int64_t firstFrameAfterFade() const;
    static constexpr std::int64_t kNoFrame = INT64_MAX;

    // ---- rendering (audio thread, or the caller of an offline render) ----
    // Renders `frames` frames into `channels` output buffers: the output node
    // on the first two, routed nodes on their pairs, silence elsewhere. A mono
    // output gets the average of left and right. A real-time render is time
    // stamped as it begins; a sink that renders blocks ahead of their turn
    // gives each block's turn instead (`dueNanoseconds`, monotonic clock).
    void render(float* const* out, int channels, int frames, bool realTime,
                std::int64_t dueNanoseconds = 0) noexcept;

    // ---- housekeeping (main thread) ----
    // Frees retired plans and lets every node release what the audio thread
    // handed back. Called after each change and periodically by the owner.
    void collectGarbage();

    // The disk reader shared by the graph's streamed file players.
    const std::shared_ptr<DiskStreamer>& streamer();

private:
    struct Plan;
    void commit();

    double sampleRate_;
    std::shared_ptr<DiskStreamer> streamer_;
    std::shared_ptr<Node> output_;
    std::vector<Route> routes_;
    RcuCell<Plan> plan_;
    int batchDepth_ = 0;
    bool dirty_ = false;

    // The fade: requests from the main thread, the render's own state.
    struct FadeRequest {
        std::uint32_t number = 0;
        // The last fadeOutNow() asked, this one or one before (0: none): a
        // request that takes its place in the box still carries it.
        std::uint32_t fadeOut = 0;
        bool now = false;            // fadeOutNow(); else openOutput()
        std::int64_t from = 0;
        std::int64_t silentAt = kNoFrame;
    };
    // Takes the latest request before a block that starts on `start`.
    void takeFadeRequest(std::int64_t start) noexcept;
    // The gain of frames [start, start + n) into `gains`; false when every one is 1.
    bool fadeGains(std::int64_t start, int n, float* gains) noexcept;
    int fadeFrames_ = 220;
    std::uint32_t fadeRequests_ = 0;      // main thread
    std::uint32_t lastFadeOut_ = 0;       // main thread: the number of the last fadeOutNow()
    TripleBuffer<FadeRequest> fadeBox_;
    std::uint32_t fadeTaken_ = 0;         // render
    std::uint32_t fadeOutTaken_ = 0;      // render: the last fadeOutNow() acted on
    bool stopping_ = false;               // render: faded out, and nothing has opened since
    float fadeGain_ = 1.0f;               // render: the gain of the last frame rendered
    std::int64_t silentAt_ = kNoFrame;    // render: the fade in force
    std::int64_t openFrom_ = kNoFrame;    // render: an open still to come
    std::int64_t openSilentAt_ = kNoFrame;
    // Published by the render: the request taken and where it leaves the output silent.
    std::atomic<std::uint32_t> fadeDone_{0}; // the request taken (0 while its frame is written)
    std::atomic<std::int64_t> fadeSilentFrom_{kNoFrame};

    std::atomic<std::int64_t> clock_{0};
    // The first frame of the last real-time render and when it began.
    struct FrameStamp {
        std::int64_t frame = 0;
        std::int64_t nanoseconds = 0;
        bool valid = false;
    };
    mutable TripleBuffer<FrameStamp> stamps_; // written by the render, read by the main thread
    std::atomic<std::int64_t> outputLatencyNs_{0};
    AudioStats stats_;
    BlockTimes blockTimes_;

    int lead_ = 0;
    bool turnValid_ = false;
    std::int64_t turnFrame_ = 0;
    QObject turnContext_;
};

} // namespace vellor::audio
