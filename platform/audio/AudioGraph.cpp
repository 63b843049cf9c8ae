#include "platform/audio/AudioGraph.h"

#include "platform/audio/DiskStreamer.h"
#include "platform/audio/ThreadPriority.h"
#include "platform/audio/dsp/PitchShifter.h"
#include "platform/audio/dsp/DspUtil.h"
#include "platform/core/Numeric.h"

#include <QCoreApplication>
#include <QThread>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace vellor::audio {

// ---------------------------------------------------------------- Node

Node::Node(AudioGraph& graph) : graph_(graph) {}
Node::~Node() = default;

bool Node::addInput(const std::shared_ptr<Node>& input) {
    if (!input || input.get() == this || hasInput(input.get()) || input->dependsOn(this)) return false;
    inputs_.push_back(input);
    graph_.topologyChanged();
    return true;
}

bool Node::removeInput(const Node* input) {
    auto it = std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& p) { return p.get() == input; });
    if (it == inputs_.end()) return false;
    inputs_.erase(it);
    graph_.topologyChanged();
    return true;
}

bool Node::hasInput(const Node* input) const {
    return std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& p) { return p.get() == input; });
}

bool Node::dependsOn(const Node* other) const {
    for (const auto& in : inputs_)
        if (in.get() == other || in->dependsOn(other)) return true;
    return false;
}

// ---------------------------------------------------------------- plan

struct AudioGraph::Plan {
    struct Step {
        Node* node;
        AudioBuffer* bus;       // where the node works: its own bus, or the one its first input left its signal in
        std::size_t firstInput; // the buses of its inputs, in `inputs`
        std::size_t inputCount;
        bool inPlace;           // `bus` already holds the first input's signal
        bool clear;             // no inputs: `bus` is cleared first
    };
    std::vector<Step> steps;
    std::vector<AudioBuffer*> inputs; // the input buses of all steps, step after step
    std::vector<std::shared_ptr<Node>> nodes;
    AudioBuffer* main = nullptr;
    std::vector<std::pair<AudioBuffer*, int>> routes;
};

AudioGraph::AudioGraph(double sampleRate) : sampleRate_(isPositiveFinite(sampleRate) ? sampleRate : 44100.0) {
    fadeFrames_ = std::max(1, static_cast<int>(std::lround(0.005 * sampleRate_)));
    dsp::wideSimd(); // settled here, so the render never asks first
    dsp::PitchShifter::onWorkerStarted([](int tid) { raiseThread(tid, ThreadRole::RenderHelper, "Pitch shift"); });
}

AudioGraph::~AudioGraph() = default;

void AudioGraph::setOutputNode(std::shared_ptr<Node> node) {
    output_ = std::move(node);
    topologyChanged();
}

void AudioGraph::setRoutes(std::vector<Route> routes) {
    routes_ = std::move(routes);
    topologyChanged();
}

void AudioGraph::topologyChanged() {
    if (batchDepth_ > 0) {
        dirty_ = true;
        return;
    }
    commit();
}

void AudioGraph::commit() {
    dirty_ = false;
    auto plan = std::make_shared<Plan>();
    std::unordered_set<const Node*> routed;
    for (const auto& r : routes_)
        if (r.node && r.pair >= 0) routed.insert(r.node.get());
    std::unordered_set<const Node*> visited;
    std::vector<std::vector<const Node*>> stepInputs;

    std::function<void(const std::shared_ptr<Node>&)> visit = [&](const std::shared_ptr<Node>& node) {
        if (!visited.insert(node.get()).second) return;
        std::vector<const Node*> ins;
        for (const auto& in : node->inputs())
            if (!routed.count(in.get())) {
                visit(in);
                ins.push_back(in.get());
            }
        plan->steps.push_back({node.get(), &node->bus(), 0, ins.size(), false, ins.empty() && !node->writesWholeBlock()});
        plan->nodes.push_back(node);
        stepInputs.push_back(std::move(ins));
    };

    if (output_ && !routed.count(output_.get())) visit(output_);
    for (const auto& r : routes_)
        if (r.node && r.pair >= 0) visit(r.node);

    // Where each node's signal ends up. A node works in the bus of its first
    // input when nothing else reads that input (no other node, no output),
    // so chains of single nodes (player, effects, fader) pass one bus along
    // instead of copying it at every step.
    std::unordered_map<const Node*, int> readers;
    for (const auto& ins : stepInputs)
        for (const Node* in : ins) ++readers[in];
    if (output_) ++readers[output_.get()];
    for (const Node* n : routed) ++readers[n];
    std::unordered_map<const Node*, AudioBuffer*> signal;
    for (std::size_t k = 0; k < plan->steps.size(); ++k) {
        Plan::Step& step = plan->steps[k];
        const auto& ins = stepInputs[k];
        step.firstInput = plan->inputs.size();
        for (const Node* in : ins) plan->inputs.push_back(signal.at(in));
        if (!ins.empty() && readers[ins.front()] == 1) {
            step.bus = signal.at(ins.front());
            step.inPlace = true;
        }
        signal[step.node] = step.bus;
    }
    if (output_ && !routed.count(output_.get())) plan->main = signal.at(output_.get());
    for (const auto& r : routes_)
        if (r.node && r.pair >= 0) plan->routes.emplace_back(signal.at(r.node.get()), r.pair);
    plan_.publish(std::move(plan));
}

