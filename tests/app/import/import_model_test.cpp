/*
 * Checks the import view model and the functions around it: step rules, expected instruments,
 * names read from files, slugs, package folders and the guessed song structure. Most tests walk a
 * table and build a fresh model per row, so no row sees another's values. Small helpers flatten
 * lists into one string, which lets a row state its whole expected result. The ImportLoads tests
 * at the end read real files: they start loadFullMix or loadStems, finish the returned task, then
 * look at the fields and the signals sent on the way.
 */
#include "app/import/ImportPackage.h"
#include "app/import/ImportTypes.h"
#include "app/import/ImportViewModel.h"
#include "platform/core/Log.h"
#include "tests/app/import/ImportTestSupport.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vellor;
using Mode = ImportMode;

namespace {

// Joins in list order without sorting, so a comparison also checks the order.
std::string names(const std::vector<QString>& list) {
    QStringList l;
    for (const auto& n : list) l << n;
    return l.join(QLatin1Char(',')).toStdString();
}

// Writes "name start-end" with both bars included, and adds " xN" when the repeat count is not 1.
// A table text without an "x" therefore also asserts a count of 1.
std::string sections(const std::vector<SongSection>& list) {
    std::string out;
    for (const auto& s : list) {
        if (!out.empty()) out += ", ";
        out += s.name + " " + std::to_string(s.startBar) + "-" + std::to_string(s.endBar);
        if (s.repeatCount != 1) out += " x" + std::to_string(s.repeatCount);
    }
    return out;
}

// The paths, such as /x/bass.wav, need not exist: these files are handed straight to setStemFiles
// and their audio is not read.
std::vector<StemFile> stems(std::initializer_list<StemType> types) {
    std::vector<StemFile> files;
    for (StemType t : types) files.push_back(StemFile::make(QStringLiteral("/x/") + rawValue(t) + ".wav", t));
    return files;
}

} // namespace

// Pins the starting values on which the rows below rely, since they set just the fields they are
// about. Step 0 can advance at once, but an empty title holds the import.
TEST(ImportModel, NewModelHoldsTheDefaults) {
    const auto m = ImportViewModel::create();
    EXPECT_EQ(m->step(), 0);
    EXPECT_EQ(m->mode(), Mode::stems);
    EXPECT_EQ(m->stemCount(), 4);
    EXPECT_TRUE(m->autoSeparateAfterConvert());
    EXPECT_EQ(m->bpm(), 120.0);
    EXPECT_EQ(m->timeBeats(), 4);
    EXPECT_EQ(m->timeNoteValue(), 4);
    EXPECT_EQ(m->duration(), 0.0);
    for (const QString& text : {m->urlText(), m->fullMixSize(), m->title(), m->artist(), m->key(), m->genre(),
                                m->detectedKey(), m->statusMessage()})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(m->fullMixFile());
    EXPECT_TRUE(m->stemFiles().empty());
    EXPECT_FALSE(m->isAnalyzing() || m->isProcessing() || m->aiLookupDone());
    EXPECT_EQ(m->stepTitle(), "Choose how to import your song");
    EXPECT_TRUE(m->canAdvance());
    EXPECT_FALSE(m->canImport());
    // What views see: 22 published fields and the derived ones.
    EXPECT_EQ(m->property("mode").toString(), "stems");
    // Goes through Qt's property system by name, with the mode as text; the getter then has to
    // give the matching enum value.
    EXPECT_TRUE(m->setProperty("mode", QStringLiteral("youtube")));
    EXPECT_EQ(m->mode(), Mode::youtube);
}

