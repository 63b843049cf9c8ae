#pragma once
// The metronome: a count-in of whole bars before playback, and a running click
// that follows the playback position, one short synthesised tick per beat with
// the first beat of each bar accented.
//
// Ticks are placed on exact frames of the output by a node in the audio graph
// (outputNode(), which the engine feeds into the main mix):
// - a count-in started at frame F0 sounds beat n (from 1) on frame
//   F0 + round((n - 1) * framesPerBeat); the downbeat after its last beat is
//   F0 + round(total * framesPerBeat), the frame on which playback starts;
// - the running click reads the playback position frame by frame from its
//   time source (below) and sounds a tick on the first frame of every beat
//   the position enters, counting beats from beatOffset() on. When the click
//   starts part-way into a beat, that beat counts as sounded and the first
//   tick comes at the next beat; a start on the first frame of a beat sounds
//   that beat (so bar 1 sounds when playback starts at the top).
// Whether a tick is audible and how loud is decided on the frame it sounds.
//
// The audio thread reports what it sounded; a main-thread timer hands the
// reports on, in order, to the log and to onCountInBeat / onClickBeat. The
// count-in's completion is reported shortly before its downbeat
// (kCompletionLeadSeconds ahead of it), so that whoever starts playback on it
// can still schedule the downbeat frame.
//
// Tick waveform: (sin(2 pi f t) + 0.3 sin(2 pi 2f t)) * exp(-120 t) over
// 25 ms, at 1600 Hz (downbeat) and 1200 Hz (other beats) for the running
// click and 2200 Hz for the count-in, scaled so that its peak is kTickPeak
// (the tone with its octave would peak at about 1.12 of full scale). A tick
// at level L (1.0 accented, 0.7 otherwise) with the click volume V sounds at
// (L * V)^2 of that waveform, then through the output node at the volume
// last given to setVolume(): at volume 1 an accented tick peaks at
// kTickPeak, below -1 dBFS.
//
// Main thread only, apart from the render node.
#include "platform/audio/AudioGraph.h"
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/MixerNode.h"
#include "platform/core/Scheduler.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

// Where the running click reads the playback position.
struct ClickTimeSource {
    enum class Kind {
        none,       // no position: the click stays silent
        transport,  // the engine's transport: the playing stems, or its frame clock (setTransport...)
        frameClock, // the frame clock since startFrame (playback time 0 on that frame)
    };
    Kind kind = Kind::transport;
    std::int64_t startFrame = 0;

    static ClickTimeSource none() { return {Kind::none, 0}; }
    static ClickTimeSource transport() { return {Kind::transport, 0}; }
    static ClickTimeSource frameClockSince(std::int64_t frame) { return {Kind::frameClock, frame}; }
    bool operator==(const ClickTimeSource&) const = default;
};

class ClickTrackGenerator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(int countInBars READ countInBars WRITE setCountInBars NOTIFY countInBarsChanged)

