/*
 * Turns one decoded command into engine calls. handleRemoteCommand() wraps dispatch(), which turns
 * away non-finite values and then picks one function by command type; that function compares the
 * action text and calls the engine. Nothing is remembered here between commands, so toggles and
 * humaniser changes read the engine's present state first and work from it.
 */
#include "engine/Network/RemoteCommands.h"

#include "engine/Models/ValueRanges.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace vellor {

namespace {

constexpr std::string_view kTag = "VellorEngine";
using Type = ControlCommand::CommandType;

// A controller's value held to its range, logged when it had to be.
double held(std::string_view field, double v, ValueRange r) {
    return RangeCheck(QStringLiteral("remote command")).clamp(field, v, r);
}
float level(std::string_view field, double v) { return static_cast<float>(held(field, v, ranges::kLevel)); }

void transport(RemoteControlledEngine& engine, const std::string& action) {
    if (action == "play") {
        engine.play();
    } else if (action == "stop") {
        engine.stopPlayback();
    } else if (action == "pause") {
        engine.pause();
    } else if (action == "togglePause") {
        // Any state but playing leads to play(), so togglePause starts a stopped engine as well as
        // resuming a paused one.
        if (engine.state() == TransportState::playing)
            engine.pause();
        else
            engine.play();
    } else if (action == "nextSong") {
        (void)engine.nextSong(); // a failed load is answered by the engine
    } else if (action == "prevSong") {
        (void)engine.previousSong();
    }
}

void setlist(RemoteControlledEngine& engine, const ControlCommand& c) {
    if (!c.songId) return;
    if (auto song = engine.selectLibrarySong(*c.songId)) (void)engine.loadRemoteSong(*song);
}

void mixer(RemoteControlledEngine& engine, const ControlCommand& c) {
    // The action is optional, and an empty one compares unequal to the text, so it needs no test
    // of its own.
    if (c.action == "master" && c.value) {
        engine.setMasterVolume(level("master volume", *c.value));
        return;
    }
    if (!c.instrument) return;
    // Value and mute are independent: one command may carry both, and the volume is then set
    // before the mute.
    if (c.value) engine.setVolume(*c.instrument, level("volume", *c.value));
    if (c.boolValue) engine.setMuted(*c.instrument, *c.boolValue);
}

void humanizer(RemoteControlledEngine& engine, const ControlCommand& c) {
    if (!c.action || !c.instrument || !c.value) return;
    // A pointer to member picks the field before the engine is asked for anything, so an unknown
    // action leaves without reading or writing a profile.
    double HumanizationProfile::*field = nullptr;
    if (*c.action == "feel")
        field = &HumanizationProfile::feel;
    else if (*c.action == "timingVariance")
        field = &HumanizationProfile::timingVariance;
    else if (*c.action == "velocityVariance")
        field = &HumanizationProfile::velocityVariance;
    else if (*c.action == "pushPull")
        field = &HumanizationProfile::pushPull;
    else
        return;
    auto profile = engine.humanization(*c.instrument);
    if (!profile) return;
    (*profile).*field = *c.value;
    // The engine takes a profile whole, so the current one is read, one field replaced, and the
    // entire profile range-checked before it goes back.
    RangeCheck(QStringLiteral("remote command")).humanization(oneLine(*c.instrument).toStdString(), *profile);
    engine.setHumanization(*c.instrument, *profile);
}

void playbackMode(RemoteControlledEngine& engine, const ControlCommand& c) {
    if (!c.action || !c.instrument) return;
    const QString& name = *c.instrument;
    if (*c.action == "stem") {
        engine.setPlaybackMode(name, PlaybackMode::stem);
    } else if (*c.action == "midi") {
        engine.setPlaybackMode(name, PlaybackMode::midi);
    } else if (*c.action == "toggle") {
        const auto mode = engine.instrumentMode(name);
        // An instrument without a mode is treated like one in stem mode, so toggling it asks for
        // midi; any other mode goes to stem.
        engine.setPlaybackMode(name, !mode || *mode == PlaybackMode::stem ? PlaybackMode::midi : PlaybackMode::stem);
    }
}

void click(RemoteControlledEngine& engine, const ControlCommand& c) {
    if (c.action == "toggle") {
        const bool on = !engine.isClickEnabled();
        engine.setClickEnabled(on);
        // Enabling starts the click only during playback; otherwise just the setting changes.
        // Disabling stops it whatever the transport is doing.
        if (on && engine.state() == TransportState::playing) engine.startClick();
        if (!on) engine.stopClick();
        log(kTag, std::string("🥁 Click track: ") + (on ? "ON" : "OFF"));
        engine.broadcastStatus();
        return;
    }
    if (!c.value) return;
    const double v = *c.value;
    if (c.action == "volume") {
        const double volume = held("click volume", v, ranges::kLevel);
        engine.setClickVolume(static_cast<float>(volume));
        engine.logSettled(QStringLiteral("click volume"),
                          QStringLiteral("🥁 Click volume: %1%").arg(saturatingCast<std::int64_t>(volume * 100)));
    } else if (c.action == "countIn") {
        const auto bars = RangeCheck(QStringLiteral("remote command")).whole("countIn", v, ranges::kCountInBars);
        engine.setCountInBars(bars);
        log(kTag, "🥁 Count-in: " + std::to_string(bars) + " bars");
    } else if (c.action == "offset") {
        const auto songBpm = engine.currentSongBpm();
        const double bpm = songBpm && isPositiveFinite(*songBpm) ? *songBpm : kRemoteFallbackBpm;
        // The controller sends beats and the engine takes seconds: 0.5 beats at 120 BPM is 0.5 *
        // 60 / 120 = 0.25 s, and 0.2 s at the fallback tempo. The range applies to the seconds, so
        // the line logged below can show the beats as asked beside a time that was clamped.
        const double seconds = held("offset", v * 60.0 / bpm, ranges::kBeatOffset);
        engine.setClickBeatOffset(seconds);
        const std::string line = "🥁 Click offset: " + fmt::decimal(v) + " beats (" + fmt::fixed(seconds, 3) + "s)";
        engine.logSettled(QStringLiteral("click offset"), QString::fromStdString(line));
    }
}

void sync(RemoteControlledEngine& engine, const std::string& action) {
    if (action == "tap")
        engine.tapBeat();
    else if (action == "resetBeat")
        engine.resetBeatCount();
}

void dispatch(RemoteControlledEngine& engine, const ControlCommand& c) {
    // Checked once ahead of the switch, so no handler sees NaN or infinity. It covers every type,
    // even a transport command that would ignore its value.
    if (c.value && !std::isfinite(*c.value)) {
        log(kTag, "⚠️ Refused remote command " + std::string(toString(c.type)) + " " +
                      oneLine(c.action.value_or("-")) + ": its value is not a finite number");
        return;
    }
    switch (c.type) {
    case Type::transport:
        if (c.action) transport(engine, *c.action);
        break;
    case Type::setlist: setlist(engine, c); break;
    case Type::mixer: mixer(engine, c); break;
    case Type::humanizer: humanizer(engine, c); break;
    case Type::playbackMode: playbackMode(engine, c); break;
    case Type::click: click(engine, c); break;
    case Type::sync:
        if (c.action) sync(engine, *c.action);
        break;
    }
}

} // namespace

void handleRemoteCommand(RemoteControlledEngine& engine, const ControlCommand& command) {
    // Runs from the event loop: nothing may escape.
    try {
        dispatch(engine, command);
    } catch (const std::exception& e) {
        log(kTag, "⚠️ Remote command failed: " + oneLine(e.what()));
    }
}

} // namespace vellor
