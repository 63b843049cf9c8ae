/*
 * Loads single-note samples into a map keyed by note and articulation and plays them through a
 * pool of voices. loadSamples() turns file names into keys, checks and decodes the files, and
 * shares the buffers between the map and the pool. Live notes from playNote() and sequenced ones
 * from schedule() both pass through sampleFor(), so they choose samples by the same rules. The
 * choice is made when a note is started or a schedule is built, so samples must be loaded before
 * that.
 */
#include "engine/Audio/InstrumentSampler.h"

#include "platform/audio/AudioFile.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace vellor {

namespace {

constexpr const char* kTag = "InstrumentSampler";

// The lookup is exact and case-sensitive: "c", "Cb" and "E#" are not in the table and give none.
std::optional<int> semitoneOf(const QString& note) {
    static const std::map<QString, int> table = {
        {"C", 0}, {"C#", 1}, {"Db", 1}, {"D", 2},  {"D#", 3},  {"Eb", 3},  {"E", 4},  {"F", 5}, {"F#", 6},
        {"Gb", 6}, {"G", 7}, {"G#", 8}, {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}};
    auto it = table.find(note);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// A signed decimal integer: an optional leading "-" and ASCII digits only.
std::optional<long long> parseOctave(const QString& text) {
    int i = 0;
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        i = 1;
    }
    // An empty text or a lone "-" has no digits and gives none.
    if (i >= text.size() || text.size() - i > 18) return std::nullopt;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // The caller lets through whatever QChar counts as a number; digits outside ASCII, and a
        // "-" after the first place, are turned away here.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return negative ? -v : v;
}

} // namespace

// ---------------------------------------------------------------- SampleKey

std::optional<std::uint8_t> SampleKey::noteNameToMIDI(const QString& name) {
    QString note, octave;
    // Characters are sorted by kind, not by place, and others are dropped, so "C4", "C 4" and "4C"
    // read alike. A further letter spoils the note: "Cx4" looks up "Cx" and gives none.
    for (const QChar c : name) {
        if (c.isLetter() || c == QLatin1Char('#')) note += c;
        else if (c.isNumber() || c == QLatin1Char('-')) octave += c;
    }
    const auto semitone = semitoneOf(note);
    if (!semitone || octave.isEmpty()) return std::nullopt;
    const auto oct = parseOctave(octave);
    if (!oct) return std::nullopt;
    const long long midi = (*oct + 1) * 12 + *semitone;
    // C4 gives (4 + 1) * 12 + 0 = 60 and G9 gives 127, the highest note; G#9 comes to 128 and
    // gives none.
    if (midi < 0 || midi > 127) return std::nullopt;
    return static_cast<std::uint8_t>(midi);
}

// Leading underscores are skipped and the next one ends the note, so "__C4_muted" is note 60,
// muted. What follows that underscore has to match an articulation as a whole, whatever its case.
std::optional<SampleKey> SampleKey::parse(const QString& name) {
    int begin = 0;
    while (begin < name.size() && name[begin] == QLatin1Char('_')) ++begin;
    if (begin >= name.size()) return std::nullopt;
    const int split = name.indexOf(QLatin1Char('_'), begin);
    const QString first = split < 0 ? name.mid(begin) : name.mid(begin, split - begin);
    const QString second = split < 0 ? QString() : name.mid(split + 1);
    const auto midi = noteNameToMIDI(first);
    if (!midi) return std::nullopt;
    // An unknown articulation keeps this value, so the file is still used, as a sustain sample.
    Articulation articulation = Articulation::sustain;
    if (!second.isEmpty()) {
        const QString lower = second.toLower();
        for (const auto a : allArticulations)
            if (QString::fromLatin1(toString(a).data(), static_cast<int>(toString(a).size())).toLower() == lower) articulation = a;
    }
    return SampleKey{*midi, articulation};
}

// sampleFor() uses this text to remember which keys it has logged, so it must differ between
// different keys.
QString SampleKey::description() const {
    return QStringLiteral("SampleKey(midiNote: %1, articulation: %2)")
        .arg(midiNote)
        .arg(QString::fromLatin1(toString(articulation).data(), static_cast<int>(toString(articulation).size())));
}

// ---------------------------------------------------------------- InstrumentSampler

InstrumentSampler::InstrumentSampler(audio::AudioGraph& graph, QString name)
    : graph_(graph), name_(std::move(name)), voices_(std::make_shared<audio::VoicePlayerNode>(graph)),
      outputNode_(std::make_shared<audio::MixerNode>(graph, 1.0f)) {
    outputNode_->addInput(voices_);
}

namespace {
// One sample is one note: a minute and a file of 32 MB hold the longest.
constexpr qint64 kMaxSampleFileBytes = 32 * 1024 * 1024;
constexpr double kMaxSampleSeconds = 60.0;
} // namespace

