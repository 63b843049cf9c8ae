/*
 * Sounds a count-in and a running click at exact frames of the audio graph and tells the main
 * thread which beats were sounded. The generator keeps its state on the main thread, and publish()
 * hands it to TickNode as one snapshot. TickNode reads that once per block, finds the frames where
 * beats fall, mixes the ticks and queues a Report for each beat. A timer runs poll() while a
 * count-in or click is active; it turns reports into callbacks and completes the count-in.
 * Generation numbers tie the two sides together, so leftovers of a cancelled run are recognised on
 * both.
 */
#include "engine/Sync/ClickTrackGenerator.h"

#include "platform/audio/LockFree.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace vellor {

namespace {

constexpr const char* kTag = "ClickTrack";
// Ticks that can sound at once; startTick reuses the oldest when all are taken.
constexpr int kVoices = 8;
constexpr std::size_t kReportCapacity = 512;

// One tick of unit level at `hz`: a tone with its octave at 0.3, decaying
// to about 5 % over kClickDuration, scaled to peak at kTickPeak. Sines and
// the envelope in double precision, combined in single precision.
std::vector<float> tickWave(double hz, double rate) {
    const auto frames = std::max<std::int64_t>(1, saturatingCast<std::int64_t>(ClickTrackGenerator::kClickDuration * rate));
    std::vector<float> w(static_cast<std::size_t>(frames));
    float peak = 0.0f;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto tone = static_cast<float>(std::sin(2.0 * M_PI * hz * t) + 0.3 * std::sin(2.0 * M_PI * 2.0 * hz * t));
        const auto envelope = static_cast<float>(std::exp(-120.0 * t));
        w[static_cast<std::size_t>(i)] = tone * envelope;
        peak = std::max(peak, std::fabs(tone * envelope));
    }
    // A wave of one frame holds only sin(0) = 0, so its peak is 0 and scaling by it would give
    // NaN.
    if (peak > 0.0f)
        for (float& s : w) s *= ClickTrackGenerator::kTickPeak / peak;
    return w;
}

// floor(x) as a beat index; huge values saturate.
std::int64_t beatIndex(double x) { return saturatingCast<std::int64_t>(std::floor(x)); }

} // namespace

// What the audio thread sounded, for the main thread.
struct ClickTrackGenerator::Report {
    enum class Kind : std::uint8_t { countInBeat, clickBeat };
    Kind kind = Kind::clickBeat;
    // The run this beat belongs to. poll() drops a report whose number is no longer the current
    // one, such as a beat queued just before a stop.
    std::uint32_t generation = 0;
    std::int64_t frame = 0;
    std::int64_t index = 0; // count-in beat from 1, or click beat index from 0
    std::int32_t bar = 0;   // click: bar and beat in bar, from 1
    std::int32_t beat = 0;
};

// Renders the ticks. Settings arrive as one plain snapshot per change; the
// stems that make the transport's position arrive as a published list.
class ClickTrackGenerator::TickNode final : public audio::Node {
public:
    // Plain values only, so the audio thread can copy the whole set at the start of a block. The
    // main thread works out everything in frames beforehand.
    struct Params {
        double framesPerBeat = 0; // 0: no usable tempo
        double offsetFrames = 0;
        std::int32_t beatsPerBar = 4;
        float volume = 1.0f;
        bool enabled = false;
        bool countInAudible = true;

        bool clickActive = false;
        // Tells a restart from a run that goes on: a stop and a start between two blocks leave
        // clickActive true in both snapshots, and only this number differs.
        std::uint32_t clickGeneration = 0;
        std::int64_t clickFrom = 0;

        bool countInActive = false;
        std::uint32_t countInGeneration = 0;
        std::int64_t countInStart = 0;
        double countInFramesPerBeat = 0;
        std::int64_t countInTotal = 0;
        std::int32_t countInBeatsPerBar = 4;

        ClickTimeSource::Kind kind = ClickTimeSource::Kind::transport;
        std::int64_t sourceFrame = 0;
        bool anchorValid = false;
        std::int64_t anchorFrame = 0;
        double anchorPosition = 0; // frames
    };
    using Stems = std::vector<std::shared_ptr<audio::FilePlayerNode>>;

    // The three waves are computed here, once, so the audio thread only reads them.
    explicit TickNode(audio::AudioGraph& graph)
        : Node(graph), reports(kReportCapacity), downbeat_(tickWave(kDownbeatFreq, graph.sampleRate())),
          upbeat_(tickWave(kUpbeatFreq, graph.sampleRate())), countIn_(tickWave(kCountInFreq, graph.sampleRate())) {}

