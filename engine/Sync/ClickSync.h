#pragma once
// Follows a beat that arrives from outside: taps from a remote controller or
// onsets found in an audio signal. Estimates the tempo from the spacing of the
// last 16 beat events, locks when the estimate agrees with the song's tempo
// (or, failing that, once 8 events agree among themselves), and counts the
// events into bars and beats.
//
// Time comes from an injected clock (seconds), so tests drive it by hand.
// Main thread only; audio blocks reach it through RawDataTap, whose source
// delivers them off the audio thread.
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vellor {

class Scheduler;

// Hands out an audio node's output as blocks of samples, on the main thread.
// Whoever implements it takes the samples off the audio thread first.
class AudioBlockSource {
public:
    using BlockHandler = std::function<void(std::span<const float>)>;
    virtual ~AudioBlockSource() = default;
    // Installs the receiver of every following block; an empty handler ends delivery.
    virtual void setBlockHandler(BlockHandler handler) = 0;
};

// A listening handle on one block source.
class RawDataTap {
public:
    RawDataTap(AudioBlockSource& node, AudioBlockSource::BlockHandler handler);
    ~RawDataTap(); // delivers nothing more once gone
    RawDataTap(const RawDataTap&) = delete;
    RawDataTap& operator=(const RawDataTap&) = delete;

    void start();
    void stop();
    bool isActive() const { return isActive_; }

private:
    AudioBlockSource& node_;
    AudioBlockSource::BlockHandler handler_;
    bool isActive_ = false;
};

class ClickSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(double detectedBPM READ detectedBPM NOTIFY detectedBPMChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(int currentBeat READ currentBeat NOTIFY beatChanged)
    Q_PROPERTY(int currentBar READ currentBar NOTIFY beatChanged)

public:
    using BeatCallback = std::function<void(int bar, int beat, double time)>;

    static constexpr int kWindow = 16;           // beat times kept for the estimate
    static constexpr int kUnexpectedLockAt = 8;  // stored times needed to accept an unexpected tempo

    // clock: the time source for taps and audio onsets (its now() in seconds).
    ClickSync(double expectedBPM, int beatsPerBar, Scheduler& clock, QObject* parent = nullptr);
    ~ClickSync() override;

    double detectedBPM() const { return detectedBPM_; }
    bool isLocked() const { return isLocked_; }
    int currentBeat() const { return currentBeat_; }
    int currentBar() const { return currentBar_; }

    double expectedBPM() const { return expectedBPM_; }
    void setExpectedBPM(double bpm) { expectedBPM_ = bpm; }
    double bpmTolerance() const { return bpmTolerance_; }
    void setBpmTolerance(double bpm) { bpmTolerance_ = bpm; }
    int beatsPerBar() const { return beatsPerBar_; }

    void setOnBeatDetected(BeatCallback cb) { onBeatDetected_ = std::move(cb); }

    void startListening(AudioBlockSource& inputNode);
    void stopListening();
    bool isListening() const { return inputTap_ != nullptr; }

    // A beat event now.
    void tap();
    // A beat event at a given clock time (what tap() and onsets use).
    void registerBeat(double t);
    // One block of the listened signal; loud blocks after a quiet one are onsets.
    void processAudioBuffer(std::span<const float> samples);

    std::optional<double> nextBeatTime() const;
    // Signed distance of `time` from the nearest beat of the locked grid.
    std::optional<double> phaseOffset(double time) const;
    void resetBeatCount();

signals:
    void detectedBPMChanged();
    void isLockedChanged();
    void beatChanged();

private:
    Scheduler& clock_;
    double detectedBPM_ = 0;
    bool isLocked_ = false;
    int currentBeat_ = 0;
    int currentBar_ = 0;
    double expectedBPM_ = 120;
    double bpmTolerance_ = 2.0;
    BeatCallback onBeatDetected_;
    std::deque<double> beatTimestamps_;
    double lastBeatTime_ = 0;
    long long beatCount_ = 0;
    int beatsPerBar_ = 4;
    std::unique_ptr<RawDataTap> inputTap_;
    float threshold_ = 0.3f;
    double minBeatInterval_ = 0.2;
    bool isAboveThreshold_ = false;
};

} // namespace vellor
