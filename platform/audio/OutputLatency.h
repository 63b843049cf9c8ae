#pragma once
// How much buffer an output device is asked for, and when to change it.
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
// runs dry.
//
// So the output starts low and grows one step (doubling, up to
// kServerMostLatency) after it ran dry where it could be heard: while the
// transport ran or a sound still rang out. Running dry on silence loses
// nothing and grows nothing. A grown buffer comes back down by itself: after
// kCleanPlayBeforeStepDown seconds of play without running dry, it steps one
// step down (halving, down to the first size). A step down that runs dry
// goes back up, and the size it ran dry at is tried again only after a
// longer stretch of clean play (doubling each time, up to kLongestHold). A
// machine that keeps up settles at the first size; one that does not, at
// the smallest size that plays without gaps. The size, and the size a step
// down ran dry at with its wait, are remembered per device, and the next
// run starts there.
//
// A live set is different: a gap there is heard by an audience, and a
// machine that ran dry in one song of the set is as busy in the next. So
// while a set lasts the buffer never steps down to a size that ran dry
// during it, or below one; it may still step down to sizes above. When the
// set ends, what it learnt is forgotten and the usual step down applies.
//
// Every change reopens the stream: the output stops for a moment and all
// that plays after it comes that much later. That costs nothing only while
// nothing plays, so a change waits for the transport to stand (stopped or
// paused) and for the output to have been silent for kQuietBeforeReopening,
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

// A size a step down ran dry at, and the clean play, in seconds, that must
// pass before a step down to it (or below) is tried again.
struct RetryHold {
    double size = 0;
    double seconds = 0;
};

class OutputLatencyPolicy {
public:
    // The first buffer asked of a sound server's device.
    static constexpr double kServerFirstLatency = 0.03;
    // The most ever asked: more than the longest stalls seen on a loaded machine.
    static constexpr double kServerMostLatency = 0.4;
    // Silence the output must have played before it is reopened, in seconds.
    static constexpr double kQuietBeforeReopening = 0.5;
    // Play without running dry at one size before a step down (about a
    // song), and before a size reached by a step down counts as proven.
    static constexpr double kCleanPlayBeforeStepDown = 45.0;
    // The longest wait before a size that ran dry is tried again.
    static constexpr double kLongestHold = 8.0 * 3600.0;

    // How long after its last sample a sound counts as still ringing out.
    static constexpr double kSoundRingsFor = 0.1;

    enum class Change { none, grow, stepDown };

    // Whether running dry could be heard: while the transport runs, or
    // within kSoundRingsFor of the output's last sound (`silentSeconds`: the
    // silence it has played since). Safe on the audio thread.
    static constexpr bool heard(bool playing, double silentSeconds) {
        return playing || silentSeconds < kSoundRingsFor;
    }

    // `lowest`: the device's own lowest latency in seconds. `remembered`:
    // what an earlier run left the device at (one that is not a usable
    // number of seconds is ignored; one beyond the range is held to it).
    // `retry`: what an earlier run learnt of a step down that ran dry.
    OutputLatencyPolicy(OutputPath path, double lowest, std::optional<double> remembered = std::nullopt,
                        std::optional<RetryHold> retry = std::nullopt);

    OutputPath path() const { return path_; }
    // The buffer to ask for, in seconds.
    double latency() const { return latency_; }
    // The size a step down ran dry at, and the wait before it is tried again.
    std::optional<RetryHold> retryHold() const { return retry_; }

    // The output, open at latency(), has run dry `total` times where it
    // could be heard since it was opened.
    void noteUnderruns(std::uint64_t total);
    std::uint64_t underruns() const { return underruns_; }
    // The transport ran for `seconds` more.
    void notePlayed(double seconds);
    // Play since the size was opened or last ran dry, in seconds.
    double cleanPlay() const { return cleanPlay_; }
    // The clean play a step down from here waits for.
    double cleanPlayNeeded() const;

    // What to do now: nothing while the transport runs (`playing`) or the
    // output has played less than kQuietBeforeReopening of silence
    // (`silentSeconds`); otherwise grow after running dry, or step down
    // after enough clean play (during a live set, not to a size that ran
    // dry in it).
    Change due(bool playing, double silentSeconds) const;
    // The next larger buffer becomes latency() (the underruns and the clean
    // play start again from none); returns it. Growing from a size reached
    // by a step down marks that size as one that ran dry and waits longer
    // before trying it again.
    double grow();
    // The next smaller buffer becomes latency(); returns it.
    double stepDown();

    // Whether a live set runs. While it does, the sizes that ran dry where
    // it was heard are kept, and due() never steps down to one of them or
    // below; its end forgets them. `dried`: the largest size that ran dry
    // on the device earlier in the set (before the device was chosen again),
    // kept as if it ran dry here.
    void setLiveSet(bool on, std::optional<double> dried = std::nullopt);
    // The largest size that ran dry during the set running; none outside a set.
    std::optional<double> driedInSet() const { return driedInSet_; }

private:
    double smaller() const;

    OutputPath path_;
    double first_;
    double most_;
    double latency_;
    std::optional<RetryHold> retry_;
    std::uint64_t underruns_ = 0;
    double cleanPlay_ = 0;
    // Whether latency() was reached by a step down that has not yet proven itself.
    bool onTrial_ = false;
    bool liveSet_ = false;
    std::optional<double> driedInSet_;
};

// What the output of the device `uid` was left at, kept in the settings
// ("outputLatency/<uid>", seconds); none when nothing is kept.
std::optional<double> rememberedOutputLatency(const QString& uid);
void rememberOutputLatency(const QString& uid, double seconds);
// What a step down on the device `uid` learnt ("outputLatencyDry/<uid>" and
// "outputLatencyHold/<uid>", seconds); none when nothing is kept.
std::optional<RetryHold> rememberedRetryHold(const QString& uid);
void rememberRetryHold(const QString& uid, const RetryHold& hold);

} // namespace vellor::audio