// Step 1 has a title per mode. A step outside 0 to 3, here 4 and -1, gives an empty title.
TEST(ImportModel, StepTitles) {
    struct Case {
        int step;
        Mode mode;
        const char* title;
    };
    const Case cases[] = {
        {0, Mode::youtube, "Choose how to import your song"}, {1, Mode::fullMix, "Add your audio file"},
        {1, Mode::stems, "Add your stem files"},              {1, Mode::convert, "Drop an audio file to convert"},
        {1, Mode::youtube, "Paste a URL to download"},        {2, Mode::stems, "Review song details"},
        {3, Mode::fullMix, "Ready to import"},                {4, Mode::stems, ""},
        {-1, Mode::stems, ""},
    };
    for (const Case& c : cases) {
        const auto m = ImportViewModel::create();
        m->setStep(c.step);
        m->setMode(c.mode);
        EXPECT_EQ(m->stepTitle(), QString::fromUtf8(c.title)) << c.step;
    }
}

// Step 1 asks for a stem in stems mode and for a readable audio file in the other modes; step 2
// asks for a non-empty title and a tempo above 0. The import needs that title and tempo too, and
// is held by a loaded file that is not audio, even where Next is allowed.
TEST(ImportModel, NextAndImportButtons) {
    // `notAudio` differs from `none`: a file is loaded but cannot be read, which blocks the import
    // where having no file does not.
    enum class File { none, audio, notAudio };
    struct Case {
        const char* what;
        int step;
        Mode mode;
        File file;
        bool withStem;
        const char* title;
        double bpm;
        bool canAdvance, canImport;
    };
    const Case cases[] = {
        {"mode step", 0, Mode::stems, File::none, false, "", 120, true, false},
        {"stems without files", 1, Mode::stems, File::audio, false, "", 120, false, false},
        {"stems with one", 1, Mode::stems, File::none, true, "", 120, true, false},
        {"full mix without file", 1, Mode::fullMix, File::none, true, "", 120, false, false},
        {"URL mode: only a downloaded file counts", 1, Mode::youtube, File::none, false, "", 120, false, false},
        {"URL mode with the file", 1, Mode::youtube, File::audio, false, "", 120, true, false},
        {"convert with file", 1, Mode::convert, File::audio, false, "", 120, true, false},
        {"a file that is no audio holds the step", 1, Mode::fullMix, File::notAudio, false, "", 120, false, false},
        {"details without title", 2, Mode::stems, File::none, false, "", 120, false, false},
        {"tempo 0", 2, Mode::stems, File::none, false, "Song", 0, false, false},
        {"a title of one space counts", 2, Mode::stems, File::none, false, " ", 0.5, true, true},
        {"review", 3, Mode::stems, File::none, false, "Song", 120, true, true},
        {"a file that is no audio holds the import", 3, Mode::convert, File::notAudio, false, "Song", 120, true, false},
        {"beyond", 7, Mode::stems, File::none, false, "", -1, true, false},
    };
    // Made once and shared by all rows: half a second of real audio, and a one-byte file that has
    // nothing but its name in common with an MP3.
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav")), noise = dir.filePath(QStringLiteral("x.mp3"));
    ASSERT_TRUE(test::makeTone(tone, 0.5));
    test::writeFile(noise, "x");
    for (const Case& c : cases) {
        const auto m = ImportViewModel::create();
        m->setStep(c.step);
        m->setMode(c.mode);
        // Set in every row, so the URL row without a file proves that an address alone does not
        // open the next step.
        m->setUrlText(QStringLiteral("https://example.com/watch?v=1"));
        if (c.withStem) m->setStemFiles(stems({StemType::bass}));
        m->setTitle(QString::fromUtf8(c.title));
        m->setBpm(c.bpm);
        if (c.file != File::none) {
            // Through the real load.
            LogCapture quiet(true);
            test::finish(m->loadFullMix(c.file == File::audio ? tone : noise));
            // Loading a file replaces the title with its name, here "tone" or "x", so the row's
            // title and tempo are set again before the checks.
            m->setTitle(QString::fromUtf8(c.title));
            m->setBpm(c.bpm);
        }
        EXPECT_EQ(m->canAdvance(), c.canAdvance) << c.what;
        EXPECT_EQ(m->canImport(), c.canImport) << c.what;
    }
}

