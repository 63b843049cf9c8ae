#pragma once
// Plays an instrument's MIDI part from a folder of single-note samples. Each
// file name names its note and articulation ("C4.wav", "F#2_muted.aif");
// samples are decoded into memory at the output's rate when the folder is
// loaded. Every note is a voice of a fixed pool that starts on an exact
// output frame and, with a length, stops on one. A sequencer's part reaches
// the pool as one schedule that the audio thread plays by its own clock.
// Main thread only.
#include "engine/MIDI/NoteSink.h"
#include "engine/Models/NoteEvent.h"
#include "platform/audio/MixerNode.h"
#include "platform/audio/VoicePlayerNode.h"
#include "platform/core/Result.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace vellor {

struct SampleKey {
    std::uint8_t midiNote = 0;
    Articulation articulation = Articulation::sustain;

    // From a file name without its extension: "<note><octave>[_<articulation>]".
    static std::optional<SampleKey> parse(const QString& name);
    // "C#3" -> 49, "Bb-1" -> 10; none outside 0..127 or for an unknown note.
    static std::optional<std::uint8_t> noteNameToMIDI(const QString& name);

    // "SampleKey(midiNote: 60, articulation: muted)"
    QString description() const;

    bool operator==(const SampleKey&) const = default;
    auto operator<=>(const SampleKey&) const = default;
};

class InstrumentSampler final : public NoteSink {
public:
    InstrumentSampler(audio::AudioGraph& graph, QString name);

    const QString& name() const { return name_; }
    // Volume 1.0; the voices play into it.
    const std::shared_ptr<audio::MixerNode>& outputNode() const { return outputNode_; }

    // Loads every sample of the folder whose name parses (extensions "wav",
    // "aif", "aiff", lower case). Fails when the folder cannot be listed or a
    // sample cannot be read; what was loaded before stays.
    Status loadSamples(const QString& folder);
    std::size_t sampleCount() const { return samples_.size(); }

    // Plays the best-matching sample once at velocity / 127, starting now (the
    // frame shared by the current main-thread turn) or on `startFrame`, and
    // stops it `duration` seconds later when a duration is given.
    void playNote(std::uint8_t pitch, std::uint8_t velocity, Articulation articulation, std::optional<double> duration);
    void playNote(std::uint8_t pitch, std::uint8_t velocity, Articulation articulation, std::optional<double> duration,
                  std::int64_t startFrame);
    // Stops every sounding note.
    void stopAll();
    // Notes started and not yet over.
    int soundingNotes() const { return voices_->liveVoices(); }

    // NoteSink: a sequencer's notes, each with the sample that best matches
    // it, to the audio thread in one piece.
    void schedule(std::vector<TimedNote> notes) override;

private:
    using Sample = std::shared_ptr<const audio::AudioBuffer>;
    const Sample* findBestSample(const SampleKey& key) const;
    // The best match, or none (logged once per key).
    const Sample* sampleFor(const SampleKey& key);
    void start(const SampleKey& key, std::uint8_t velocity, std::int64_t startFrame, std::optional<std::int64_t> endFrame);

    audio::AudioGraph& graph_;
    QString name_;
    std::map<SampleKey, Sample> samples_;
    std::shared_ptr<audio::VoicePlayerNode> voices_;
    std::shared_ptr<audio::MixerNode> outputNode_;
    std::set<QString> loggedMissingSamples_;
};

} // namespace vellor