int AudioGraph::plannedNodeCount() const {
    const auto& p = plan_.latest();
    return p ? static_cast<int>(p->steps.size()) : 0;
}

// ---------------------------------------------------------------- clock

std::int64_t AudioGraph::secondsToFrames(double seconds) const {
    return saturatingRound<std::int64_t>(seconds * sampleRate_);
}

std::int64_t AudioGraph::startFrameNow() {
    if (turnValid_) return turnFrame_;
    turnFrame_ = renderedFrames() + lead_;
    if (QCoreApplication::instance() && QThread::currentThread() == turnContext_.thread()) {
        turnValid_ = true;
        QMetaObject::invokeMethod(&turnContext_, [this] { turnValid_ = false; }, Qt::QueuedConnection);
    }
    return turnFrame_;
}

std::optional<std::int64_t> AudioGraph::frameAfter(double seconds) const {
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) return std::nullopt;
    return renderedFrames() + secondsToFrames(seconds);
}

std::optional<std::int64_t> AudioGraph::frameHeardAfter(double seconds, std::int64_t extraLead) const {
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) return std::nullopt;
    const FrameStamp stamp = stamps_.read();
    if (!stamp.valid) return std::nullopt;
    const double heardNs = static_cast<double>(monotonicNow() - stamp.nanoseconds - outputLatencyNs_.load(std::memory_order_relaxed)) +
                           seconds * 1e9;
    const std::int64_t frame = stamp.frame + saturatingRound<std::int64_t>(heardNs * 1e-9 * sampleRate_);
    return std::max(frame, renderedFrames() + lead_ + std::max<std::int64_t>(0, extraLead));
}

// ---------------------------------------------------------------- fade

std::uint32_t AudioGraph::fadeOutNow() {
    FadeRequest r;
    r.number = ++fadeRequests_;
    r.fadeOut = r.number;
    r.now = true;
    lastFadeOut_ = r.number;
    fadeBox_.write(r);
    return r.number;
}

std::uint32_t AudioGraph::openOutput(std::int64_t from, std::int64_t silentAt) {
    FadeRequest r;
    r.number = ++fadeRequests_;
    r.fadeOut = lastFadeOut_;
    r.from = from;
    r.silentAt = silentAt;
    fadeBox_.write(r);
    return r.number;
}

std::optional<std::int64_t> AudioGraph::outputSilentFrom(std::uint32_t request) const {
    // The render clears the number, writes the frame, then writes the number:
    // a frame read between two equal numbers is that request's.
    const std::uint32_t before = fadeDone_.load();
    const std::int64_t silent = fadeSilentFrom_.load();
    const std::uint32_t after = fadeDone_.load();
    if (before != after || before != request || request == 0 || silent == kNoFrame) return std::nullopt;
    return silent;
}

std::int64_t AudioGraph::firstFrameAfterFade() const {
    const std::int64_t now = renderedFrames();
    if (lastFadeOut_ == 0) return now;
    // The frame before a start from silence is silent already.
    if (const auto silent = outputSilentFrom(lastFadeOut_)) return *silent + 1;
    // Not taken yet: the render takes it when its next block begins, at the
    // latest after the block it may be rendering now (a real-time render
    // runs beside this thread; an offline one does not).
    const bool renderRuns = stamps_.read().valid;
    return now + (renderRuns ? kMaxBlockFrames : 0) + fadeFrames_ + 1;
}

void AudioGraph::takeFadeRequest(std::int64_t start) noexcept {
    const FadeRequest& r = fadeBox_.read();
    if (r.number == fadeTaken_) return;
    fadeTaken_ = r.number;
    if (r.fadeOut != fadeOutTaken_) {
        // A stop: this request, or one that a later request took the place of.
        fadeOutTaken_ = r.fadeOut;
        silentAt_ = std::min(silentAt_, start + fadeFrames_);
        openFrom_ = kNoFrame;
        openSilentAt_ = kNoFrame;
        stopping_ = true;
    }
    if (!r.now) {
        openFrom_ = r.from;
        openSilentAt_ = r.silentAt;
        // What opens after a stop starts from silence: the fade has ended
        // by the frame before it.
        if (stopping_) silentAt_ = std::min(silentAt_, std::max(start, r.from - 1));
    }
    fadeDone_.store(0);
    fadeSilentFrom_.store(r.now ? silentAt_ : r.silentAt);
    fadeDone_.store(r.number);
}