// instrumentNames gives the order of the list and buildInstruments numbers it; the two are checked
// together because the output channel comes from the position in that list.
TEST(ImportModel, InstrumentsTheImportExpects) {
    struct Case {
        const char* what;
        Mode mode;
        bool autoSeparate;
        int stemCount;
        std::vector<StemFile> files;
        const char* names;
        // buildInstruments: "name@channel" in name order
        const char* instruments;
    };
    // The channel is the position counted from 0, plus 2: in "vocals,bass,drums,other" vocals gets
    // 2, bass 3, drums 4 and other 5. The expected text looks unordered because the result is
    // walked by name. In the repeated-type row custom is 2, bass 3 and custom_2 4, so the number
    // suffix keeps the names distinct without changing the channels.
    const Case cases[] = {
        {"full mix always separates", Mode::fullMix, false, 4, {}, "vocals,bass,drums,other",
         "bass@3 drums@4 other@5 vocals@2"},
        {"six stems", Mode::fullMix, true, 6, {}, "vocals,bass,drums,guitar,piano,other",
         "bass@3 drums@4 guitar@5 other@7 piano@6 vocals@2"},
        {"any other count gives four", Mode::convert, true, 5, {}, "vocals,bass,drums,other",
         "bass@3 drums@4 other@5 vocals@2"},
        {"convert without separation", Mode::convert, false, 6, {}, "full mix", "full mix@2"},
        {"URL without separation", Mode::youtube, false, 4, {}, "full mix", "full mix@2"},
        {"stems in list order; a repeated type is numbered", Mode::stems, false, 6,
         stems({StemType::custom, StemType::bass, StemType::custom}), "custom,bass,custom_2",
         "bass@3 custom@2 custom_2@4"},
        {"no stems yet", Mode::stems, true, 4, {}, "", ""},
    };
    for (const Case& c : cases) {
        const auto m = ImportViewModel::create();
        m->setMode(c.mode);
        m->setAutoSeparateAfterConvert(c.autoSeparate);
        m->setStemCount(c.stemCount);
        m->setStemFiles(c.files);
        EXPECT_EQ(names(m->instrumentNames()), c.names) << c.what;
        std::string got;
        // Walks name and instrument pairs in name order. The stem path is relative and built from
        // the instrument's name, so a second custom stem points to stems/custom_2.wav and not to
        // its source file.
        for (const auto& [name, inst] : m->buildInstruments()) {
            if (!got.empty()) got += ' ';
            got += name + "@" + std::to_string(inst.outputChannel);
            EXPECT_EQ(inst.name, name);
            EXPECT_EQ(inst.stemFile, "stems/" + name + ".wav");
            EXPECT_FALSE(inst.midiFile || inst.sampleDir);
            EXPECT_EQ(inst.humanization, HumanizationProfile::standard);
            EXPECT_EQ(inst.playbackMode, PlaybackMode::stem);
        }
        EXPECT_EQ(got, c.instruments) << c.what;
    }
}

