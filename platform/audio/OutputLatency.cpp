#include "platform/audio/OutputLatency.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace vellor::audio {

namespace {

// A settings key has groups at "/" (and "\"): a uid holding either stays one key.
QString settingsKey(const QString& uid) {
    QString key = uid;
    key.replace(QLatin1Char('%'), QLatin1String("%25"));
    key.replace(QLatin1Char('/'), QLatin1String("%2F"));
    key.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QStringLiteral("outputLatency/") + key;
}

bool usableSeconds(double s) { return std::isfinite(s) && s > 0.0 && s < 10.0; }

} // namespace

OutputPath outputPathOf(const QString& deviceName) {
    const bool card = deviceName.contains(QLatin1String("(hw:")) || deviceName.contains(QLatin1String("(plughw:"));
    return card ? OutputPath::card : OutputPath::soundServer;
}

OutputLatencyPolicy::OutputLatencyPolicy(OutputPath path, double lowest, std::optional<double> remembered)
    : path_(path), lowest_(usableSeconds(lowest) ? lowest : 0.0) {
    if (path_ == OutputPath::card) {
        latency_ = lowest_;
        return;
    }
    const double first = std::max(lowest_, kServerFirstLatency);
    const double most = std::max(first, kServerMostLatency);
    latency_ = remembered && usableSeconds(*remembered) ? std::clamp(*remembered, first, most) : first;
}

bool OutputLatencyPolicy::mayGrow(bool playing, double silentSeconds) const {
    return path_ == OutputPath::soundServer && underruns_ > 0 && latency_ < kServerMostLatency && !playing &&
           silentSeconds >= kQuietBeforeGrowing;
}

double OutputLatencyPolicy::grow() {
    if (path_ == OutputPath::soundServer) latency_ = std::max(latency_, std::min(latency_ * 2.0, kServerMostLatency));
    underruns_ = 0;
    return latency_;
}

std::optional<double> rememberedOutputLatency(const QString& uid) {
    bool ok = false;
    const double s = QSettings().value(settingsKey(uid)).toDouble(&ok);
    if (!ok || !usableSeconds(s)) return std::nullopt;
    return s;
}

void rememberOutputLatency(const QString& uid, double seconds) {
    if (!usableSeconds(seconds)) return;
    QSettings().setValue(settingsKey(uid), seconds);
}

} // namespace vellor::audio
