/*
 * Builds the properties that take more than a plain field read: optional numbers, lists, channel
 * maps and the text of enumerations. Records inside a record are wrapped one by one in their own
 * value types, in the order the container gives them. Lists and maps are built anew at each read,
 * so a screen that reads one repeatedly pays for the copies each time.
 */
#include "app/state/RecordValues.h"

#include <limits>

namespace vellor {

namespace {

template <class Number>
QVariant optionalNumber(const std::optional<Number>& n) {
    // A null pointer in the variant reads as null in QML, whereas an empty QVariant would read as
    // undefined.
    return n ? QVariant::fromValue(*n) : QVariant::fromValue(nullptr);
}

QVariantList sectionValues(const std::vector<SongSection>& sections) {
    QVariantList list;
    list.reserve(qsizetype(sections.size()));
    for (const SongSection& s : sections) list << QVariant::fromValue(SongSectionValue(s));
    return list;
}

template <class T>
QVariantMap channelMap(const std::map<QString, T>& values) {
    QVariantMap map;
    for (const auto& [name, value] : values) map.insert(name, QVariant::fromValue(value));
    return map;
}

} // namespace

QString InstrumentValue::playbackMode() const {
    const auto text = toString(config_.playbackMode);
    // The length is passed along, so the text does not have to end in a zero.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

int SongValue::year() const {
    // Checked before the cast, which could otherwise wrap: a year of 3000000000 gives 0 instead of
    // some negative number.
    if (!song_.year || *song_.year > std::numeric_limits<int>::max() || *song_.year < std::numeric_limits<int>::min())
        return 0;
    return int(*song_.year);
}

QVariantList SongValue::instruments() const {
    QVariantList list;
    // The instruments are a std::map, which is walked in key order; that gives the order by
    // channel name without a sort.
    for (const auto& [channel, config] : song_.instruments) list << QVariant::fromValue(InstrumentValue(channel, config));
    return list;
}

QStringList SongValue::stemNames() const {
    QStringList names = instrumentNames(song_);
    // Sorting by exact characters puts capitals first: "Vox" comes before "bass".
    names.sort(Qt::CaseSensitive);
    return names;
}

QVariantList SongValue::structure() const { return sectionValues(song_.structure); }

// Null and 0 stay apart in these numbers: null means that the entry holds no value, 0 that it
// holds a zero.
QVariant SetlistEntryValue::songDuration() const { return optionalNumber(entry_.songDuration); }
QVariant SetlistEntryValue::bpmOverride() const { return optionalNumber(entry_.bpmOverride); }
QVariant SetlistEntryValue::countInBars() const { return optionalNumber(entry_.countInBars); }
QVariant SetlistEntryValue::durationOverride() const { return optionalNumber(entry_.durationOverride); }
QVariantList SetlistEntryValue::structure() const { return sectionValues(entry_.structure); }

QVariantList SetlistValue::entries() const {
    QVariantList list;
    list.reserve(qsizetype(setlist_.entries.size()));
    for (const SetlistEntry& e : setlist_.entries) list << QVariant::fromValue(SetlistEntryValue(e));
    return list;
}

QString SetlistValue::transitionMode() const {
    const auto text = toString(setlist_.transitionMode);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Channels the snapshot does not name are missing from the map, and QML reads them as undefined,
// not as a default.
QVariantMap MixerSnapshotValue::stemVolumes() const { return channelMap(snapshot_.stemVolumes); }
QVariantMap MixerSnapshotValue::stemMutes() const { return channelMap(snapshot_.stemMutes); }
QVariantMap MixerSnapshotValue::stemSolos() const { return channelMap(snapshot_.stemSolos); }

} // namespace vellor
