/*
 * Wraps copies of the C++ records in value types whose properties QML can read but not set. A
 * record goes out through a wrapper's constructor or optionalValue, and comes back through
 * recordOf, which accepts the exact wrapper type and nothing else. Each wrapper owns its copy, so
 * it keeps the facts of the moment it was made; an edit reaches QML as a new value, announced by
 * the state object that publishes it. Getters convert at this border: UTF-8 strings become
 * QString, and nested records become wrappers of their own.
 */
#pragma once
// The records as QML reads them: typed values (gadgets) around the C++
// records, with the records' own field names as properties (song.title,
// song.bpm, entry.songTitle, trim.startTime ...). Lists of records are lists
// of these values; an absent optional number reads as null, an absent text
// as the empty text. Each value hands its record back whole through
// record(), so a value QML passes back to C++ loses nothing.
//
// Texts for the screen (tempo, key, metre, byline) come from the Display
// singleton, never from these values.
#include "app/state/SetlistRecords.h"
#include "engine/Models/TrimSettings.h"
#include "engine/Models/EffectsChain.h"
#include "engine/Models/Song.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace vellor {

// A metre as two whole numbers. Other wrappers expose it as a property and name it there with its
// namespace, because Qt's meta-object system looks the type up by that written name.
class TimeSignatureValue {
    Q_GADGET
    Q_PROPERTY(qint64 beats READ beats CONSTANT)
    Q_PROPERTY(qint64 noteValue READ noteValue CONSTANT)
public:
    // The default constructor is needed by QVariant::value(), which recordOf uses to take a
    // wrapper out again; the other wrappers have one for the same use.
    TimeSignatureValue() = default;
    explicit TimeSignatureValue(TimeSignature ts) : ts_(ts) {}
    qint64 beats() const { return ts_.beats; }
    qint64 noteValue() const { return ts_.noteValue; }
    const TimeSignature& record() const { return ts_; }
    // Compares the wrapped records, so two wrappers made separately from equal metres are equal.
    bool operator==(const TimeSignatureValue&) const = default;

private:
    TimeSignature ts_;
};

// One section of a song's structure. The bar numbers are passed on as the record stores them, with
// no shift between counting from 0 and from 1.
class SongSectionValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(qint64 startBar READ startBar CONSTANT)
    Q_PROPERTY(qint64 endBar READ endBar CONSTANT)
    Q_PROPERTY(qint64 repeatCount READ repeatCount CONSTANT)
    Q_PROPERTY(qint64 barCount READ barCount CONSTANT)
public:
    SongSectionValue() = default;
    explicit SongSectionValue(SongSection section) : section_(std::move(section)) {}
    // Like barCount(), this is asked of a method of the record instead of being worked out here,
    // so QML and C++ follow one rule for it.
    QString id() const { return QString::fromStdString(section_.id()); }
    QString name() const { return QString::fromStdString(section_.name); }
    qint64 startBar() const { return section_.startBar; }
    qint64 endBar() const { return section_.endBar; }
    qint64 repeatCount() const { return section_.repeatCount; }
    qint64 barCount() const { return section_.barCount(); }
    const SongSection& record() const { return section_; }
    bool operator==(const SongSectionValue&) const = default;

private:
    SongSection section_;
};

// One instrument of a song: its channel name (the song's key for it) and
// its configuration.
class InstrumentValue {
    // The two names can differ: channel is the key in the song's instrument map, name comes from
    // the configuration. Use channel to find the instrument again.
    Q_GADGET
    Q_PROPERTY(QString channel READ channel CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString playbackMode READ playbackMode CONSTANT)
    Q_PROPERTY(qint64 outputChannel READ outputChannel CONSTANT)
    Q_PROPERTY(bool canPlayMIDI READ canPlayMIDI CONSTANT)
    Q_PROPERTY(bool canPlayStem READ canPlayStem CONSTANT)
public:
    InstrumentValue() = default;
    // Both arguments are taken by value and moved in, so the wrapper shares nothing with the
    // song's map, and a later change of the map leaves it as it was.
    InstrumentValue(std::string channel, InstrumentConfig config)
        : channel_(std::move(channel)), config_(std::move(config)) {}
    QString channel() const { return QString::fromStdString(channel_); }
    QString name() const { return QString::fromStdString(config_.name); }
    QString playbackMode() const;
    qint64 outputChannel() const { return config_.outputChannel; }
    bool canPlayMIDI() const { return config_.canPlayMIDI(); }
    bool canPlayStem() const { return config_.canPlayStem(); }
    // Gives the configuration alone; the channel key is not part of it and has to be taken from
    // channel().
    const InstrumentConfig& record() const { return config_; }
    bool operator==(const InstrumentValue&) const = default;

private:
    std::string channel_;
    InstrumentConfig config_;
};