    // Main thread.
    void setParams(const Params& p) { params_.write(p); }
    void setStems(Stems stems) { stems_.publish(std::make_shared<Stems>(std::move(stems))); }
    const Stems& stems() const {
        static const Stems none;
        return stems_.latest() ? *stems_.latest() : none;
    }
    void maintain() override { stems_.collect(); }

    audio::SpscQueue<Report> reports;

    void beginBlock(const audio::BlockInfo&) noexcept override {
        // Settings and stems are taken once per block, so they cannot change between two of its
        // frames.
        p_ = params_.read();
        stemList_ = stems_.acquire();
        // A new run forgets which beat sounded last; clickAt sets it again at the first frame that
        // has a position.
        if (p_.clickGeneration != clickSeen_) {
            clickSeen_ = p_.clickGeneration;
            primed_ = false;
            lastFired_ = -1;
        }
        if (p_.countInGeneration != countInSeen_) {
            countInSeen_ = p_.countInGeneration;
            nextCountInBeat_ = 1;
            nextCountInFrame_ = p_.countInStart;
        }
    }

    void process(const audio::BlockInfo& block, audio::AudioBuffer& bus) noexcept override {
        const bool countIn = p_.countInActive && p_.countInFramesPerBeat > 0;
        const bool click = p_.clickActive && p_.framesPerBeat > 0 && p_.kind != ClickTimeSource::Kind::none;
        if (countIn || click) {
            // Going frame by frame lets a tick begin anywhere inside a block. At a shared frame
            // the count-in is handled before the click.
            for (int i = 0; i < block.frames; ++i) {
                const std::int64_t f = block.startFrame + i;
                if (countIn) countInAt(f);
                if (click && f >= p_.clickFrom) clickAt(f);
            }
        }
        // Runs even when neither is active, so that ticks already started ring out after a stop.
        render(block, bus);
    }

private:
    // A sounding tick. `start` is an absolute graph frame, which lets the tick run on across
    // blocks, and `wave` points at one of the node's own constant waves.
    struct Voice {
        const std::vector<float>* wave = nullptr;
        std::int64_t start = 0;
        float gain = 0;
        bool active = false;
    };

    // The transport position heard at `f`, in frames.
    std::optional<double> positionAt(std::int64_t f) const noexcept {
        switch (p_.kind) {
        case ClickTimeSource::Kind::none: return std::nullopt;
        case ClickTimeSource::Kind::frameClock:
            if (f < p_.sourceFrame) return std::nullopt;
            return static_cast<double>(f - p_.sourceFrame);
        case ClickTimeSource::Kind::transport: break;
        }
        // The first stem still inside its length gives the position, so when a short stem ends a
        // longer one takes over. While there are stems the anchor is not consulted, even if none
        // of them has a position.
        if (stemList_ && !stemList_->empty()) {
            for (const auto& s : *stemList_) {
                const auto pos = s->positionAt(f);
                if (pos && *pos < s->lengthFrames()) return static_cast<double>(*pos);
            }
            return std::nullopt;
        }
        if (!p_.anchorValid || f < p_.anchorFrame) return std::nullopt;
        return p_.anchorPosition + static_cast<double>(f - p_.anchorFrame);
    }

    void countInAt(std::int64_t f) noexcept {
        // A beat whose frame has already passed is still handled, one per frame, and keeps its
        // planned frame as the tick's start. render() then enters the wave part-way, which keeps
        // the beat in time.
        if (nextCountInBeat_ > p_.countInTotal || f < nextCountInFrame_) return;
        const std::int64_t n = nextCountInBeat_;
        const std::int64_t beatInBar = (n - 1) % p_.countInBeatsPerBar + 1;
        if (p_.enabled && p_.countInAudible) startTick(countIn_, nextCountInFrame_, beatInBar == 1 ? kAccentLevel : kBeatLevel);
        // Reported even when the tick is muted, since the main thread counts these beats to
        // complete the count-in.
        Report r;
        r.kind = Report::Kind::countInBeat;
        r.generation = p_.countInGeneration;
        r.frame = nextCountInFrame_;
        r.index = n;
        reports.push(r);
        ++nextCountInBeat_;
        // Reckoned from the start each time, so rounding does not add up. At 48000 Hz and 130 BPM
        // a beat lasts 22153.85 frames: beat 14 falls at 288000, while adding a rounded 22154 each
        // time would reach 288002.
        nextCountInFrame_ = saturatingRound<std::int64_t>(static_cast<double>(p_.countInStart) +
                                                          static_cast<double>(n) * p_.countInFramesPerBeat);
    }

