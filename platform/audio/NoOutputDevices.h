#pragma once
// A device provider that finds no output devices, so the audio engine plays
// on its silent real-time sink: for headless runs that must stay quiet on a
// machine with a sound card (VELLOR_AUDIO_OUTPUT=silent).
#include "platform/audio/DeviceProvider.h"

namespace vellor::audio {

class NoOutputDevices final : public DeviceProvider {
public:
    Result<std::vector<OutputDeviceInfo>, DeviceError> outputDevices(bool) override { return std::vector<OutputDeviceInfo>{}; }
    std::optional<QString> defaultOutputUid() override { return std::nullopt; }
    Result<std::unique_ptr<AudioSink>, DeviceError> openSink(const QString& uid, int, double) override {
        return fail(DeviceError{0, QStringLiteral("no output device: ") + uid});
    }
};

} // namespace vellor::audio