// A whole song for the screens, held as a full copy of the record. What has no property here still
// travels with it and is there again in record().
class SongValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString artist READ artist CONSTANT)
    Q_PROPERTY(QString album READ album CONSTANT)
    Q_PROPERTY(int year READ year CONSTANT)
    Q_PROPERTY(double bpm READ bpm CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(double duration READ duration CONSTANT)
    Q_PROPERTY(vellor::TimeSignatureValue timeSignature READ timeSignature CONSTANT)
    Q_PROPERTY(QVariantList instruments READ instruments CONSTANT)
    Q_PROPERTY(QStringList stemNames READ stemNames CONSTANT)
    Q_PROPERTY(QVariantList structure READ structure CONSTANT)
public:
    SongValue() = default;
    // Explicit, so a song is not copied into a wrapper by an unnoticed conversion; a caller that
    // is done with its record can move it in and save the copy.
    explicit SongValue(Song song) : song_(std::move(song)) {}
    QString id() const { return QString::fromStdString(song_.id); }
    QString title() const { return QString::fromStdString(song_.title); }
    QString artist() const { return QString::fromStdString(song_.artist); }
    // An absent album and an empty one look the same to QML; only record() tells them apart. The
    // key below works the same way.
    QString album() const { return QString::fromStdString(song_.album.value_or(std::string())); }
    // 0 when the song has no year (or one beyond an int).
    int year() const;
    double bpm() const { return song_.bpm; }
    QString key() const { return QString::fromStdString(song_.key.value_or(std::string())); }
    double duration() const { return song_.duration; }
    TimeSignatureValue timeSignature() const { return TimeSignatureValue(song_.timeSignature); }
    // InstrumentValue per channel, in channel-name order.
    QVariantList instruments() const;
    // The channel names in name order (exact, case-sensitive compare).
    QStringList stemNames() const;
    // SongSectionValue per section, in playing order.
    QVariantList structure() const;
    // The reference leads into this wrapper and lasts no longer than it does, so copy the song
    // when taking it from a temporary.
    const Song& record() const { return song_; }
    // Compares the complete record, so a difference in a field without a property also makes two
    // values unequal.
    bool operator==(const SongValue&) const = default;

private:
    Song song_;
};

class SetlistEntryValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString songId READ songId CONSTANT)
    Q_PROPERTY(QString songTitle READ songTitle CONSTANT)
    Q_PROPERTY(QString songArtist READ songArtist CONSTANT)
    Q_PROPERTY(double songBpm READ songBpm CONSTANT)
    Q_PROPERTY(QVariant songDuration READ songDuration CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(bool hasMixerSnapshot READ hasMixerSnapshot CONSTANT)
    Q_PROPERTY(QVariant bpmOverride READ bpmOverride CONSTANT)
    Q_PROPERTY(QVariant countInBars READ countInBars CONSTANT)
    Q_PROPERTY(QVariant durationOverride READ durationOverride CONSTANT)
    Q_PROPERTY(bool isDummy READ isDummy CONSTANT)
    Q_PROPERTY(vellor::TimeSignatureValue timeSignature READ timeSignature CONSTANT)
    Q_PROPERTY(bool clickEnabled READ clickEnabled CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QVariantList structure READ structure CONSTANT)
    Q_PROPERTY(double effectiveBpm READ effectiveBpm CONSTANT)
public:
    SetlistEntryValue() = default;
    explicit SetlistEntryValue(SetlistEntry entry) : entry_(std::move(entry)) {}
    QString id() const { return QString::fromStdString(entry_.id); }
    QString songId() const { return QString::fromStdString(entry_.songId); }
    QString songTitle() const { return QString::fromStdString(entry_.songTitle); }
    QString songArtist() const { return QString::fromStdString(entry_.songArtist); }
    // The song's tempo as the entry stores it, without regard to bpmOverride; effectiveBpm is the
    // record's own answer to which tempo counts.
    double songBpm() const { return entry_.songBpm; }
    // A QVariant instead of a double, because an unknown duration has to stay different from 0.
    QVariant songDuration() const;
    QString notes() const { return QString::fromStdString(entry_.notes); }
    // Tells only whether a mix is stored; C++ reads the mix itself from record().
    bool hasMixerSnapshot() const { return entry_.mixerSnapshot.has_value(); }
    QVariant bpmOverride() const;
    QVariant countInBars() const;
    QVariant durationOverride() const;
    bool isDummy() const { return entry_.isDummy; }
    // The entry's metre; 4/4 when it has none.
    TimeSignatureValue timeSignature() const {
        // The fallback exists only in what QML reads: the record keeps its metre absent, so
        // passing the value back does not write 4/4 into the entry.
        return TimeSignatureValue(entry_.timeSignature.value_or(TimeSignature::common));
    }
    bool clickEnabled() const { return entry_.clickEnabled; }
    QString key() const { return QString::fromStdString(entry_.key.value_or(std::string())); }
    QVariantList structure() const;
    double effectiveBpm() const { return entry_.effectiveBpm(); }
    const SetlistEntry& record() const { return entry_; }

private:
    SetlistEntry entry_;
};

// A setlist with its running order. The entries are wrapped at each read, so a value taken from
// the list is a copy and leaves the setlist as it was.
class SetlistValue {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    Q_PROPERTY(QString transitionMode READ transitionMode CONSTANT)
    Q_PROPERTY(double gapSeconds READ gapSeconds CONSTANT)
    Q_PROPERTY(double totalDuration READ totalDuration CONSTANT)
public:
    SetlistValue() = default;
    explicit SetlistValue(PerformanceSetlist setlist) : setlist_(std::move(setlist)) {}
    QString id() const { return QString::fromStdString(setlist_.id); }
    QString name() const { return QString::fromStdString(setlist_.name); }
    // SetlistEntryValue per entry, in running order.
    QVariantList entries() const;
    // The mode as text, in the words the record's own toString gives it, so QML compares strings
    // and not enumeration numbers.
    QString transitionMode() const;
    double gapSeconds() const { return setlist_.gapSeconds; }
    // Worked out by the record at each read, not stored in the wrapper.
    double totalDuration() const { return setlist_.totalDuration(); }
    const PerformanceSetlist& record() const { return setlist_; }

private:
    PerformanceSetlist setlist_;
};

// The start and end of a trim, passed on as stored: no limits are applied and the order of the two
// is not checked here.
class TrimValue {
    Q_GADGET
    Q_PROPERTY(double startTime READ startTime CONSTANT)
    Q_PROPERTY(double endTime READ endTime CONSTANT)
public:
    TrimValue() = default;
    explicit TrimValue(TrimSettings trim) : trim_(trim) {}
    double startTime() const { return trim_.startTime; }
    double endTime() const { return trim_.endTime; }
    const TrimSettings& record() const { return trim_; }
    bool operator==(const TrimValue&) const = default;

private:
    TrimSettings trim_;
};