    void clickAt(std::int64_t f) noexcept {
        const auto pos = positionAt(f);
        if (!pos) return;
        const double sincebeat0 = *pos - p_.offsetFrames;
        if (!primed_) {
            // A start part-way into a beat counts that beat as sounded.
            primed_ = true;
            // Looking one frame back lets a start exactly on a beat sound it. With 24000 frames
            // per beat, position 24000 looks at 23999, beat 0, so beat 1 fires; position 30000
            // looks at 29999, beat 1, and stays quiet until 48000.
            const double previous = sincebeat0 - 1.0;
            lastFired_ = previous >= 0 ? beatIndex(previous / p_.framesPerBeat) : -1;
        }
        // Before the first beat, which a positive offset moves later, nothing sounds.
        if (sincebeat0 < 0) return;
        const std::int64_t b = beatIndex(sincebeat0 / p_.framesPerBeat);
        // Compares for a change, not for a larger index, so a transport that jumps back sounds its
        // beats again.
        if (b == lastFired_) return;
        lastFired_ = b;
        const std::int64_t perBar = std::max<std::int32_t>(1, p_.beatsPerBar);
        // Beat index 5 with 4 beats in a bar gives beat 2 here and bar 2 below.
        const auto beatInBar = static_cast<std::int32_t>(b % perBar + 1);
        const bool accent = beatInBar == 1;
        if (p_.enabled) startTick(accent ? downbeat_ : upbeat_, f, accent ? kAccentLevel : kBeatLevel);
        Report r;
        r.kind = Report::Kind::clickBeat;
        r.generation = p_.clickGeneration;
        r.frame = f;
        r.index = b;
        r.bar = saturatingCast<std::int32_t>(static_cast<double>(b / perBar + 1));
        r.beat = beatInBar;
        reports.push(r);
    }

    void startTick(const std::vector<float>& wave, std::int64_t frame, float level) noexcept {
        const float g = level * p_.volume;
        auto it = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.active; });
        // With no free voice, the tick that began earliest is cut off, as it has decayed the
        // furthest.
        if (it == voices_.end())
            it = std::min_element(voices_.begin(), voices_.end(), [](const Voice& a, const Voice& b) { return a.start < b.start; });
        *it = Voice{&wave, frame, g * g, true};
    }

    void render(const audio::BlockInfo& block, audio::AudioBuffer& bus) noexcept {
        float* l = bus.channel(0);
        float* r = bus.channel(1);
        for (auto& v : voices_) {
            if (!v.active) continue;
            const auto len = static_cast<std::int64_t>(v.wave->size());
            const float* w = v.wave->data();
            // A tick starting at frame 1010 in a block from 1000 is mixed from i = 10; in later
            // blocks the difference is negative and i starts at 0. Taking the minimum with the
            // block length first keeps a far-off start within an int.
            for (int i = std::max<int>(0, static_cast<int>(std::min<std::int64_t>(v.start - block.startFrame, block.frames)));
                 i < block.frames; ++i) {
                const std::int64_t src = block.startFrame + i - v.start;
                if (src >= len) {
                    v.active = false;
                    break;
                }
                const float s = w[src] * v.gain;
                // Added to what the bus already holds, so overlapping ticks sum.
                l[i] += s;
                r[i] += s;
            }
        }
    }

    audio::TripleBuffer<Params> params_;
    audio::RcuCell<Stems> stems_;
    const std::vector<float> downbeat_, upbeat_, countIn_;

    // Audio thread.
    Params p_;
    // Valid for the current block only; beginBlock acquires it anew.
    const Stems* stemList_ = nullptr;
    std::uint32_t clickSeen_ = 0;
    bool primed_ = false;
    std::int64_t lastFired_ = -1;
    std::uint32_t countInSeen_ = 0;
    std::int64_t nextCountInBeat_ = 1;
    std::int64_t nextCountInFrame_ = 0;
    std::array<Voice, kVoices> voices_{};
};

