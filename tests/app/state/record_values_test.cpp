// Records as QML reads them: typed values evaluated by a real QML engine, and
// the application state's published records and record-taking operations.
#include "app/state/RecordValues.h"
#include "tests/app/state/AppStateRig.h"

#include <QQmlEngine>

using namespace vellor;
using namespace vellor::test;

namespace {

// Instruments go in as vocals, Bass, drums, but readers see them in sorted order, with Bass first
// and vocals at index 2. Fields left unset here, such as the album, let a test check what QML gets
// for a missing value.
Song nightDrive() {
    Song s;
    s.id = "night";
    s.title = "Night Drive";
    s.artist = "The Band";
    s.year = 1999;
    s.bpm = 92.5;
    s.timeSignature = {6, 8};
    s.key = "F#m";
    s.duration = 245;
    for (const char* name : {"vocals", "Bass", "drums"}) {
        InstrumentConfig c;
        c.name = std::string("The ") + name;
        c.stemFile = std::string("stems/") + name + ".wav";
        s.instruments[name] = c;
    }
    // The two numbers after the name are the first and last bar, both included: Verse runs from 5
    // to 12, which is 12 - 5 + 1 = 8 bars.
    s.structure = {{"Intro", 1, 4, 1}, {"Verse", 5, 12, 2}};
    return s;
}

// Evaluates `expression` with `name` bound to `value`, as a binding would.
QString evaluate(QQmlEngine& engine, const char* name, const QVariant& value, const char* expression) {
    // The name stays on the engine's global object after the call, so a later call with the same
    // name replaces the value.
    engine.globalObject().setProperty(QString::fromLatin1(name), engine.toScriptValue(value));
    const QJSValue result = engine.evaluate(QString::fromLatin1(expression));
    // An expression that throws comes back as text with its message, so the comparison in the test
    // fails and shows the reason.
    return result.isError() ? QStringLiteral("error: ") + result.toString() : result.toString();
}

} // namespace

TEST(RecordValues, QmlReadsRecordsByTheirFieldNames) {
    QQmlEngine engine;
    const QVariant song = QVariant::fromValue(SongValue(nightDrive()));

    // The entry stores 92.5 as the song's tempo and 96 as its override; effectiveBpm has to give
    // 96.
    SetlistEntry played("night", "Night Drive", "The Band", 92.5, 245.0, "");
    played.bpmOverride = 96;
    // A waltz has three beats, which is the 3 expected from the second entry of the setlist.
    SetlistEntry warmUp = SetlistEntry::dummy("Warm-up", "", 100, TimeSignature::waltz, true, std::nullopt, {}, "");
    const QVariant entry = QVariant::fromValue(SetlistEntryValue(played));
    const QVariant setlist = QVariant::fromValue(SetlistValue(PerformanceSetlist("Friday", {played, warmUp})));
    const QVariant trim = QVariant::fromValue(TrimValue(TrimSettings{12.5, 200}));

    struct Row { const char* name; const QVariant* value; const char* expression; const char* text; };
    // Each expression turns its result into a string, so numbers are compared as QML prints them:
    // 92.5 keeps its fraction and 200 shows none. The countInBars row uses === because an unset
    // optional must arrive as null and not as undefined or 0.
    for (const Row& r : {
             Row{"song", &song, "song.title", "Night Drive"},
             Row{"song", &song, "song.bpm", "92.5"},
             Row{"song", &song, "song.key", "F#m"},
             Row{"song", &song, "song.album", ""},
             Row{"song", &song, "song.year", "1999"},
             Row{"song", &song, "song.timeSignature.beats + '/' + song.timeSignature.noteValue", "6/8"},
             Row{"song", &song, "song.stemNames.join(',')", "Bass,drums,vocals"},
             Row{"song", &song, "song.instruments.length + ' ' + song.instruments[2].name", "3 The vocals"},
             Row{"song", &song, "song.structure[1].name + ' ' + song.structure[1].barCount", "Verse 8"},
             Row{"entry", &entry, "entry.songTitle + ' ' + entry.effectiveBpm", "Night Drive 96"},
             Row{"entry", &entry, "entry.countInBars === null && entry.songDuration === 245", "true"},
             Row{"setlist", &setlist, "setlist.name + ' ' + setlist.entries.length", "Friday 2"},
             Row{"setlist", &setlist, "setlist.entries[1].isDummy + ' ' + setlist.entries[1].timeSignature.beats",
                 "true 3"},
             Row{"setlist", &setlist, "setlist.transitionMode", "manual"},
             Row{"trim", &trim, "trim.startTime + '-' + trim.endTime", "12.5-200"},
         })
        EXPECT_EQ(evaluate(engine, r.name, *r.value, r.expression), QString::fromUtf8(r.text)) << r.expression;
}