// Adds to what earlier calls loaded. Files that give the same key replace one another in name
// order: of "C#4.wav" and "Db4.wav", both note 61, the second stays. A folder without a usable
// sample still counts as success.
Status InstrumentSampler::loadSamples(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return fail(QStringLiteral("The folder “%1” doesn’t exist.").arg(QFileInfo(folder).fileName()));
    if (!dir.isReadable()) return fail(QStringLiteral("The folder “%1” couldn’t be opened.").arg(QFileInfo(folder).fileName()));
    // QDir::System also lists entries such as FIFOs and broken links, so one with a sample's name
    // reaches the file check and is logged instead of vanishing quietly.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString ext = entry.suffix();
        if (ext != QLatin1String("wav") && ext != QLatin1String("aif") && ext != QLatin1String("aiff")) continue;
        const auto key = SampleKey::parse(entry.completeBaseName());
        // Audio files whose names do not parse are passed over without a log line.
        if (!key) continue;
        // A sample that cannot be read is left out; the instrument plays with
        // the rest. Only regular files inside the folder within the budget
        // are read (a FIFO would block the load, a huge file fill memory).
        if (auto checked = checkRegularFile(entry.filePath(), folder, kMaxSampleFileBytes); !checked) {
            log(kTag, QStringLiteral("⚠️ %1: sample left out (%2: %3)").arg(name_, oneLine(entry.fileName()), checked.error().reason));
            continue;
        }
        auto audio = audio::readAudioFile(entry.filePath(), graph_.sampleRate(), kMaxSampleSeconds);
        if (!audio) {
            log(kTag, QStringLiteral("⚠️ %1: sample left out (%2)").arg(name_, audio.error()));
            continue;
        }
        try {
            auto sample = std::make_shared<const audio::AudioBuffer>(std::move(*audio));
            // Comes before the map entry: if hold() runs out of memory, the map is left without a
            // sample that the pool does not keep.
            voices_->hold(sample); // scheduled notes point into it while the pool lives
            samples_[*key] = std::move(sample);
        } catch (const std::bad_alloc&) {
            log(kTag, QStringLiteral("⚠️ %1: sample left out (%2: not enough memory)").arg(name_, entry.fileName()));
        }
    }
    // The count is the size of the whole map, with samples from earlier calls.
    log(kTag, QStringLiteral("%1: Loaded %2 samples from %3").arg(name_).arg(samples_.size()).arg(QFileInfo(folder).fileName()));
    return {};
}

// Tries the exact key, then the same note as sustain, then the nearest note with the articulation,
// then the nearest of any. The right note thus beats the right articulation: C4 muted takes a C4
// sustain before a D4 muted. The result points into the map, whose entries stay in place when
// others are added.
const InstrumentSampler::Sample* InstrumentSampler::findBestSample(const SampleKey& key) const {
    if (auto it = samples_.find(key); it != samples_.end()) return &it->second;
    if (auto it = samples_.find(SampleKey{key.midiNote, Articulation::sustain}); it != samples_.end()) return &it->second;
    auto nearest = [&](bool sameArticulation) -> const Sample* {
        const Sample* best = nullptr;
        int bestDistance = 0;
        for (const auto& [k, sample] : samples_) {
            if (sameArticulation && k.articulation != key.articulation) continue;
            const int d = std::abs(int(k.midiNote) - int(key.midiNote));
            // The map runs from low notes to high and the comparison is strict, so a tie goes to
            // the lower note: for 60, sample 58 wins over 62.
            if (!best || d < bestDistance) {
                best = &sample;
                bestDistance = d;
            }
        }
        return best;
    };
    if (const Sample* s = nearest(true)) return s;
    return nearest(false);
}

// Null comes back just when no samples are loaded, since the last search accepts any note and
// articulation.
const InstrumentSampler::Sample* InstrumentSampler::sampleFor(const SampleKey& key) {
    const Sample* sample = findBestSample(key);
    if (sample) return sample;
    const QString description = key.description();
    if (loggedMissingSamples_.insert(description).second)
        log(kTag, QStringLiteral("%1: No sample for %2 (suppressing repeats)").arg(name_, description));
    return nullptr;
}

void InstrumentSampler::start(const SampleKey& key, std::uint8_t velocity, std::int64_t startFrame,
                              std::optional<std::int64_t> endFrame) {
    if (const Sample* sample = sampleFor(key))
        voices_->play(*sample, startFrame, static_cast<float>(velocity) / 127.0f, endFrame);
}

void InstrumentSampler::playNote(std::uint8_t pitch, std::uint8_t velocity, Articulation articulation,
                                 std::optional<double> duration) {
    playNote(pitch, velocity, articulation, duration, graph_.startFrameNow());
}

void InstrumentSampler::playNote(std::uint8_t pitch, std::uint8_t velocity, Articulation articulation,
                                 std::optional<double> duration, std::int64_t startFrame) {
    // Left empty, the note has no set end; this is also the case for an infinite or NaN duration.
    // A negative duration ends the note on its start frame.
    std::optional<std::int64_t> end;
    if (duration && std::isfinite(*duration))
        end = startFrame + std::max<std::int64_t>(0, graph_.secondsToFrames(*duration));
    start(SampleKey{pitch, articulation}, velocity, startFrame, end);
}

void InstrumentSampler::stopAll() { voices_->stopAll(); }

// Notes without a sample are dropped, and an end before the start is moved up to it. The entries
// carry raw sample pointers, which stay valid because loadSamples() had the pool hold the buffers.
void InstrumentSampler::schedule(std::vector<TimedNote> notes) {
    auto schedule = std::make_shared<audio::VoicePlayerNode::NoteSchedule>();
    schedule->reserve(notes.size());
    for (const TimedNote& n : notes)
        if (const Sample* sample = sampleFor(SampleKey{n.pitch, n.articulation}))
            schedule->push_back({n.startFrame, std::max(n.endFrame, n.startFrame), sample->get(),
                                 static_cast<float>(n.velocity) / 127.0f});
    // Handed over even when empty, so a call without notes also replaces the schedule set before.
    voices_->setSchedule(std::move(schedule));
}

} // namespace vellor