ClickTrackGenerator::ClickTrackGenerator(audio::AudioGraph& graph, Scheduler& scheduler, QObject* parent)
    : QObject(parent), graph_(graph), scheduler_(scheduler), ticks_(std::make_shared<TickNode>(graph)),
      output_(std::make_shared<audio::MixerNode>(graph, 1.0f)) {
    output_->addInput(ticks_);
    // Gives the node its settings before it is first asked for a block.
    publish();
}

ClickTrackGenerator::~ClickTrackGenerator() {
    // The timer's callback holds `this`.
    if (pollTimer_) scheduler_.cancel(*pollTimer_);
    // The node may outlive the generator inside the graph: leave it silent.
    ticks_->setParams({});
}

// ---------------------------------------------------------------- settings

void ClickTrackGenerator::setEnabled(bool on) {
    // The signal goes out last, so its handlers find the new state in force. Switching on does not
    // start a click by itself. Switching off ends a running click but lets a count-in go on
    // unheard, with its beats still reported.
    const bool changed = on != enabled_;
    enabled_ = on;
    if (on)
        publish();
    else
        stopRunningClick();
    if (changed) emit enabledChanged();
}

void ClickTrackGenerator::setVolume(float value) {
    if (!std::isfinite(value)) return;
    setTickVolume(value);
    output_->setVolume(value);
}

void ClickTrackGenerator::setTickVolume(float value) {
    if (!std::isfinite(value)) return;
    const bool changed = value != volume_;
    volume_ = value;
    publish();
    if (changed) emit volumeChanged();
}

// Takes effect at the next startCountIn; a running count-in keeps the length it began with.
void ClickTrackGenerator::setCountInBars(int bars) {
    if (bars == countInBars_) return;
    countInBars_ = bars;
    emit countInBarsChanged();
}

void ClickTrackGenerator::setCountInAudible(bool on) {
    countInAudible_ = on;
    publish();
}

void ClickTrackGenerator::setBeatsPerBar(int beats) {
    // At least 1, since bars and beats are found by dividing by it.
    beatsPerBar_ = std::max(1, beats);
    publish();
}

void ClickTrackGenerator::setBeatOffset(double seconds) {
    if (!std::isfinite(seconds)) return;
    beatOffset_ = seconds;
    publish();
}

// Tempo, bar length and offset go out in one snapshot, so no block sees a new tempo with the old
// bar. A tempo that cannot be used is kept all the same and silences the click through
// framesPerBeat(); an offset that is not finite leaves the former one.
void ClickTrackGenerator::configure(double bpm, int beatsPerBar, double beatOffset) {
    bpm_ = bpm;
    beatsPerBar_ = std::max(1, beatsPerBar);
    if (std::isfinite(beatOffset)) beatOffset_ = beatOffset;
    publish();
}

// 44100 Hz at 120 BPM gives 22050. The result is 0, meaning no usable tempo, for a BPM that is not
// positive and finite or a beat shorter than one frame.
double ClickTrackGenerator::framesPerBeat() const {
    if (!isPositiveFinite(bpm_)) return 0;
    const double f = graph_.sampleRate() * 60.0 / bpm_;
    return std::isfinite(f) && f >= 1.0 ? f : 0;
}

bool ClickTrackGenerator::hasUsableTempo() const { return framesPerBeat() > 0; }

// ---------------------------------------------------------------- time source

void ClickTrackGenerator::setTimeSource(ClickTimeSource source) {
    source_ = source;
    publish();
}

// Goes to the node directly, outside the snapshot. An empty list hands the transport's position
// back to the anchor.
void ClickTrackGenerator::setTransportStems(std::vector<std::shared_ptr<audio::FilePlayerNode>> players) {
    ticks_->setStems(std::move(players));
}

// States that the transport stands at `seconds` at graph frame `frame` and runs on from there; no
// frame means no position. It counts only while there are no stems.
void ClickTrackGenerator::setTransportAnchor(std::optional<std::int64_t> frame, double seconds) {
    anchorFrame_ = frame;
    anchorSeconds_ = std::isfinite(seconds) ? seconds : 0.0;
    publish();
}

