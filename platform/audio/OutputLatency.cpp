/*
 * Decides when a sound server's buffer should grow or shrink, and keeps what was learnt in the
 * settings. The caller feeds in underruns and play time, asks due() and then calls grow() or
 * stepDown(), which change the size and restart the counts. The policy opens no stream and saves
 * nothing itself: the caller must reopen the output at the new size and store the results.
 */
#include "platform/audio/OutputLatency.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace vellor::audio {

namespace {

// A settings key has groups at "/" (and "\"): a uid holding either stays one key.
QString settingsKey(const QString& uid, const char* group = "outputLatency/") {
    QString key = uid;
    // The percent sign goes first, or the ones added by the next two lines would be escaped again:
    // "a/b%" becomes "a%2Fb%25".
    key.replace(QLatin1Char('%'), QLatin1String("%25"));
    key.replace(QLatin1Char('/'), QLatin1String("%2F"));
    key.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QLatin1String(group) + key;
}

bool usableSeconds(double s) { return std::isfinite(s) && s > 0.0 && s < 10.0; }

// Whether the buffer `size` is `limit` or smaller: sizes are the first size
// doubled and halved, so they compare with room for rounding.
bool atOrBelow(double size, double limit) { return size <= limit * (1.0 + 1e-9); }

} // namespace

OutputPath outputPathOf(const QString& deviceName) {
    const bool card = deviceName.contains(QLatin1String("(hw:")) || deviceName.contains(QLatin1String("(plughw:"));
    return card ? OutputPath::card : OutputPath::soundServer;
}

OutputLatencyPolicy::OutputLatencyPolicy(OutputPath path, double lowest, std::optional<double> remembered,
                                         std::optional<RetryHold> retry)
    : path_(path) {
    if (!usableSeconds(lowest)) lowest = 0.0;
    // A lowest latency of 0.05 gives a range of 0.05 to 0.4; one of 0.6 lifts both ends to 0.6,
    // leaving no room for change.
    first_ = std::max(lowest, kServerFirstLatency);
    most_ = std::max(first_, kServerMostLatency);
    // A card ignores the remembered size and the retry hold.
    if (path_ == OutputPath::card) {
        latency_ = lowest;
        return;
    }
    latency_ = remembered && usableSeconds(*remembered) ? std::clamp(*remembered, first_, most_) : first_;
    if (retry && usableSeconds(retry->size) && std::isfinite(retry->seconds))
        retry_ = RetryHold{std::clamp(retry->size, first_, most_),
                           std::clamp(retry->seconds, kCleanPlayBeforeStepDown, kLongestHold)};
}

void OutputLatencyPolicy::noteUnderruns(std::uint64_t total) {
    // The total is cumulative for the open stream, so only a rise is a new underrun and restarts
    // the clean stretch.
    if (total > underruns_) {
        cleanPlay_ = 0;
        if (liveSet_) driedInSet_ = std::max(driedInSet_.value_or(0.0), latency_);
    }
    underruns_ = total;
}

void OutputLatencyPolicy::setLiveSet(bool on, std::optional<double> dried) {
    if (on != liveSet_) {
        liveSet_ = on;
        driedInSet_.reset();
    }
    if (on && dried && usableSeconds(*dried)) driedInSet_ = std::max(driedInSet_.value_or(0.0), *dried);
}

void OutputLatencyPolicy::notePlayed(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    cleanPlay_ += seconds;
    // A size reached by a step down proves itself by playing a while
    // without running dry at all.
    if (underruns_ == 0 && cleanPlay_ >= kCleanPlayBeforeStepDown) onTrial_ = false;
}

// Halving stops at the first size: with a first size of 0.03, 0.05 steps to 0.03 and not to 0.025.
double OutputLatencyPolicy::smaller() const { return std::max(first_, latency_ / 2.0); }

