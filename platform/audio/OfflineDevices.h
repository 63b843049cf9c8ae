#pragma once
// A device provider whose devices render offline: opening one gives an
// OfflineSink with the device's channel count. For running the whole audio
// engine without a sound card in tests and benchmarks.
#include "platform/audio/DeviceProvider.h"
#include "platform/audio/OfflineSink.h"

#include <map>

namespace vellor::audio {

class OfflineDevices final : public DeviceProvider {
public:
    // The first device is the default one.
    explicit OfflineDevices(std::vector<OutputDeviceInfo> devices = {stereo()});

    static OutputDeviceInfo device(const QString& name, int channels) {
        return OutputDeviceInfo{QStringLiteral("Offline: ") + name, name, QStringLiteral("Offline"), channels};
    }
    static OutputDeviceInfo stereo() { return device(QStringLiteral("Offline"), 2); }

    void setDevices(std::vector<OutputDeviceInfo> devices) { devices_ = std::move(devices); }
    void setDefault(std::optional<QString> uid) { default_ = std::move(uid); }
    // Opening the device fails with `status` from now on.
    void failOpening(const QString& uid, int status) { failures_[uid] = status; }
    // Listing fails with `status` from now on (0: lists again).
    void failListing(int status) { listFailure_ = status; }

    // The sink opened last (owned by whoever opened it).
    OfflineSink* lastOpened() const { return lastOpened_; }
    int opened() const { return opened_; }

    Result<std::vector<OutputDeviceInfo>, DeviceError> outputDevices(bool rescan) override;
    std::optional<QString> defaultOutputUid() override;
    Result<std::unique_ptr<AudioSink>, DeviceError> openSink(const QString& uid, int channels, double sampleRate) override;

private:
    std::vector<OutputDeviceInfo> devices_;
    std::optional<QString> default_;
    std::map<QString, int> failures_;
    int listFailure_ = 0;
    OfflineSink* lastOpened_ = nullptr;
    int opened_ = 0;
};

} // namespace vellor::audio