// The main thread's counterpart of TickNode::positionAt, with the same order of sources, so a
// change to one belongs in both. They differ before the anchor frame: here the time rests at the
// anchor's seconds, while the node has no position yet.
std::optional<double> ClickTrackGenerator::playbackTime() const {
    const std::int64_t now = graph_.renderedFrames();
    switch (source_.kind) {
    case ClickTimeSource::Kind::none: return std::nullopt;
    case ClickTimeSource::Kind::frameClock:
        if (now < source_.startFrame) return std::nullopt;
        return graph_.framesToSeconds(now - source_.startFrame);
    case ClickTimeSource::Kind::transport: break;
    }
    const auto& stems = ticks_->stems();
    if (!stems.empty()) {
        for (const auto& s : stems) {
            const std::int64_t pos = s->positionFrames();
            if (s->isPlaying() && pos < s->lengthFrames()) return graph_.framesToSeconds(pos);
        }
        return std::nullopt;
    }
    if (!anchorFrame_) return std::nullopt;
    // At 48000 Hz, an anchor of 10 s at frame 96000 gives 11 s once 144000 frames are rendered.
    return anchorSeconds_ + graph_.framesToSeconds(std::max<std::int64_t>(0, now - *anchorFrame_));
}

// Needed after every change to a member read here, as the audio thread sees nothing of it before.
// The snapshot is always built whole, and seconds become frames: an offset of 0.02 s at 48000 Hz
// is 960.
void ClickTrackGenerator::publish() {
    TickNode::Params p;
    p.framesPerBeat = framesPerBeat();
    p.offsetFrames = beatOffset_ * graph_.sampleRate();
    p.beatsPerBar = beatsPerBar_;
    p.volume = volume_;
    p.enabled = enabled_;
    p.countInAudible = countInAudible_;
    p.clickActive = clicking_;
    p.clickGeneration = clickGeneration_;
    p.clickFrom = clickFrom_;
    p.countInActive = countingIn_;
    p.countInGeneration = countInGeneration_;
    p.countInStart = countInStart_;
    p.countInFramesPerBeat = countInFramesPerBeat_;
    p.countInTotal = countInTotal_;
    p.countInBeatsPerBar = countInBeatsPerBar_;
    p.kind = source_.kind;
    p.sourceFrame = source_.startFrame;
    p.anchorValid = anchorFrame_.has_value();
    p.anchorFrame = anchorFrame_.value_or(0);
    p.anchorPosition = anchorSeconds_ * graph_.sampleRate();
    ticks_->setParams(p);
}

// ---------------------------------------------------------------- count-in and click

void ClickTrackGenerator::startCountIn(std::optional<std::int64_t> from) {
    cancelCountIn();
    cancelClick();
    const double perBeat = framesPerBeat();
    // With nothing to count, completion is announced at once, so callers waiting for it go ahead
    // as usual. The click follows at the same frame, unless the handler has already started it.
    if (countInBars_ < 1 || perBeat <= 0) {
        if (countInBars_ >= 1) log(kTag, "⚠️ No count-in: the tempo " + fmt::decimal(bpm_) + " cannot time beats");
        publish();
        stopPollingIfIdle();
        const std::int64_t frame = from.value_or(graph_.startFrameNow());
        if (onCountInComplete) onCountInComplete(frame);
        if (enabled_ && !clicking_) startClickAt(frame);
        return;
    }
    countingIn_ = true;
    ++countInGeneration_;
    // Bar length, tempo and beat spacing are copied, so a configure() during the count-in cannot
    // move its beats or its downbeat.
    countInBeatsPerBar_ = beatsPerBar_;
    countInBpm_ = bpm_;
    // Multiplied in 64 bits and capped, because poll() passes the total on as an int.
    countInTotal_ = std::min<std::int64_t>(static_cast<std::int64_t>(countInBars_) * beatsPerBar_,
                                           std::numeric_limits<std::int32_t>::max());
    countInFramesPerBeat_ = perBeat;
    countInStart_ = from.value_or(graph_.startFrameNow());
    // The beat after the last one counted: 2 bars of 4 at 120 BPM and 48000 Hz are 8 beats of
    // 24000 frames, so it lies 192000 frames after the start.
    countInDownbeat_ = saturatingRound<std::int64_t>(static_cast<double>(countInStart_) +
                                                     static_cast<double>(countInTotal_) * perBeat);
    countInReported_ = 0;
    log(kTag, "🥁 Count-in: " + std::to_string(countInBars_) + " bars at " + fmt::decimal(bpm_) + " BPM");
    publish();
    ensurePolling();
}

void ClickTrackGenerator::startClick() {
    if (countingIn_) {
        // The click joins on the count-in's downbeat (see completeCountIn).
        cancelClick();
        publish();
        return;
    }
    startClickAt(graph_.startFrameNow());
}