public:
    static constexpr double kDownbeatFreq = 1600.0;
    static constexpr double kUpbeatFreq = 1200.0;
    static constexpr double kCountInFreq = 2200.0;
    static constexpr double kClickDuration = 0.025;
    static constexpr float kAccentLevel = 1.0f;
    static constexpr float kBeatLevel = 0.7f;
    // Peak of an accented tick at volume 1: about -1.5 dBFS.
    static constexpr float kTickPeak = 0.84f;
    // How long before its downbeat a count-in reports its completion.
    static constexpr double kCompletionLeadSeconds = 0.05;
    // Interval of the main-thread timer that hands the audio thread's reports on.
    static constexpr Scheduler::Duration kPollInterval = std::chrono::milliseconds(8);

    ClickTrackGenerator(audio::AudioGraph& graph, Scheduler& scheduler, QObject* parent = nullptr);
    ~ClickTrackGenerator() override;

    // The generator's output; the engine makes it an input of the main mix.
    const std::shared_ptr<audio::MixerNode>& outputNode() const { return output_; }

    // ---- settings ----
    bool isEnabled() const { return enabled_; }
    // Off silences the ticks from now on and stops a running click. A count-in
    // under way goes on silently and still completes, so playback starts when
    // it would have. On starts nothing by itself.
    void setEnabled(bool on);

    float volume() const { return volume_; }
    // Sets the tick volume and the output node's volume. A value that is not
    // a finite number is refused.
    void setVolume(float value);
    // Sets only the tick volume (the level of ticks made from now on); the
    // output node stays where the last setVolume() put it.
    void setTickVolume(float value);

    int countInBars() const { return countInBars_; }
    void setCountInBars(int bars);
    // Whether count-in beats sound (with the click on); a silent count-in
    // still times the start. The click's own volume is left alone.
    bool countInAudible() const { return countInAudible_; }
    void setCountInAudible(bool on);

    double bpm() const { return bpm_; }
    int beatsPerBar() const { return beatsPerBar_; }
    void setBeatsPerBar(int beats);
    // Seconds of playback time at which beat 0 (the first downbeat) falls.
    double beatOffset() const { return beatOffset_; }
    void setBeatOffset(double seconds);
    // Stores the three values; a running click follows them at once, a running
    // count-in keeps the tempo it started with. A tempo that is not a positive
    // finite number leaves the generator without a usable tempo (the click is
    // silent and a count-in completes at once); beats per bar below 1 count
    // as 1; a non-finite offset is ignored.
    void configure(double bpm, int beatsPerBar, double beatOffset);
    bool hasUsableTempo() const;

    // ---- time source of the running click ----
    const ClickTimeSource& timeSource() const { return source_; }
    void setTimeSource(ClickTimeSource source);
    // The transport source's inputs, kept by the engine: the stem players that
    // make the song's position (the first one playing gives it), and, for
    // playback without such players, the frame on which the transport played
    // position `seconds` (none while it stands still).
    void setTransportStems(std::vector<std::shared_ptr<audio::FilePlayerNode>> players);
    void setTransportAnchor(std::optional<std::int64_t> frame, double seconds = 0.0);
    // The position the click follows now, in seconds; none while it has none.
    std::optional<double> playbackTime() const;

    // ---- count-in and click ----
    // Runs a count-in of countInBars() bars from frame `from` (the next start
    // frame when none). With no bars (or no usable tempo) it completes at
    // once, on that frame, and, when the click is on, starts the running
    // click there. A count-in or click under way is cancelled first.
    void startCountIn(std::optional<std::int64_t> from = std::nullopt);
    // (Re)starts the running click from now (startClickAt(next start frame)).
    // During a count-in the click is set to start on its downbeat instead,
    // and the count-in goes on. Nothing happens while the click is off.
    void startClick();
    void startClickAt(std::int64_t frame);
    // Cancels a count-in (it will not complete) and the running click.
    void stopClick();
    // Stops the running click only; a count-in under way goes on.
    void stopRunningClick();

    bool isCountingIn() const { return countingIn_; }
    bool isClicking() const { return clicking_; }
    // The downbeat frame of the count-in under way.
    std::optional<std::int64_t> countInDownbeatFrame() const;
    // The count-in under way: its beat n (from 1) sounds on frame
    // startFrame + round((n - 1) * framesPerBeat); it counts `beats` beats,
    // `beatsPerBar` a bar, at `bpm` (the tempo and metre at its start).
    struct CountInTiming {
        std::int64_t startFrame = 0;
        double framesPerBeat = 0;
        std::int64_t beats = 0;
        int beatsPerBar = 4;
        double bpm = 0;
    };
    std::optional<CountInTiming> countInTiming() const;

    // Main thread callbacks, in the order the beats sound.
    std::function<void(int beat, int total)> onCountInBeat;     // beat counts 1...total over the count-in
    std::function<void(std::int64_t downbeatFrame)> onCountInComplete;
    std::function<void(int bar, int beat)> onClickBeat;         // both from 1

signals:
    void enabledChanged();
    void volumeChanged();
    void countInBarsChanged();

private:
    class TickNode;
    struct Report;

    void publish();
    void ensurePolling();
    void stopPollingIfIdle();
    void poll();
    void completeCountIn();
    void cancelCountIn();
    void cancelClick();
    double framesPerBeat() const;

    audio::AudioGraph& graph_;
    Scheduler& scheduler_;
    std::shared_ptr<TickNode> ticks_;
    std::shared_ptr<audio::MixerNode> output_;

    bool enabled_ = false;
    float volume_ = 1.0f;
    int countInBars_ = 2;
    bool countInAudible_ = true;
    double bpm_ = 120.0;
    int beatsPerBar_ = 4;
    double beatOffset_ = 0.0;
    ClickTimeSource source_;
    std::optional<std::int64_t> anchorFrame_;
    double anchorSeconds_ = 0.0;

    // Count-in under way.
    bool countingIn_ = false;
    std::uint32_t countInGeneration_ = 0;
    std::int64_t countInStart_ = 0;
    double countInFramesPerBeat_ = 0;
    std::int64_t countInTotal_ = 0;
    int countInBeatsPerBar_ = 4;
    double countInBpm_ = 0;
    std::int64_t countInReported_ = 0;
    std::int64_t countInDownbeat_ = 0;
    bool clickAfterCountIn_ = false;

    // Running click.
    bool clicking_ = false;
    std::uint32_t clickGeneration_ = 0;
    std::int64_t clickFrom_ = 0;

    std::optional<Scheduler::TaskId> pollTimer_;
    QObject lifetime_; // scheduled work does nothing once the generator is gone
};

} // namespace vellor
