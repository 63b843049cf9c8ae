#pragma once
// Output devices through PortAudio (ALSA, JACK, PulseAudio/PipeWire).
//
// A device's uid is its host API name and device name ("ALSA: USB Audio
// (hw:1,0)"), so it stays the same across refreshes and runs. Streams ask
// for 256-frame blocks; the graph's rate is used when the device takes it,
// otherwise the device's own rate with the output converted by libsamplerate.
//
// A stream's buffer follows OutputLatencyPolicy: a card's own device at its
// lowest latency; a sound server's device starts low, is reopened with a
// larger buffer once nothing plays after it ran dry where it could be heard,
// and with a smaller one after a stretch of clean play (maintain()), but
// during a live set never with one that ran dry in it (setLiveSet(), which
// a sink of the device opened again in the set is given what the one before
// learnt); the settings keep what it was left at for the device.
//
// PortAudio only sees devices that came or went after re-initialising, which
// closes every stream. A rescan therefore happens only while nothing is
// audible (every open stream has played silence for a while); the streams
// are then reopened on the same devices right away.
#include "platform/audio/DeviceProvider.h"

namespace vellor::audio {

class PortAudioDevices final : public DeviceProvider {
public:
    PortAudioDevices();
    ~PortAudioDevices() override;

    Result<std::vector<OutputDeviceInfo>, DeviceError> outputDevices(bool rescan) override;
    std::optional<QString> defaultOutputUid() override;
    Result<std::unique_ptr<AudioSink>, DeviceError> openSink(const QString& uid, int channels, double sampleRate) override;
};

} // namespace vellor::audio