void ClickTrackGenerator::startClickAt(std::int64_t frame) {
    cancelClick();
    if (!enabled_) {
        publish();
        stopPollingIfIdle();
        return;
    }
    clicking_ = true;
    // Makes the node find its place in the beat afresh, and makes poll() ignore reports of the run
    // before.
    ++clickGeneration_;
    clickFrom_ = frame;
    publish();
    ensurePolling();
    log(kTag, "🎵 Synced click at " + fmt::decimal(bpm_) + " BPM");
}

// Ends the count-in too, without calling onCountInComplete; stopRunningClick leaves the count-in
// alone.
void ClickTrackGenerator::stopClick() {
    cancelCountIn();
    cancelClick();
    publish();
    stopPollingIfIdle();
}

void ClickTrackGenerator::stopRunningClick() {
    cancelClick();
    publish();
    stopPollingIfIdle();
}

std::optional<std::int64_t> ClickTrackGenerator::countInDownbeatFrame() const {
    if (!countingIn_) return std::nullopt;
    return countInDownbeat_;
}

std::optional<ClickTrackGenerator::CountInTiming> ClickTrackGenerator::countInTiming() const {
    if (!countingIn_) return std::nullopt;
    return CountInTiming{countInStart_, countInFramesPerBeat_, countInTotal_, countInBeatsPerBar_, countInBpm_};
}

void ClickTrackGenerator::cancelCountIn() {
    if (!countingIn_) return;
    countingIn_ = false;
    // Beats still in the queue now carry an old number and are dropped.
    ++countInGeneration_;
}

void ClickTrackGenerator::cancelClick() {
    if (!clicking_) return;
    clicking_ = false;
    ++clickGeneration_;
}

void ClickTrackGenerator::completeCountIn() {
    // Copied first, since the handler may start a new count-in and overwrite the member. The
    // count-in is also ended before the call, so a startClick() from the handler takes effect
    // instead of waiting for a downbeat.
    const std::int64_t downbeat = countInDownbeat_;
    cancelCountIn();
    publish();
    log(kTag, "✅ Count-in complete — GO!");
    if (onCountInComplete) onCountInComplete(downbeat);
    // The handler may have started a click or another count-in itself; neither is disturbed.
    if (enabled_ && !clicking_ && !countingIn_) startClickAt(downbeat);
    stopPollingIfIdle();
}

// ---------------------------------------------------------------- reports

void ClickTrackGenerator::ensurePolling() {
    if (pollTimer_) return;
    pollTimer_ = scheduler_.every(kPollInterval, [this] { poll(); }, &lifetime_);
}

void ClickTrackGenerator::stopPollingIfIdle() {
    if (countingIn_ || clicking_ || !pollTimer_) return;
    scheduler_.cancel(*pollTimer_);
    pollTimer_.reset();
    // Emptied so that leftover reports do not take up room in the bounded queue during the next
    // run.
    Report r;
    while (ticks_->reports.pop(r)) {
    }
}

void ClickTrackGenerator::poll() {
    Report r;
    while (ticks_->reports.pop(r)) {
        if (r.kind == Report::Kind::countInBeat) {
            // Checked for each report, because a callback earlier in this loop may have stopped or
            // restarted the run.
            if (!countingIn_ || r.generation != countInGeneration_) continue;
            countInReported_ = r.index;
            const std::int64_t per = std::max(1, countInBeatsPerBar_);
            const std::int64_t bar = (r.index - 1) / per + 1;
            const std::int64_t beat = (r.index - 1) % per + 1;
            if (onCountInBeat) onCountInBeat(static_cast<int>(r.index), static_cast<int>(countInTotal_));
            log(kTag, "Count-in: " + std::to_string(bar) + "." + std::to_string(beat));
        } else {
            if (!clicking_ || r.generation != clickGeneration_) continue;
            if (onClickBeat) onClickBeat(r.bar, r.beat);
        }
    }
    if (countingIn_) {
        const std::int64_t rendered = graph_.renderedFrames();
        const std::int64_t lead = graph_.secondsToFrames(kCompletionLeadSeconds);
        const bool allBeats = countInReported_ >= countInTotal_;
        // Once every beat is reported, completion comes slightly before the downbeat, so that the
        // click can be in place when its frame is rendered. If a report is lacking, reaching the
        // downbeat completes the count-in anyway.
        if ((allBeats && rendered + lead >= countInDownbeat_) || rendered >= countInDownbeat_) completeCountIn();
    }
    stopPollingIfIdle();
}

} // namespace vellor
