/*
 * Answers device queries from a list held in memory, with failure codes that callers can plant for
 * listing and for opening. Planted failures are checked before the list, so a uid that is not
 * listed can fail with its own code too.
 */
#include "platform/audio/OfflineDevices.h"

#include <algorithm>

namespace vellor::audio {

OfflineDevices::OfflineDevices(std::vector<OutputDeviceInfo> devices) : devices_(std::move(devices)) {
    if (!devices_.empty()) default_ = devices_.front().uid;
}

Result<std::vector<OutputDeviceInfo>, DeviceError> OfflineDevices::outputDevices(bool) {
    if (listFailure_ != 0) return fail(DeviceError{listFailure_, QStringLiteral("device list unavailable")});
    return devices_;
}

std::optional<QString> OfflineDevices::defaultOutputUid() { return default_; }

Result<std::unique_ptr<AudioSink>, DeviceError> OfflineDevices::openSink(const QString& uid, int channels, double) {
    if (auto f = failures_.find(uid); f != failures_.end()) return fail(DeviceError{f->second, QStringLiteral("device refused")});
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.uid == uid; });
    if (it == devices_.end()) return fail(DeviceError{-9996, QStringLiteral("Invalid device")});
    // A request for 6 channels on a stereo device gives 2, and a request for 0 gives 1.
    auto sink = std::make_unique<OfflineSink>(std::clamp(channels, 1, it->outputChannels), it->name);
    // Only a borrowed pointer: the caller receives the ownership, and destroying the sink leaves
    // this dangling.
    lastOpened_ = sink.get();
    ++opened_;
    return std::unique_ptr<AudioSink>(std::move(sink));
}

} // namespace vellor::audio