class PublishedRecords : public AppStateRig {};

TEST_F(PublishedRecords, RecordsReachQmlTypedAndComeBackWhole) {
    writeSong({"alpha"});
    writeSong({"beta"});
    start();
    // With nothing selected and no setlist entered, these records must read as null in QML, not as
    // records with empty fields.
    EXPECT_TRUE(app->property("selectedSong").isNull());
    EXPECT_TRUE(app->property("activeSetlist").isNull());
    EXPECT_TRUE(app->property("activeTrimSettings").isNull());

    const QVariantList songs = app->property("songs").toList();
    ASSERT_EQ(songs.size(), 2);
    // recordOf gives back the C++ record inside the typed value, so the comparison covers the
    // whole song and not just the properties QML can see.
    EXPECT_EQ(recordOf<SongValue>(songs[1]), song("beta"));
    select("alpha");
    EXPECT_EQ(recordOf<SongValue>(app->property("selectedSong")), song("alpha"));

    // A trim from QML is a typed value; a map is refused and changes nothing.
    app->setProperty("activeTrimSettings", QVariant::fromValue(TrimValue(TrimSettings{1, 9})));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{1, 9}));
    // The map has the right field names and different numbers, so a conversion by name would show
    // up as 2 and 3 in the next check.
    app->setProperty("activeTrimSettings", QVariantMap{{"startTime", 2}, {"endTime", 3}});
    EXPECT_EQ(app->activeTrimSettings(), (TrimSettings{1, 9}));
    EXPECT_TRUE(logs.contains("[AppState] ❌ Not a trim"));
    // A null value is the way to clear the trim, unlike the map above, which is refused and leaves
    // the old trim in place.
    app->setProperty("activeTrimSettings", QVariant::fromValue(nullptr));
    EXPECT_FALSE(app->activeTrimSettings());

    // Live mode from the setlist value a screen hands back.
    const PerformanceSetlist friday("Friday", {SetlistEntry("beta", "Song beta", "", 120, 8.0, "")});
    app->enterLiveMode(QVariant::fromValue(SetlistValue(friday)));
    ASSERT_TRUE(app->activeSetlist());
    EXPECT_EQ(app->activeSetlist()->id, friday.id);
    EXPECT_EQ(app->property("activeSetlist").value<SetlistValue>().entries().size(), 1);
    // The refused value must not end live mode or replace the setlist entered before it.
    app->enterLiveMode(QVariant(QVariantMap{{"name", "not a setlist"}}));
    EXPECT_EQ(app->activeSetlist()->id, friday.id);
    EXPECT_TRUE(logs.contains("[AppState] ❌ Not a setlist"));

    // The mix goes out and comes back as a typed value.
    const QVariant mix = app->captureMixerSnapshotValue();
    // Stops here if the value holds no snapshot, since the next line dereferences it.
    ASSERT_TRUE(recordOf<MixerSnapshotValue>(mix));
    EXPECT_EQ(*recordOf<MixerSnapshotValue>(mix), app->captureMixerSnapshot());
    EXPECT_EQ(mix.value<MixerSnapshotValue>().stemVolumes().keys(), (QStringList{"bass", "drums"}));
}
