/*
 * Beat events reach registerBeat by two routes: tap() directly, and audio blocks through
 * RawDataTap and processAudioBuffer, which picks out the onsets. registerBeat updates the tempo,
 * the lock and the count, and tells listeners by signals and the callback. Both routes share
 * lastBeatTime_, so a tap also holds off an onset that follows it too closely. nextBeatTime and
 * phaseOffset extend the grid from that last event and answer only while locked.
 */
#include "engine/Sync/ClickSync.h"

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vellor {

namespace {
constexpr const char* kTag = "ClickSync";
}

RawDataTap::RawDataTap(AudioBlockSource& node, AudioBlockSource::BlockHandler handler)
    : node_(node), handler_(std::move(handler)) {}

RawDataTap::~RawDataTap() {
    // A stopped handle leaves the node alone, since another handle may have installed its handler
    // there meanwhile.
    if (isActive_) node_.setBlockHandler({});
}

void RawDataTap::start() {
    isActive_ = true;
    log("RawDataTap", "Started monitoring audio input");
    node_.setBlockHandler(handler_);
}

void RawDataTap::stop() {
    node_.setBlockHandler({});
    isActive_ = false;
    log("RawDataTap", "Stopped monitoring audio input");
}

ClickSync::ClickSync(double expectedBPM, int beatsPerBar, Scheduler& clock, QObject* parent)
    : QObject(parent), clock_(clock), expectedBPM_(expectedBPM),
      // Counting divides by it: a bar holds at least one beat.
      beatsPerBar_(beatsPerBar > 0 ? beatsPerBar : 1) {}

ClickSync::~ClickSync() = default;

void ClickSync::startListening(AudioBlockSource& inputNode) {
    // The earlier handle goes first, so it cannot clear the new handler on a shared node.
    inputTap_.reset();
    QPointer<ClickSync> self(this);
    inputTap_ = std::make_unique<RawDataTap>(inputNode, [self](std::span<const float> block) {
        if (self) self->processAudioBuffer(block);
    });
    inputTap_->start();
    log(kTag, "Listening for click at expected BPM: " + fmt::decimal(expectedBPM_));
}

void ClickSync::stopListening() {
    if (inputTap_) inputTap_->stop();
    inputTap_.reset();
    if (isLocked_) {
        isLocked_ = false;
        emit isLockedChanged();
    }
    // Times from before the pause would stretch the mean interval; a new lock needs fresh events.
    beatTimestamps_.clear();
    log(kTag, "Stopped listening");
}

void ClickSync::tap() { registerBeat(clock_.nowSeconds()); }

void ClickSync::registerBeat(double t) {
    if (beatTimestamps_.size() >= static_cast<size_t>(kWindow)) beatTimestamps_.pop_front();
    beatTimestamps_.push_back(t);
    lastBeatTime_ = t;
    ++beatCount_;

    if (beatTimestamps_.size() >= 3) {
        double sum = 0;
        for (size_t i = 1; i < beatTimestamps_.size(); ++i) sum += beatTimestamps_[i] - beatTimestamps_[i - 1];
        // The sum comes to the last time minus the first: 0, 0.5 and 1.0 s give a mean of 0.5 s,
        // so 120 BPM.
        const double meanInterval = sum / static_cast<double>(beatTimestamps_.size() - 1);
        // Events that all arrived at one instant give no tempo at all; such an
        // estimate is never taken, even as an unexpected one.
        if (meanInterval > 0) {
            const double estimate = 60.0 / meanInterval;
            const bool wasLocked = isLocked_;
            const double before = detectedBPM_;
            // The bound is strict: with 120 expected and a tolerance of 2, 118.5 locks and 118
            // does not. Outside it the former tempo and lock stay until 8 times are stored.
            if (std::fabs(estimate - expectedBPM_) < bpmTolerance_) {
                detectedBPM_ = estimate;
                if (!isLocked_) {
                    isLocked_ = true;
                    log(kTag, "Locked to click at " + fmt::fixed(estimate, 1) + " BPM");
                }
            } else if (beatTimestamps_.size() >= static_cast<size_t>(kUnexpectedLockAt)) {
                detectedBPM_ = estimate;
                isLocked_ = true;
                log(kTag, "Locked to unexpected BPM: " + fmt::fixed(estimate, 1));
            }
            if (detectedBPM_ != before) emit detectedBPMChanged();
            if (isLocked_ != wasLocked) emit isLockedChanged();
        }
    }

    // With 4 beats in a bar the fifth event gives 4 % 4 + 1 = beat 1 and 4 / 4 + 1 = bar 2.
    currentBeat_ = static_cast<int>((beatCount_ - 1) % beatsPerBar_) + 1;
    currentBar_ = static_cast<int>(std::min<long long>((beatCount_ - 1) / beatsPerBar_ + 1, INT_MAX));
    emit beatChanged();
    if (onBeatDetected_) onBeatDetected_(currentBar_, currentBeat_, t);
}

void ClickSync::processAudioBuffer(std::span<const float> samples) {
    if (samples.empty()) return;
    float sum = 0.0f;
    for (float s : samples) sum += s * s;
    const float level = std::sqrt(sum / static_cast<float>(samples.size()));
    const double now = clock_.nowSeconds();
    if (level > threshold_) {
        // One onset per loud stretch: the flag is set even when the last beat is too recent to
        // count this one, so the same stretch cannot count later. It clears only below half the
        // threshold (0.15), so a level wavering around 0.3 gives no second onset.
        if (!isAboveThreshold_) {
            isAboveThreshold_ = true;
            if (now - lastBeatTime_ > minBeatInterval_) registerBeat(now);
        }
    }
    if (level < 0.5f * threshold_) isAboveThreshold_ = false;
}

std::optional<double> ClickSync::nextBeatTime() const {
    if (!isLocked_ || !(detectedBPM_ > 0)) return std::nullopt;
    return lastBeatTime_ + 60.0 / detectedBPM_;
}

std::optional<double> ClickSync::phaseOffset(double time) const {
    if (!isLocked_ || !(detectedBPM_ > 0)) return std::nullopt;
    const double period = 60.0 / detectedBPM_;
    // At 120 BPM with the last beat at 10.0 s, a time of 10.4 s leaves 0.4, more than half the 0.5
    // s period, and becomes -0.1.
    const double r = std::fmod(time - lastBeatTime_, period);
    return r > 0.5 * period ? r - period : r;
}

void ClickSync::resetBeatCount() {
    beatCount_ = 0;
    currentBeat_ = 0;
    currentBar_ = 0;
    beatTimestamps_.clear();
    emit beatChanged();
}

} // namespace vellor