bool AudioGraph::fadeGains(std::int64_t start, int n, float* gains) noexcept {
    const std::int64_t end = start + n;
    // Open and nothing due in this block: the output passes untouched.
    if (fadeGain_ == 1.0f && openFrom_ >= end && silentAt_ - fadeFrames_ > end) return false;
    const float step = 1.0f / static_cast<float>(fadeFrames_);
    float g = fadeGain_;
    for (int i = 0; i < n; ++i) {
        const std::int64_t f = start + i;
        if (f >= openFrom_) {
            // From silence (every tail cleared before this block) the output
            // sounds from this very frame: a start is heard whole.
            if (g == 0.0f) g = 1.0f;
            stopping_ = false;
            // A fade that would have to begin before this frame begins here,
            // from the gain the output has: never a step.
            const auto falling = static_cast<std::int64_t>(std::ceil(g * static_cast<float>(fadeFrames_)));
            silentAt_ = openSilentAt_ == kNoFrame ? kNoFrame : std::max(openSilentAt_, f + falling);
            openFrom_ = kNoFrame;
            openSilentAt_ = kNoFrame;
        }
        const std::int64_t left = silentAt_ - f; // frames until silent
        if (left <= 0)
            g = 0.0f;
        else if (left <= fadeFrames_)
            g *= static_cast<float>(left) / static_cast<float>(left + 1); // straight down to 0 on silentAt_
        else
            g = std::min(1.0f, g + step);
        gains[i] = g;
    }
    fadeGain_ = g;
    return true;
}

// ---------------------------------------------------------------- render

namespace {
std::int64_t monotonicNanoseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts); // read through the vDSO: no system call, no lock
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

std::int64_t AudioGraph::monotonicNow() noexcept { return monotonicNanoseconds(); }

std::optional<std::int64_t> AudioGraph::playTimeNanoseconds(std::int64_t frame) const {
    const FrameStamp stamp = stamps_.read();
    if (!stamp.valid) return std::nullopt;
    const double offset = static_cast<double>(frame - stamp.frame) / sampleRate_ * 1e9;
    if (!std::isfinite(offset) || std::fabs(offset) > 1e15) return std::nullopt;
    return stamp.nanoseconds + static_cast<std::int64_t>(std::llround(offset)) +
           outputLatencyNs_.load(std::memory_order_relaxed);
}

void AudioGraph::setOutputLatency(double seconds) {
    const double ns = std::isfinite(seconds) && seconds > 0 && seconds < 10 ? seconds * 1e9 : 0.0;
    outputLatencyNs_.store(static_cast<std::int64_t>(ns), std::memory_order_relaxed);
}

void BlockTimes::record(std::int64_t nanoseconds, int frames, double sampleRate) noexcept {
    if (frames <= 0 || !(sampleRate > 0)) return;
    const double budget = static_cast<double>(frames) / sampleRate * 1e9;
    const double pct = static_cast<double>(nanoseconds) / budget * 100.0;
    blocks_.fetch_add(1, std::memory_order_relaxed);
    if (pct > 100.0) overruns_.fetch_add(1, std::memory_order_relaxed);
    // One writer: plain read-modify-write is enough.
    sumPct_.store(sumPct_.load(std::memory_order_relaxed) + pct, std::memory_order_relaxed);
    if (pct > maxPct_.load(std::memory_order_relaxed)) maxPct_.store(pct, std::memory_order_relaxed);
    const int k = std::clamp(static_cast<int>(pct * kStepsPerPct), 0, kBuckets - 1);
    histogram_[k].fetch_add(1, std::memory_order_relaxed);
}

BlockTimes::Summary BlockTimes::summary() const {
    Summary s;
    s.blocks = blocks_.load(std::memory_order_relaxed);
    s.overruns = overruns_.load(std::memory_order_relaxed);
    s.maxPct = maxPct_.load(std::memory_order_relaxed);
    if (s.blocks == 0) return s;
    s.meanPct = sumPct_.load(std::memory_order_relaxed) / static_cast<double>(s.blocks);
    // The bucket holding the block that 99.9 % of blocks are not slower than;
    // its upper edge, so the figure never flatters.
    std::uint64_t total = 0;
    for (const auto& b : histogram_) total += b.load(std::memory_order_relaxed);
    const auto rank = static_cast<std::uint64_t>(std::ceil(0.999 * static_cast<double>(total)));
    std::uint64_t seen = 0;
    for (int k = 0; k < kBuckets; ++k) {
        seen += histogram_[k].load(std::memory_order_relaxed);
        if (seen >= rank) {
            s.p999Pct = std::min(static_cast<double>(k + 1) / kStepsPerPct, s.maxPct);
            break;
        }
    }
    return s;
}

