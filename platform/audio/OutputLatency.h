#pragma once
// How much buffer an output device is asked for, and when to ask for more.
//
// A card's own device ("... (hw:0,0)", "(plughw:1,0)") is fed straight by
// the callback and always gets its lowest latency.
//
// Through a sound server ("pulse", "pipewire", "default", ...) every block
// also waits for the server's threads and ours to be scheduled. A machine
// that keeps up plays cleanly with a few tens of milliseconds
// (kServerFirstLatency), and every one of them is heard between a press and
// its sound, and between a stop and the silence. A busy machine now and then
// holds even real-time threads back for 100-150 ms, and a shorter buffer
// runs dry. So the output starts low and grows one step (doubling, up to
// kServerMostLatency) each time it has run dry; what it grew to is
// remembered per device, and the next run starts there.
//
// Growing reopens the stream: the output stops for a moment and all that
// plays after it comes that much later. That costs nothing only while
// nothing plays, so a grow waits for the transport to stand (stopped or
// paused) and for the output to have been silent for kQuietBeforeGrowing,
// long enough for a stop's last tail to have died away. It never happens in
// the middle of a song.
#include <QString>

#include <cstdint>
#include <optional>

namespace vellor::audio {

// How a device's output reaches the speakers.
enum class OutputPath { card, soundServer };

// The path of the device named `deviceName`: a card's own when its name
// carries an ALSA hardware address, otherwise a sound server's.
OutputPath outputPathOf(const QString& deviceName);

class OutputLatencyPolicy {
public:
    // The first buffer asked of a sound server's device.
    static constexpr double kServerFirstLatency = 0.03;
    // The most ever asked: more than the longest stalls seen on a loaded machine.
    static constexpr double kServerMostLatency = 0.4;
    // Silence the output must have played before it is reopened, in seconds.
    static constexpr double kQuietBeforeGrowing = 0.5;

    // `lowest`: the device's own lowest latency in seconds. `remembered`:
    // what an earlier run grew to on this device (one that is not a usable
    // number of seconds is ignored; one beyond the range is held to it).
    OutputLatencyPolicy(OutputPath path, double lowest, std::optional<double> remembered = std::nullopt);

    OutputPath path() const { return path_; }
    // The buffer to ask for, in seconds.
    double latency() const { return latency_; }

    // The output, open at latency(), has reported `total` underruns since it
    // was opened.
    void noteUnderruns(std::uint64_t total) { underruns_ = total; }
    std::uint64_t underruns() const { return underruns_; }

    // Whether the stream should be reopened at a larger buffer now: it ran
    // dry at latency(), a larger one is left to ask for, the transport does
    // not run (`playing` false) and the output has played `silentSeconds`
    // of silence, at least kQuietBeforeGrowing.
    bool mayGrow(bool playing, double silentSeconds) const;
    // The next larger buffer becomes latency() (the underruns start again
    // from none); returns it, the size to remember for the device.
    double grow();

private:
    OutputPath path_;
    double lowest_;
    double latency_;
    std::uint64_t underruns_ = 0;
};

// What the output of the device `uid` grew to, kept in the settings
// ("outputLatency/<uid>", seconds); none when nothing is kept.
std::optional<double> rememberedOutputLatency(const QString& uid);
void rememberOutputLatency(const QString& uid, double seconds);

} // namespace vellor::audio
