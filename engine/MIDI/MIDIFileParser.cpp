/*
 * Turns the bytes of a Standard MIDI File into a list of notes timed in beats. The file is read
 * under a size limit, its header is checked, and each track chunk is then walked by a fresh
 * TrackReader that appends finished notes to one shared list. A note is added only when its end is
 * found, so the list is sorted by start once all tracks are done. Tempo events are skipped: times
 * depend only on ticks and the header's division.
 */
#include "engine/MIDI/MIDIFileParser.h"

#include "platform/core/SafeFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

namespace vellor {

QString describe(MIDIParseError e) {
    switch (e) {
    case MIDIParseError::invalidHeader: return QStringLiteral("Invalid MIDI file header");
    case MIDIParseError::invalidTrackHeader: return QStringLiteral("Invalid MIDI track header");
    case MIDIParseError::unexpectedEndOfData: return QStringLiteral("Unexpected end of MIDI data");
    case MIDIParseError::invalidDivision: return QStringLiteral("Invalid MIDI time division");
    }
    return {};
}

namespace {

// Widened before shifting, since a byte promoted to int could be shifted into the sign bit. The
// caller makes sure four bytes are there.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Reads the events of one track chunk. All positions are checked against the
// end of the data; skips may point past it, which ends the track.
class TrackReader {
public:
    // The division must not be 0, as closeNote divides by it. The data is only viewed and has to
    // outlive the reader.
    TrackReader(std::span<const std::uint8_t> data, std::uint32_t division, std::vector<NoteEvent>& out)
        : data_(data), division_(static_cast<double>(division)), out_(out) {}

    void read(std::size_t pos, std::size_t end) {
        pos_ = pos;
        const std::size_t size = data_.size();
        // `end` comes from the chunk's declared length and may lie beyond the data, hence the
        // separate checks against size. A cut-off track keeps the notes finished so far.
        while (pos_ < end) {
            if (pos_ >= size) return;
            // Delta times add up to an absolute tick. This read takes at least one byte, so the
            // loop advances even when readEvent consumes nothing.
            tick_ += readVariableLength();
            if (pos_ >= size) return;
            readEvent();
        }
        // Notes still sounding when the track ends make no event.
    }

private:
    std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    // Compares with what is left instead of adding first, so a huge length stops at the end of the
    // data and cannot wrap the position.
    void skip(std::uint64_t n) { pos_ = n > remaining() ? data_.size() : pos_ + static_cast<std::size_t>(n); }

    // Seven bits per byte, highest first; a set top bit means another byte follows. 0x81 0x48
    // gives 1 * 128 + 72 = 200.
    std::uint32_t readVariableLength() {
        std::uint32_t value = 0;
        while (pos_ < data_.size()) {
            const std::uint8_t b = data_[pos_++];
            value = (value << 7) | (b & 0x7Fu);
            if (!(b & 0x80u)) break;
        }
        return value;
    }

    void readEvent() {
        int status = -1;
        const std::uint8_t first = data_[pos_];
        if (first & 0x80u) {
            status = first;
            ++pos_;
            // Only channel messages become the running status; a meta or system exclusive event
            // leaves the stored one as it was.
            if (first < 0xF0) runningStatus_ = first;
        } else {
            status = runningStatus_; // the byte is the first data byte
        }
        if (status < 0) return; // data before any status: read again as a delta time

        const std::uint8_t channel = static_cast<std::uint8_t>(status & 0x0F);
        switch (status >> 4) {
        case 0x8:
            if (remaining() >= 2) {
                closeNote(data_[pos_], channel);
                pos_ += 2;
            }
            break;
        case 0x9:
            if (remaining() >= 2) {
                const std::uint8_t key = data_[pos_];
                const std::uint8_t velocity = data_[pos_ + 1];
                pos_ += 2;
                // By MIDI convention a note-on with velocity 0 is a note-off.
                if (velocity == 0)
                    closeNote(key, channel);
                else
                    open_[noteKey(key, channel)] = OpenNote{tick_, velocity}; // a repeated note-on restarts it
            }
            break;
        // Unused messages must still be stepped over by their exact length, or the next delta time
        // would be read from the wrong byte.
        case 0xA:
        case 0xB:
        case 0xE: skip(2); break;
        case 0xC:
        case 0xD: skip(1); break;
        case 0xF:
            if (status == 0xF0 || status == 0xF7) {
                skip(readVariableLength());
            } else if (status == 0xFF) {
                // Room for the type and at least one length byte. End-of-track is skipped like
                // other metas; the chunk length ends the track.
                if (remaining() >= 2) {
                    ++pos_; // meta type
                    skip(readVariableLength());
                }
            }
            break;
        default: break;
        }
    }