void BlockTimes::reset() {
    blocks_.store(0);
    overruns_.store(0);
    sumPct_.store(0);
    maxPct_.store(0);
    for (auto& b : histogram_) b.store(0);
}

void AudioGraph::render(float* const* out, int channels, int frames, bool realTime,
                         std::int64_t dueNanoseconds) noexcept {
    const std::int64_t began = realTime ? monotonicNanoseconds() : 0;
    if (realTime)
        stamps_.write({clock_.load(std::memory_order_relaxed), dueNanoseconds > 0 ? dueNanoseconds : began, true});
    // Decaying tails flush to zero instead of crawling through slow
    // denormal maths, in every node (the effect units' own guards then find
    // the register set and leave it alone).
    dsp::DenormalGuard denormals;
    Plan* plan = plan_.acquire();
    int done = 0;
    while (done < frames) {
        int n = std::min(frames - done, kMaxBlockFrames);
        const std::int64_t start = clock_.load(std::memory_order_relaxed);
        takeFadeRequest(start);
        // An output silent by the time it opens opens on a block of its own,
        // so that the tails are cleared on the open's very frame.
        if (openFrom_ > start && openFrom_ < start + n && silentAt_ < openFrom_) n = static_cast<int>(openFrom_ - start);
        for (int c = 0; c < channels; ++c) std::memset(out[c] + done, 0, sizeof(float) * static_cast<std::size_t>(n));

        // The output opens after a stop's silence: nothing of what was
        // stopped (an effect's tail) comes back with what starts.
        if (fadeGain_ == 0.0f && openFrom_ <= start && plan)
            for (const auto& s : plan->steps) s.node->clearTails();
        if (plan) {
            const BlockInfo info{start, n, sampleRate_, realTime, &stats_};
            for (const auto& s : plan->steps) s.node->beginBlock(info);
            for (const auto& s : plan->steps) {
                AudioBuffer& bus = *s.bus;
                if (s.inputCount == 0) {
                    if (s.clear) bus.clear(n);
                } else {
                    if (!s.inPlace) bus.copyFrom(*plan->inputs[s.firstInput], n);
                    for (std::size_t i = 1; i < s.inputCount; ++i) bus.addFrom(*plan->inputs[s.firstInput + i], n);
                }
                s.node->process(info, bus);
            }
            auto addPair = [&](const AudioBuffer& bus, int pair) {
                const int l = 2 * pair;
                if (channels == 1 && pair == 0) {
                    float* d = out[0] + done;
                    const float* a = bus.channel(0);
                    const float* b = bus.channel(1);
                    for (int i = 0; i < n; ++i) d[i] += 0.5f * (a[i] + b[i]);
                    return;
                }
                if (l + 1 >= channels) return;
                for (int c = 0; c < 2; ++c) {
                    float* d = out[l + c] + done;
                    const float* s = bus.channel(c);
                    for (int i = 0; i < n; ++i) d[i] += s[i];
                }
            };
            if (plan->main) addPair(*plan->main, 0);
            for (const auto& [bus, pair] : plan->routes) addPair(*bus, pair);
        }
        // The fade acts on the whole output: every sound, every pair.
        float gains[kMaxBlockFrames];
        if (fadeGains(start, n, gains))
            for (int c = 0; c < channels; ++c) {
                float* d = out[c] + done;
                for (int i = 0; i < n; ++i) d[i] *= gains[i];
            }
        clock_.store(start + n, std::memory_order_release);
        stats_.blocksRendered.fetch_add(1, std::memory_order_relaxed);
        done += n;
    }
    if (realTime) blockTimes_.record(monotonicNanoseconds() - began, frames, sampleRate_);
}

// ---------------------------------------------------------------- housekeeping

void AudioGraph::collectGarbage() {
    plan_.collect();
    if (const auto& p = plan_.latest())
        for (const auto& node : p->nodes) node->maintain();
}

const std::shared_ptr<DiskStreamer>& AudioGraph::streamer() {
    if (!streamer_) streamer_ = std::make_shared<DiskStreamer>();
    return streamer_;
}

} // namespace vellor::audio