// A name loses its extension, a leading track number and a trailing tag such as "_final", and what
// remains is split at a dash into artist and title. With no dash the artist stays empty.
TEST(ImportModel, FileNamesGiveTitleAndArtist) {
    struct Case {
        const char* file;
        const char* title;
        const char* artist;
    };
    // "03 - Artist Name - Song Title.mp3" loses ".mp3" and "03 - ", then splits at the remaining
    // dash. The number prefix is case-sensitive ("track 7." goes, "Track 7." stays), the extension
    // is not. "Song.mp3.wav" loses both endings but "Song.wav.mp3" just the last, so the order in
    // which endings are tried matters. In "My Song - final" the last word follows a dash, not an
    // underscore, and is therefore the title.
    const Case cases[] = {
        {"03 - Artist Name - Song Title.mp3", "Song Title", "Artist Name"},
        {"track 7. Song Title_final.wav", "Song Title", ""},
        {"Track 7. Song Title_final.WAV", "Track 7. Song Title", ""},
        {"My Song - final.flac", "final", "My Song"},
        {"Song Title_final.m4a", "Song Title", ""},
        {"Song.mp3.wav", "Song", ""},
        {"Song.wav.mp3", "Song.wav", ""},
        {"Artist \u2013 Title.opus", "Title", "Artist"},
        {"Artist\u2014Title.webm", "Title", "Artist"},
        {"007) Bond Theme_Remastered.aiff", "Bond Theme", ""},
        {"Demo_v12.ogg", "Demo", ""},
        {"\u0661\u0662 - Title.wav", "Title", ""}, // Arabic-Indic digits are digits too
        {"  Spaced\t.wma", "Spaced", ""},
        {".wav", "", ""},
    };
    for (const Case& c : cases) {
        const ParsedName p = parseFilename(QString::fromUtf8(c.file));
        // Read as UTF-8 because the rows contain dashes and digits outside ASCII.
        EXPECT_EQ(p.title, QString::fromUtf8(c.title)) << c.file;
        EXPECT_EQ(p.artist, QString::fromUtf8(c.artist)) << c.file;
    }
}

// stemTypeFrom guesses from any text and falls back to `other`; stemTypeFromRaw accepts exact
// stored names and gives nothing for the rest. "BassDrum" names two types and must give bass, so
// the order of the guesses matters. Matching also works inside words, as "BassDrum" shows.
TEST(ImportModel, StemTypes) {
    const std::pair<const char*, StemType> cases[] = {
        {"Lead Vox", StemType::vocals},   {"BassDrum", StemType::bass},        {"Monkey Business", StemType::piano},
        {"Percussion", StemType::drums},  {"Metronome", StemType::click},      {"Strings", StemType::other},
        {"VOCALS", StemType::vocals},     {"gtr-di", StemType::guitar},        {"Synth Pad", StemType::piano},
        {"", StemType::other},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(stemTypeFrom(QString::fromUtf8(name)), type) << name;

    // Every listed type must survive the way to its raw name and back. The joined text also pins
    // spelling and order.
    QStringList raws;
    for (StemType t : allStemTypes()) {
        raws << rawValue(t);
        EXPECT_EQ(stemTypeFromRaw(rawValue(t)), t);
    }
    EXPECT_EQ(raws.join(' '), "vocals bass drums guitar piano other click custom");
    // A capital letter or a leading space is enough to be refused, and so is "full mix", which is
    // an instrument name but not a stem type.
    for (const char* other : {"Vocals", "full mix", "", " bass"}) EXPECT_FALSE(stemTypeFromRaw(QString::fromUtf8(other)));
}

TEST(ImportModel, SlugsAndPackageNames) {
    const std::pair<const char*, const char*> slugs[] = {
        {"My Song (Live) #2", "my-song-live-2"}, {"\u00dcber Caf\u00e9", "ber-caf"}, {"!!!", ""},
        {"  --Hello--World--  ", "hello-world"}, {"ABC_123", "abc-123"},           {"", ""},
    };
    for (const auto& [title, slug] : slugs) EXPECT_EQ(makeSlug(QString::fromUtf8(title)), QString::fromUtf8(slug)) << title;

    // Packages are made fresh: a name in use gets "-2", "-3", ...
    QTemporaryDir dir;
    // Neither "a" nor "Songs" exists yet, so the first call has to create the parent folders too.
    const QString songs = dir.filePath(QStringLiteral("a/Songs"));
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        // The call creates the folder as well as choosing its name, which is why the same request
        // gives another name on the next round.
        const auto p = createPackage(songs, QStringLiteral("song"));
        ASSERT_TRUE(p.ok()) << p.error().toStdString();
        made << p->name;
        EXPECT_EQ(p->dir, songs + "/" + p->name + ".vellor");
        EXPECT_EQ(QDir(p->dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).join(' '), "midi samples stems");
    }
    EXPECT_EQ(made.join(' '), "song song-2 song-3");
    // Anything in the way counts as taken, a file too.
    test::writeFile(songs + "/take.vellor", "a file");
    EXPECT_EQ(createPackage(songs, QStringLiteral("take"))->name, "take-2");
}