    // The channel fills the low four bits, so pairs cannot collide: key 60 on channel 9 gives 969.
    static std::uint16_t noteKey(std::uint8_t key, std::uint8_t channel) {
        return static_cast<std::uint16_t>((key << 4) | channel);
    }

    void closeNote(std::uint8_t key, std::uint8_t channel) {
        const auto it = open_.find(noteKey(key, channel));
        if (it == open_.end()) return; // unpaired note-off
        // Copied because erase destroys the stored entry.
        const OpenNote note = it->second;
        open_.erase(it);
        const double startBeat = static_cast<double>(note.tick) / division_;
        const double endBeat = static_cast<double>(tick_) / division_;
        double duration = endBeat - startBeat;
        // Keeps a note that ends on its starting tick from having no length. At division 480,
        // ticks 480 to 720 give start 1 and duration 0.5.
        if (duration <= 0.01) duration = 0.01;
        out_.emplace_back(key, note.velocity, startBeat, duration, channel, Articulation::sustain);
    }

    struct OpenNote {
        std::uint64_t tick;
        std::uint8_t velocity;
    };

    std::span<const std::uint8_t> data_;
    double division_;
    std::vector<NoteEvent>& out_;
    std::size_t pos_ = 0;
    std::uint64_t tick_ = 0;
    // -1 means no status yet; each track starts that way.
    int runningStatus_ = -1;
    std::unordered_map<std::uint16_t, OpenNote> open_;
};

} // namespace

Result<std::vector<NoteEvent>, MIDIParseError> MIDIFileParser::parseMIDIData(std::span<const std::uint8_t> data) {
    // The size test comes first, so the fixed header offsets read below are within the data.
    if (data.size() < 14 || std::memcmp(data.data(), "MThd", 4) != 0 || be32(data.data() + 4) != 6)
        return fail(MIDIParseError::invalidHeader);
    const std::uint16_t trackCount = be16(data.data() + 10);
    const std::uint32_t division = be16(data.data() + 12) & 0x7FFFu;
    std::vector<NoteEvent> events;
    if (trackCount == 0) return events;
    if (division == 0) return fail(MIDIParseError::invalidDivision);

    std::size_t offset = 14;
    for (unsigned track = 0; track < trackCount; ++track) {
        // Fewer chunks than the header promises is no error. The first test guards the unsigned
        // subtraction, as the last declared length may have put offset past the end.
        if (offset > data.size() || data.size() - offset < 8) break;
        if (std::memcmp(data.data() + offset, "MTrk", 4) != 0) return fail(MIDIParseError::invalidTrackHeader);
        const std::size_t end = offset + 8 + be32(data.data() + offset + 4);
        TrackReader(data, division, events).read(offset + 8, end);
        // Follows the declared length, not where the reader stopped, so an odd track does not
        // misplace the next one.
        offset = end;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.startBeat < b.startBeat; });
    return events;
}

Result<std::vector<NoteEvent>, MIDIParseError> MIDIFileParser::parseMIDIData(const QByteArray& data) {
    return parseMIDIData(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                       static_cast<std::size_t>(data.size())));
}

// The try covers the whole body, so running out of memory while reading or parsing comes back as
// an error text.
Result<std::vector<NoteEvent>, QString> MIDIFileParser::parse(const QString& filePath) try {
    auto bytes = readRegularFile(filePath, {}, kMaxMidiFileBytes);
    if (!bytes)
        return fail(QStringLiteral("Could not read MIDI file “%1”: %2").arg(QFileInfo(filePath).fileName(), bytes.error().reason));
    auto parsed = parseMIDIData(bytes.value());
    if (!parsed) return fail(describe(parsed.error()));
    return std::move(parsed.value());
} catch (const std::bad_alloc&) {
    return fail(QStringLiteral("MIDI file “%1”: not enough memory to read its notes").arg(QFileInfo(filePath).fileName()));
}

} // namespace vellor
