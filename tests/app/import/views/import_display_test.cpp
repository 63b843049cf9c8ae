// What the sheet derives from an import's fields: the review's action rows
// and chips per mode, the conversion note per extension, and the texts of
// durations and tempos.
#include "app/import/views/ImportDisplay.h"
#include "app/ui/ChannelDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vellor;
using namespace vellor::importviews;

namespace {

// Checks the pure functions that turn an import's fields into what the sheet shows, without
// opening a window. The fields helper builds an import from the few values that matter to a case,
// the function under test derives rows, chips or a text from it, and this helper joins rows into
// one space-separated string of keys or of texts. A single comparison thus covers content, number
// and order. Most checks are tables whose loop names the failing case.
std::string keys(const std::vector<SymbolRow>& rows, bool text = false) {
    std::string out;
    // The separator depends on whether the output is still empty, so a leading row with an empty
    // key would leave no trace in the result.
    for (const auto& r : rows) out += (out.empty() ? "" : " ") + (text ? r.text : r.key).toStdString();
    return out;
}

// The defaults are no file, 4 stems and separation on, so a case spells out just what differs from
// them.
ImportFields fields(ImportMode mode, std::optional<QString> file = std::nullopt, int stems = 4, bool separate = true) {
    ImportFields f;
    f.mode = mode;
    f.fullMixFile = std::move(file);
    f.stemCount = stems;
    f.autoSeparateAfterConvert = separate;
    return f;
}

} // namespace

// The convert row depends on mode and file: a full mix skips it for a WAV in any case of letters,
// but keeps it while no file is chosen, and the convert mode keeps it even for a WAV. Stems get
// neither convert nor separate, and switching separation off removes that row alone.
TEST(ImportReview, ActionRowsPerMode) {
    struct Case {
        const char* name;
        ImportFields f;
        const char* rows;
    };
    const std::vector<Case> cases = {
        {"full mix, WAV in capitals", fields(ImportMode::fullMix, "/in/Song.WAV"), "separate package songJson available"},
        {"full mix, MP3", fields(ImportMode::fullMix, "/in/Song.mp3"), "convert separate package songJson available"},
        {"full mix, no file", fields(ImportMode::fullMix), "convert separate package songJson available"},
        {"stems", fields(ImportMode::stems), "package songJson available"},
        {"convert, separating", fields(ImportMode::convert, "/in/a.wav"), "convert separate package songJson available"},
        {"convert, not separating", fields(ImportMode::convert, "/in/a.wav", 4, false), "convert package songJson available"},
        {"URL, separating", fields(ImportMode::youtube), "download convert separate package songJson available"},
        {"URL, not separating", fields(ImportMode::youtube, std::nullopt, 4, false),
         "download convert package songJson available"},
    };
    for (const Case& c : cases) EXPECT_EQ(keys(importActions(c.f)), c.rows) << c.name;

    // An MP3 puts the convert row at index 0, so the separate row is at index 1; with a WAV it
    // would come first.
    const auto six = importActions(fields(ImportMode::fullMix, "/in/x.mp3", 6));
    EXPECT_EQ(six[1].text, "Separate into 6 stems using Demucs (~1-2 min)");
    EXPECT_EQ(six[1].symbol, "waveform.path.ecg");
    EXPECT_EQ(keys(importActions(fields(ImportMode::youtube)), true),
              "Download audio from URL Convert to WAV (44.1kHz, 16-bit stereo) Separate into 4 stems using Demucs "
              "(~1-2 min) Create .vellor package in song library Generate song.json with metadata Song will be "
              "available immediately");
}