// The number of bars is duration * bpm / 60 / beats. At 120 bpm in 4 a bar lasts 2 s, so 32 s make
// 16 bars; 33 s make 16.5, counted as 17. Unusable tempo, beats or length all give one section of
// a single bar.
TEST(ImportModel, HeuristicStructure) {
    struct Case {
        double bpm;
        int beats;
        double duration;
        const char* structure;
    };
    // Up to 16 bars the song stays one section. Above that the parts take fixed shares, rounded
    // down: at 100 bars intro 3, verse 18, chorus 14, verse 18, chorus 14, bridge 10, chorus 14,
    // and the outro gets the 9 left over. Short songs hit the minimums of 2 bars for intro and
    // bridge and 4 for verse and chorus. With 17 bars, 3 remain after verse 2: too few for a
    // chorus, so a bridge of 2 and an outro of 1 fill them.
    const Case cases[] = {
        {120, 4, 0, "full song 1-1"},
        {120, 4, 32, "full song 1-16"},
        {120, 4, 33, "intro 1-2, verse 1 3-6, chorus 1 7-10, verse 2 11-14, bridge 15-16, outro 17-17"},
        {120, 4, 36, "intro 1-2, verse 1 3-6, chorus 1 7-10, verse 2 11-14, chorus 2 15-18"},
        {120, 4, 48, "intro 1-2, verse 1 3-6, chorus 1 7-10, verse 2 11-14, chorus 2 15-18, bridge 19-20, chorus 3 21-24"},
        {120, 4, 60,
         "intro 1-2, verse 1 3-7, chorus 1 8-11, verse 2 12-16, chorus 2 17-20, bridge 21-23, chorus 3 24-27, outro 28-30"},
        {120, 4, 200,
         "intro 1-3, verse 1 4-21, chorus 1 22-35, verse 2 36-53, chorus 2 54-67, bridge 68-77, chorus 3 78-91, "
         "outro 92-100"},
        {90, 3, 180,
         "intro 1-2, verse 1 3-18, chorus 1 19-30, verse 2 31-46, chorus 2 47-58, bridge 59-67, chorus 3 68-79, "
         "outro 80-90"},
        {0, 4, 180, "full song 1-1"},
        {std::nan(""), 4, 180, "full song 1-1"},
        {120, 0, 180, "full song 1-1"},
        {120, 4, std::nan(""), "full song 1-1"},
        {120, 4, -5, "full song 1-1"},
        {1e-300, 4, 1e300, "full song 1-1"},
        // A length far beyond any song stops at 10,000 bars.
        {120, 4, 1e12,
         "intro 1-300, verse 1 301-2100, chorus 1 2101-3500, verse 2 3501-5300, chorus 2 5301-6700, bridge 6701-7700, "
         "chorus 3 7701-9100, outro 9101-10000"},
    };
    // Tempo, beats and duration are set directly, with no file loaded, so values that no real file
    // would give can be tried.
    for (const Case& c : cases) {
        const auto m = ImportViewModel::create();
        m->setBpm(c.bpm);
        m->setTimeBeats(c.beats);
        m->setDuration(c.duration);
        EXPECT_EQ(sections(m->buildStructure()), c.structure) << c.bpm << " " << c.beats << " " << c.duration;
    }
}