// A stored mix: three maps keyed by channel name, beside the master, click and count-in settings.
// The maps are independent, so look a channel up in each one instead of expecting it in all three.
class MixerSnapshotValue {
    Q_GADGET
    // Channel name -> value.
    Q_PROPERTY(QVariantMap stemVolumes READ stemVolumes CONSTANT)
    Q_PROPERTY(QVariantMap stemMutes READ stemMutes CONSTANT)
    Q_PROPERTY(QVariantMap stemSolos READ stemSolos CONSTANT)
    Q_PROPERTY(double masterVolume READ masterVolume CONSTANT)
    Q_PROPERTY(bool clickEnabled READ clickEnabled CONSTANT)
    Q_PROPERTY(double clickVolume READ clickVolume CONSTANT)
    Q_PROPERTY(qint64 countInBars READ countInBars CONSTANT)
    Q_PROPERTY(bool countInAudioEnabled READ countInAudioEnabled CONSTANT)
public:
    MixerSnapshotValue() = default;
    explicit MixerSnapshotValue(MixerSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
    QVariantMap stemVolumes() const;
    QVariantMap stemMutes() const;
    QVariantMap stemSolos() const;
    double masterVolume() const { return snapshot_.masterVolume; }
    bool clickEnabled() const { return snapshot_.clickEnabled; }
    double clickVolume() const { return snapshot_.clickVolume; }
    // A plain number here, so it is never null, unlike the property of the same name in
    // SetlistEntryValue.
    qint64 countInBars() const { return snapshot_.countInBars; }
    bool countInAudioEnabled() const { return snapshot_.countInAudioEnabled; }
    const MixerSnapshot& record() const { return snapshot_; }
    bool operator==(const MixerSnapshotValue&) const = default;

private:
    MixerSnapshot snapshot_;
};

// A channel's effects chain: which units are on. The settings of each unit
// are the effects panel's to show.
class EffectsChainValue {
    // The properties show six on/off flags, but the wrapper carries the full chain. A value that
    // QML hands back to EffectsMixState::setEffectsChainValue therefore still has the settings of
    // each unit.
    Q_GADGET
    Q_PROPERTY(bool eqEnabled READ eqEnabled CONSTANT)
    Q_PROPERTY(bool compressorEnabled READ compressorEnabled CONSTANT)
    Q_PROPERTY(bool reverbEnabled READ reverbEnabled CONSTANT)
    Q_PROPERTY(bool delayEnabled READ delayEnabled CONSTANT)
    Q_PROPERTY(bool pitchShiftEnabled READ pitchShiftEnabled CONSTANT)
    Q_PROPERTY(bool distortionEnabled READ distortionEnabled CONSTANT)
public:
    EffectsChainValue() = default;
    explicit EffectsChainValue(EffectsChain chain) : chain_(std::move(chain)) {}
    bool eqEnabled() const { return chain_.eq.isEnabled; }
    bool compressorEnabled() const { return chain_.compressor.isEnabled; }
    bool reverbEnabled() const { return chain_.reverb.isEnabled; }
    bool delayEnabled() const { return chain_.delay.isEnabled; }
    bool pitchShiftEnabled() const { return chain_.pitchShift.isEnabled; }
    bool distortionEnabled() const { return chain_.distortion.isEnabled; }
    const EffectsChain& record() const { return chain_; }
    // Covers the settings too: two chains with the same units on but different settings are not
    // equal.
    bool operator==(const EffectsChainValue&) const = default;

private:
    EffectsChain chain_;
};

// An optional record as QML reads it: the value, or null when there is none.
template <class Value, class Record>
QVariant optionalValue(const std::optional<Record>& record) {
    // The wrapper type is named by the caller and the record type is deduced, as in
    // optionalValue<SongValue>(selectedSong_). With no song selected QML gets null, and a test
    // such as "if (song)" fails as expected.
    return record ? QVariant::fromValue(Value(*record)) : QVariant::fromValue(nullptr);
}

// The record a QML value carries; none when it carries another type (a map,
// null, a number ...).
template <class Value>
auto recordOf(const QVariant& v) -> std::optional<std::decay_t<decltype(std::declval<Value>().record())>> {
    // Tested first because value() gives a default-constructed wrapper when the types do not
    // match. Without this line a null from QML would come out as a default record and pass for a
    // real one.
    if (v.metaType() != QMetaType::fromType<Value>()) return std::nullopt;
    // The wrapper is a temporary and record() refers into it, so the record is copied into the
    // returned optional before the wrapper goes; the decayed return type makes it a value and not
    // a reference.
    return v.value<Value>().record();
}

} // namespace vellor