double OutputLatencyPolicy::cleanPlayNeeded() const {
    // A size at or below one that ran dry after a step down waits longer.
    if (retry_ && atOrBelow(smaller(), retry_->size)) return std::max(retry_->seconds, kCleanPlayBeforeStepDown);
    return kCleanPlayBeforeStepDown;
}

OutputLatencyPolicy::Change OutputLatencyPolicy::due(bool playing, double silentSeconds) const {
    // Written as a negated comparison so that a NaN silence also means no change.
    if (path_ != OutputPath::soundServer || playing || !(silentSeconds >= kQuietBeforeReopening)) return Change::none;
    // Growing comes before any step down. At the largest size this is passed over, and enough
    // clean play since the last underrun can still lead down.
    if (underruns_ > 0 && latency_ < most_) return Change::grow;
    const bool driedInThisSet = driedInSet_ && atOrBelow(smaller(), *driedInSet_);
    if (latency_ > first_ && !driedInThisSet && cleanPlay_ >= cleanPlayNeeded()) return Change::stepDown;
    return Change::none;
}

double OutputLatencyPolicy::grow() {
    if (path_ != OutputPath::soundServer) return latency_;
    if (onTrial_ && underruns_ > 0) {
        // The step down was one too many: this size waits longer next time,
        // twice as long as it waited when it ran dry before.
        const bool again = retry_ && atOrBelow(latency_, retry_->size);
        const double hold = again ? retry_->seconds * 2.0 : kCleanPlayBeforeStepDown * 2.0;
        retry_ = RetryHold{latency_, std::min(hold, kLongestHold)};
    }
    // From 0.03 the sizes go 0.06, 0.12, 0.24 and 0.4, where the cap cuts the doubling short. The
    // way back halves from there: 0.2, 0.1, 0.05, 0.03.
    latency_ = std::max(latency_, std::min(latency_ * 2.0, most_));
    onTrial_ = false;
    underruns_ = 0;
    cleanPlay_ = 0;
    return latency_;
}

double OutputLatencyPolicy::stepDown() {
    if (path_ != OutputPath::soundServer) return latency_;
    latency_ = smaller();
    onTrial_ = true;
    // Underruns are counted per open stream, so the new size must not inherit the old count, which
    // would make due() ask to grow at once.
    underruns_ = 0;
    cleanPlay_ = 0;
    return latency_;
}

std::optional<double> rememberedOutputLatency(const QString& uid) {
    bool ok = false;
    const double s = QSettings().value(settingsKey(uid)).toDouble(&ok);
    // A missing key or text that is no number fails the conversion and reads as nothing kept.
    if (!ok || !usableSeconds(s)) return std::nullopt;
    return s;
}

void rememberOutputLatency(const QString& uid, double seconds) {
    if (!usableSeconds(seconds)) return;
    QSettings().setValue(settingsKey(uid), seconds);
}

std::optional<RetryHold> rememberedRetryHold(const QString& uid) {
    QSettings settings;
    bool sizeOk = false;
    bool holdOk = false;
    const double size = settings.value(settingsKey(uid, "outputLatencyDry/")).toDouble(&sizeOk);
    const double hold = settings.value(settingsKey(uid, "outputLatencyHold/")).toDouble(&holdOk);
    // Size and wait are only useful as a pair, so one bad half discards both. The wait is checked
    // loosely here because the policy's constructor clamps it to its limits.
    if (!sizeOk || !holdOk || !usableSeconds(size) || !std::isfinite(hold) || hold < 0) return std::nullopt;
    return RetryHold{size, hold};
}

void rememberRetryHold(const QString& uid, const RetryHold& hold) {
    if (!usableSeconds(hold.size) || !std::isfinite(hold.seconds) || hold.seconds < 0) return;
    QSettings settings;
    settings.setValue(settingsKey(uid, "outputLatencyDry/"), hold.size);
    settings.setValue(settingsKey(uid, "outputLatencyHold/"), hold.seconds);
}

} // namespace vellor::audio