// For tests that read files: each gets its own temporary folder, and `logs` catches what the loads
// report.
class ImportLoads : public ::testing::Test {
protected:
    // The size text is formatted for a locale, so a fixed one keeps "1.5 MB" from turning into
    // "1,5 MB" on some machines. The default locale holds for the whole process.
    ImportLoads() { QLocale::setDefault(QLocale::c()); }
    QString file(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
    LogCapture logs{true};
};

// The m4a and wma rows need another reader than libsndfile, the flac and wav rows do not; all must
// end in the same fields and the same two status changes.
TEST_F(ImportLoads, DurationsOfFormatsLibsndfileCannotRead) {
    struct Case {
        const char* name;
        QStringList codec;
        double seconds;
    };
    const Case cases[] = {
        {"tone.m4a", {}, 3.0},
        {"tone.wma", {"-c:a", "wmav2"}, 2.5},
        {"tone.flac", {}, 1.5},
        {"tone.wav", {}, 2.0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::makeTone(file(c.name), c.seconds, c.codec)) << c.name;
        const auto m = ImportViewModel::create();
        std::vector<std::pair<bool, QString>> seen;
        // Notes the analysing flag at the moment the status text changes, so the order of the two
        // updates becomes visible.
        QObject::connect(m.get(), &ImportViewModel::statusMessageChanged,
                         [&] { seen.emplace_back(m->isAnalyzing(), m->statusMessage()); });
        test::finish(m->loadFullMix(file(c.name)));
        // The tolerance leaves room for the padding that lossy encoders add to a tone.
        EXPECT_NEAR(m->duration(), c.seconds, 0.1) << c.name;
        EXPECT_EQ(m->fullMixFile(), file(c.name));
        EXPECT_FALSE(m->isAnalyzing());
        // The flag has to change before the text both times: already true when "Reading audio..."
        // appears and already false when it is cleared. A view that reacts to the text then sees a
        // matching flag.
        EXPECT_EQ(seen, (std::vector<std::pair<bool, QString>>{{true, "Reading audio..."}, {false, ""}}));
    }
}

// File, size and names are taken even when the audio cannot be read; just the duration depends on
// a successful read.
TEST_F(ImportLoads, FullMixSetsFileSizeAndNames) {
    const QString junk = file(QStringLiteral("The Band - Not Audio.mp3"));
    // 1,500,000 bytes show as "1.5 MB", so a megabyte counts as 1,000,000 bytes here.
    test::writeFile(junk, QByteArray(1500000, 'x'));
    const auto m = ImportViewModel::create();
    // Both values are set beforehand to tell them apart afterwards: the typed title must be
    // replaced, the duration of 42 must survive the failed read.
    m->setTitle(QStringLiteral("Typed"));
    m->setDuration(42);
    test::finish(m->loadFullMix(junk));
    EXPECT_EQ(m->fullMixFile(), junk);
    EXPECT_EQ(m->fullMixSize(), "1.5 MB");
    EXPECT_EQ(m->title(), "Not Audio");
    EXPECT_EQ(m->artist(), "The Band");
    EXPECT_EQ(m->duration(), 42.0); // not audio: left as it was
    EXPECT_FALSE(m->isAnalyzing());
    EXPECT_EQ(m->statusMessage(), "");
    EXPECT_TRUE(logs.contains("[Import] Failed to read audio duration: "));

    // A second file replaces the title even with an empty one; the artist
    // stays when the new name has none. A missing file keeps the size text.
    test::finish(m->loadFullMix(file(QStringLiteral("missing.wav"))));
    EXPECT_EQ(m->title(), "missing");
    EXPECT_EQ(m->artist(), "The Band");
    EXPECT_EQ(m->fullMixSize(), "1.5 MB");
    // Removing ".wav" and the number prefix "01 - " leaves nothing, so the title becomes empty
    // instead of keeping "missing".
    test::finish(m->loadFullMix(file(QStringLiteral("01 - .wav"))));
    EXPECT_EQ(m->title(), "");
}

// Two loads on one model must not mix: the slower one is asked first and still has to finish
// first.
TEST_F(ImportLoads, LoadsRunInTheOrderAsked) {
    ASSERT_TRUE(test::makeTone(file("long.m4a"), 4.0));
    ASSERT_TRUE(test::makeTone(file("short.wav"), 1.0));
    const auto m = ImportViewModel::create();
    std::vector<std::pair<QString, double>> pairs;
    // Pairs the title with the duration at the moment of the signal. If the second load set its
    // title too early, the first pair would read "short" with 4 seconds.
    QObject::connect(m.get(), &ImportViewModel::durationChanged,
                     [&] { pairs.emplace_back(m->title(), m->duration()); });
    // The slow one (FFprobe) first: the second load waits for it.
    auto first = m->loadFullMix(file("long.m4a"));
    // Started before the first is finished, which makes the two overlap; finishing the first
    // beforehand would prove nothing about the order.
    auto second = m->loadFullMix(file("short.wav"));
    test::finish(std::move(first));
    test::finish(std::move(second));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, "long");
    EXPECT_NEAR(pairs[0].second, 4.0, 0.1);
    EXPECT_EQ(pairs[1].first, "short");
    EXPECT_NEAR(pairs[1].second, 1.0, 0.01);
    EXPECT_EQ(m->title(), "short");
}

