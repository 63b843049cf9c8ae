#pragma once
// The machine's output devices, and opening one of them as a sink. The
// PortAudio provider serves the app; tests use a provider of fake devices.
#include "platform/audio/AudioSink.h"
#include "platform/core/Result.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vellor::audio {

struct OutputDeviceInfo {
    QString uid;     // host API and device name: stable across refreshes and runs
    QString name;    // the device's own name (may be empty)
    QString hostApi;
    int outputChannels = 0;
};

struct DeviceError {
    int status = 0; // the backend's error code
    QString message;
};

class DeviceProvider {
public:
    virtual ~DeviceProvider() = default;

    // The devices with at least one output channel, in the backend's order.
    // `rescan` asks the backend to look again for devices that came or went;
    // it never interrupts audio that is playing to do so.
    virtual Result<std::vector<OutputDeviceInfo>, DeviceError> outputDevices(bool rescan) = 0;

    // The system's default output device, when the backend names one.
    virtual std::optional<QString> defaultOutputUid() = 0;

    // Opens an output on the device with `channels` output channels (at most
    // the device's count) for a graph running at `sampleRate`.
    virtual Result<std::unique_ptr<AudioSink>, DeviceError> openSink(const QString& uid, int channels, double sampleRate) = 0;
};

} // namespace vellor::audio
