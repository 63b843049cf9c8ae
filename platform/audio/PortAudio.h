#pragma once
// Output devices through PortAudio (ALSA, JACK, PulseAudio/PipeWire).
//
// A device's uid is its host API name and device name ("ALSA: USB Audio
// (hw:1,0)"), so it stays the same across refreshes and runs. Streams ask
// for 256-frame blocks; the graph's rate is used when the device takes it,
// otherwise the device's own rate with the output converted by libsamplerate.
//
// PortAudio only sees devices that came or went after re-initialising, which
// closes every stream. A rescan therefore happens only while nothing is
// audible (every open stream has played silence for a while); the streams
// are then reopened on the same devices right away.
#include "platform/audio/DeviceProvider.h"

namespace vellor::audio {

// The least output latency asked of a device that is not a card's own
// (the sound server's "pulse", "pipewire", "default"), in seconds.
inline constexpr double kServerOutputLatency = 0.2;

// The output latency to ask of the device `deviceName`, whose lowest is
// `lowLatency` seconds. A card's own device ("... (hw:0,0)") is fed straight
// by the callback and gets its lowest. Through a sound server every block
// also waits for the server's threads and ours to be scheduled; a machine
// with every core busy now and then holds even real-time threads back for
// 100-150 ms. The server then runs dry and the ALSA plugin starts its stream
// over: a gap of tens to hundreds of milliseconds. Such a device gets a
// buffer that outlasts those waits (100 ms did not, 200 ms did with the
// stream's threads at real-time priority, see the sink): every part
// of a song leaves together and the beat's time stamps allow for the
// output's latency, so only a press's answer comes that much later.
double outputLatencyFor(const QString& deviceName, double lowLatency);

class PortAudioDevices final : public DeviceProvider {
public:
    PortAudioDevices();
    ~PortAudioDevices() override;

    Result<std::vector<OutputDeviceInfo>, DeviceError> outputDevices(bool rescan) override;
    std::optional<QString> defaultOutputUid() override;
    Result<std::unique_ptr<AudioSink>, DeviceError> openSink(const QString& uid, int channels, double sampleRate) override;
};

} // namespace vellor::audio