// Stems fill in the title just when none was typed, whereas loadFullMix replaces a typed one.
TEST_F(ImportLoads, StemsNameTheSong) {
    ASSERT_TRUE(test::makeTone(file("my-great_song-bass.wav"), 2.0));
    struct Case {
        const char* typed;
        QStringList files;
        const char* title;
        size_t stems;
        double duration;
    };
    // "my-great_song-bass.wav" loses the stem word, its separators become spaces and the words get
    // capitals: "My Great Song". No vocals.wav is created, yet that row still expects one stem, so
    // an unreadable file is listed with the duration left at 0.
    const Case cases[] = {
        {"", {"my-great_song-bass.wav"}, "My Great Song", 1, 2.0},
        {"", {"vocals.wav"}, "", 1, 0.0}, // a single piece names nothing (and cannot be read)
        {"Typed", {"my-great_song-bass.wav"}, "Typed", 1, 2.0},
        {"", {}, "", 0, 0.0},
    };
    for (const Case& c : cases) {
        const auto m = ImportViewModel::create();
        m->setTitle(QString::fromUtf8(c.typed));
        QStringList paths;
        for (const QString& f : c.files) paths << file(f);
        int statusChanges = 0;
        // Connected after the title is set and before the load, so the count covers the load
        // alone; with an empty list it has to stay 0.
        QObject::connect(m.get(), &ImportViewModel::statusMessageChanged, [&] { ++statusChanges; });
        test::finish(m->loadStems(paths));
        EXPECT_EQ(m->title(), QString::fromUtf8(c.title));
        ASSERT_EQ(m->stemFiles().size(), c.stems);
        EXPECT_NEAR(m->duration(), c.duration, 0.01);
        if (paths.isEmpty()) {
            EXPECT_EQ(statusChanges, 0); // no duration read at all
        }
    }
    // More stems add to the list, typed by name, nothing de-duplicated; no
    // longer than the song, they leave its length as it was.
    const auto m = ImportViewModel::create();
    test::finish(m->loadStems({file("my-great_song-bass.wav")}));
    // Longer than the 2 s stem loaded next, so a load that overwrote the duration instead of
    // keeping the longer one would show up as 2.
    m->setDuration(9);
    // "Lead Vox.wav" does not exist and the bass file is already in the list; both are still
    // appended, with the type guessed from the name.
    test::finish(m->loadStems({file("Lead Vox.wav"), file("my-great_song-bass.wav")}));
    std::vector<StemType> types;
    for (const auto& s : m->stemFiles()) types.push_back(s.type);
    EXPECT_EQ(types, (std::vector<StemType>{StemType::bass, StemType::vocals, StemType::bass}));
    // The same path loaded twice gives two entries with separate ids, so either can be addressed
    // on its own.
    EXPECT_NE(m->stemFiles()[0].id, m->stemFiles()[2].id);
    EXPECT_EQ(m->duration(), 9.0);
}