TEST(ImportReview, ChipsPerMode) {
    auto stems = fields(ImportMode::stems);
    // Both guitars share one type, so the second must come out as GUITAR_2. The chips follow the
    // order of this list, which the indexes used further down rely on.
    stems.stemFiles = {StemFile::make("/a", StemType::guitar), StemFile::make("/b", StemType::guitar),
                       StemFile::make("/c", StemType::custom), StemFile::make("/d", StemType::click)};
    struct Case {
        const char* name;
        ImportFields f;
        const char* chips;
    };
    const std::vector<Case> cases = {
        {"full mix, 4 stems", fields(ImportMode::fullMix, "/in/a.mp3"), "VOCALS BASS DRUMS OTHER"},
        {"full mix, 6 stems", fields(ImportMode::fullMix, "/in/a.mp3", 6), "VOCALS BASS DRUMS GUITAR PIANO OTHER"},
        {"URL without separation", fields(ImportMode::youtube, std::nullopt, 4, false), "FULL MIX"},
        {"stems, a repeated type numbered", stems, "GUITAR GUITAR_2 CUSTOM CLICK"},
    };
    for (const Case& c : cases) EXPECT_EQ(keys(instrumentChips(c.f.instrumentNames()), true), c.chips) << c.name;

    // A chip is drawn as the kind its name names; anything else as "other".
    const auto chips = instrumentChips(stems.instrumentNames());
    const auto other = stemLook(StemType::other);
    // The numbered GUITAR_2 must still be recognised as a guitar, so its suffix may not take part
    // in choosing the symbol.
    EXPECT_EQ(chips[1].symbol, stemLook(StemType::guitar).symbol);
    EXPECT_EQ(chips[2].symbol, other.symbol);
    EXPECT_EQ(chips[2].color, other.color);
    EXPECT_EQ(chips[3].symbol, "metronome.fill");
    EXPECT_EQ(instrumentChips({"full mix"})[0].color, other.color);
}

TEST(ImportFiles, ConversionNotePerExtension) {
    struct Case {
        ImportMode mode;
        const char* file;
        const char* note;
    };
    // The extension is shown in capitals, and a file without one leaves its place empty, hence the
    // two spaces before the arrow. The URL and stems modes give no note whatever the file.
    const std::vector<Case> cases = {
        {ImportMode::fullMix, "/in/Song.mp3", "Will convert MP3 → WAV (44.1kHz, 16-bit stereo)"},
        {ImportMode::fullMix, "/in/Song.WAV", ""},
        {ImportMode::fullMix, "/in/Song.flac", "Will convert FLAC → WAV (44.1kHz, 16-bit stereo)"},
        {ImportMode::fullMix, "/in/noextension", "Will convert  → WAV (44.1kHz, 16-bit stereo)"},
        {ImportMode::convert, "/in/Song.wav", "Will convert WAV → WAV (44.1kHz, 16-bit stereo)"},
        {ImportMode::convert, "/in/Song.m4a", "Will convert M4A → WAV (44.1kHz, 16-bit stereo)"},
        {ImportMode::youtube, "/in/Song.webm", ""},
        {ImportMode::stems, "/in/Song.mp3", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(conversionNote(c.mode, QString::fromUtf8(c.file)), QString::fromUtf8(c.note)) << c.file;
    EXPECT_EQ(conversionNote(ImportMode::convert, std::nullopt), "");
}

TEST(ImportFiles, DurationsAndTempos) {
    // Seconds are cut off, not rounded: 59.9 stays 0:59. Minutes run on past the hour, so 3725 s
    // is 62 × 60 + 5, or 62:05, and NaN falls back to 0:00.
    const std::vector<std::pair<double, const char*>> durations = {
        {0, "0:00"}, {59.9, "0:59"}, {185.2, "3:05"}, {245.7, "4:05"}, {3725, "62:05"}, {NAN, "0:00"}};
    for (const auto& [s, text] : durations) EXPECT_EQ(ui::formatTime(s), text) << s;
    // Tempos are rounded to the nearest whole number, unlike durations, and an infinite one
    // becomes a dash.
    const std::vector<std::pair<double, const char*>> tempos = {{120.7, "121"}, {119.99, "120"}, {99.4, "99"}, {INFINITY, "—"}};
    for (const auto& [bpm, text] : tempos) EXPECT_EQ(ui::wholeBpmText(bpm), QString::fromUtf8(text)) << bpm;

    // The tempo of 120 and the 4/4 come from a fresh ImportFields. The key has no text until it is
    // set, and then stands between the two.
    ImportFields f;
    f.duration = 210;
    EXPECT_EQ(detailsLine(f).join(" | "), "120 BPM | · 4/4 | · 3:30");
    f.key = "Am";
    EXPECT_EQ(detailsLine(f).join(" | "), "120 BPM | · Am | · 4/4 | · 3:30");
}
