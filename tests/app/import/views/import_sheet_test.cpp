// The sheet on screen: navigation, the mode step, the details step and the
// review step, each drawn into the test output.
#include "tests/app/import/views/ImportSheetRig.h"
#include "tests/fakes/FakeYtDlp.h"

#include <QFile>
#include <QLocale>
#include <QQmlEngine>
#include <QQmlError>
#include <QSignalSpy>

using namespace vellor;
using namespace vellor::importviews::test;

namespace {

class ImportSheetTest : public ImportSheetRig {};

} // namespace

TEST_F(ImportSheetTest, NavigationFollowsTheStepAndTheFields) {
    show();
    const QString wav = audio("Song.wav");
    struct Case {
        const char* name;
        std::function<void(ImportViewModel&)> set;
        bool back;
        const char* button; // "next", "import"
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"mode step", [](auto& m) { m.setStep(0); }, false, "next", true},
        {"stems without files", [](auto& m) { m.setStep(1); }, true, "next", false},
        {"full mix without a file", [](auto& m) { m.setMode(ImportMode::fullMix); }, true, "next", false},
        {"full mix with a file", [&](auto& m) { finish(m.loadFullMix(wav)); }, true, "next", true},
        {"details without a title", [](auto& m) { m.setStep(2); m.setTitle(""); }, true, "next", false},
        {"details at 0 BPM", [](auto& m) { m.setTitle("Song"); m.setBpm(0); }, true, "next", false},
        {"details complete", [](auto& m) { m.setBpm(120); }, true, "next", true},
        // No separation tool and no server: Import waits for the go-ahead.
        {"review", [](auto& m) { m.setStep(3); }, true, "import", false},
        {"review, mix kept whole", [](auto& m) { m.setKeepWholeMix(true); }, true, "import", true},
        {"review without a title", [](auto& m) { m.setTitle(""); }, true, "import", false},
    };
    for (const Case& c : cases) {
        c.set(model());
        loaded();
        EXPECT_EQ(shown("importBack"), c.back) << c.name;
        const bool import = std::string(c.button) == "import";
        EXPECT_EQ(shown("importSong"), import) << c.name;
        EXPECT_EQ(shown("importNext"), !import) << c.name;
        QQuickItem* button = find(import ? "importSong" : "importNext");
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.name;
    }

    // The buttons move one step at a time; the step bar follows.
    model().setTitle("Song");
    click(find("importBack"));
    EXPECT_EQ(model().step(), 2);
    click(find("importNext"));
    EXPECT_EQ(model().step(), 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(find(QStringLiteral("stepSegment%1").arg(i))->property("color").value<QColor>(),
                                          find("stepSegment0")->property("color").value<QColor>());
}

TEST_F(ImportSheetTest, OnlyTheCloseButtonClosesIt) {
    show();
    QStringList warnings;
    QObject::connect(view->engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& errors) {
        for (const QQmlError& e : errors) warnings << e.toString();
    });
    model().setStep(1);
    key(Qt::Key_Escape);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(8, 8)); // outside the sheet
    settle();
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(app->showImport());

    closeSheet();

    // Opened again: a new model at step 0 with its defaults.
    open();
    EXPECT_EQ(model().step(), 0);
    EXPECT_EQ(model().modeText(), "stems");

    // Closed on the review and details steps and opened again: the steps
    // never read the model that went.
    for (int step : {3, 2}) {
        model().setStep(step);
        settle();
        closeSheet();
        open();
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(ImportSheetTest, ModeCardsChooseTheModeAndItsRows) {
    // The tool check finds a yt-dlp in the tools folder: its badge shows.
    fakes::writeFakeYtDlp(home.home() + "/vellor-tools/bin/yt-dlp");
    show(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(pumpUntil([&] { return service().ytdlpAvailable(); }));
    EXPECT_TRUE(shown("ytdlpBadge"));
    EXPECT_TRUE(shown("cloudBadge"));
    EXPECT_EQ(text(find("stepTitle")), model().stepTitle());

    struct Case {
        const char* card;
        const char* mode;
        bool stemCount, autoSeparate, cloudNote;
    };
    const std::vector<Case> cases = {
        {"modeFullMix", "fullMix", true, false, true},
        {"modeConvert", "convert", true, true, true},
        {"modeYoutube", "youtube", true, true, true},
        {"modeStems", "stems", false, false, false},
    };
    for (const Case& c : cases) {
        click(find(c.card));
        EXPECT_EQ(model().modeText(), c.mode);
        EXPECT_TRUE(find(c.card)->property("selected").toBool()) << c.card;
        EXPECT_EQ(shown("stemCountRow"), c.stemCount) << c.card;
        EXPECT_EQ(shown("autoSeparate"), c.autoSeparate) << c.card;
        EXPECT_EQ(shown("cloudNote"), c.cloudNote) << c.card;
    }
    grab("import_mode.png");

    // The stem count and the switch keep their values across modes.
    click(find("modeFullMix"));
    click(find("stems6"));
    click(find("modeStems"));
    click(find("modeConvert"));
    EXPECT_EQ(model().stemCount(), 6);
    click(find("autoSeparate"));
    EXPECT_FALSE(model().autoSeparateAfterConvert());
}

// A Full Mix with no separation tool and no analysis server: the mode and
// review steps say so before anything runs, Import waits for the go-ahead
// to keep the mix whole, and nothing is sent anywhere.
TEST_F(ImportSheetTest, FullMixWithoutSeparationSaysSoFirst) {
    show();
    ASSERT_FALSE(vm->separationAvailable());
    EXPECT_FALSE(shown("modeSeparationNote")); // stems mode separates nothing
    click(find("modeFullMix"));
    EXPECT_TRUE(vm->separationMissing());
    EXPECT_TRUE(shown("modeSeparationNote"));
    EXPECT_FALSE(shown("keepWholeMix"));
    EXPECT_EQ(text(findIn(find("modeSeparationNote"), "separationNote")), importviews::ImportSheetModel::separationNote());
    EXPECT_EQ(find("modeFullMix")->property("tag").toString(), "SEPARATION NOT SET UP");
    grab("import_mode_no_tool.png");
    // A conversion separates only with auto-separation on.
    click(find("modeConvert"));
    EXPECT_TRUE(shown("modeSeparationNote"));
    click(find("autoSeparate"));
    EXPECT_FALSE(shown("modeSeparationNote"));
    click(find("modeFullMix"));

    finish(model().loadFullMix(audio("Whole Song.wav")));
    loaded();
    model().setStep(3);
    settle();
    EXPECT_TRUE(shown("reviewSeparationNote"));
    EXPECT_TRUE(shown("keepWholeMix"));
    EXPECT_TRUE(shown("importSong"));
    EXPECT_FALSE(find("importSong")->isEnabled());
    EXPECT_EQ(text(findIn(find("action0"), "actionText")),
              "Separate into 4 stems: not possible until stem separation is set up");
    grab("import_fullmix_no_tool.png");

    click(find("keepWholeMix"));
    EXPECT_TRUE(model().keepWholeMix());
    EXPECT_TRUE(find("importSong")->isEnabled());
    EXPECT_EQ(text(findIn(find("chip0"), "chipText")), "FULL MIX");
    EXPECT_EQ(text(findIn(find("action0"), "actionText")), "Keep the whole mix as one stem (no stem separation here)");
    click(find("importSong"));
    ASSERT_TRUE(pumpUntil([&] { return !model().isProcessing() && !app->showImport(); }));
    EXPECT_EQ(model().statusMessage(), "Song imported successfully!");
    EXPECT_FALSE(logs.contains("Trying cloud API"));
    EXPECT_FALSE(logs.contains("[CloudSep]"));
    EXPECT_TRUE(logs.contains("[Import] No stem separation here: kept the whole mix as one stem (other.wav)"));

    // The note's button leads to the setup wizard.
    open();
    click(find("modeFullMix"));
    QSignalSpy setup(sheet, SIGNAL(setupRequested()));
    click(findIn(find("modeSeparationNote"), "openSetup"));
    EXPECT_EQ(setup.count(), 1);
    EXPECT_FALSE(app->showImport());

    // With the tool installed there is nothing to say.
    test::writeFile(home.home() + "/vellor-tools/bin/demucs", "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(home.home() + "/vellor-tools/bin/demucs", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    open();
    click(find("modeFullMix"));
    EXPECT_TRUE(vm->separationAvailable());
    EXPECT_FALSE(shown("modeSeparationNote"));
    EXPECT_EQ(find("modeFullMix")->property("tag").toString(), "AI SEPARATION");
}

TEST_F(ImportSheetTest, CloudNoteOnlyWithAServer) {
    show();
    EXPECT_FALSE(vm->cloudEnabled());
    click(find("modeFullMix"));
    EXPECT_TRUE(shown("stemCountRow"));
    EXPECT_FALSE(shown("cloudNote"));
    EXPECT_FALSE(shown("cloudBadge"));
}

TEST_F(ImportSheetTest, DetailsStepMenusAndTempo) {
    show();
    model().setMode(ImportMode::fullMix);
    finish(model().loadFullMix(audio("Night Drive.wav", 3.5)));
    loaded();
    model().setStep(2);
    settle();
    EXPECT_EQ(text(find("titleField")), "Night Drive");
    EXPECT_EQ(text(find("bpmField")), "120");
    EXPECT_EQ(find("keyMenu")->property("displayText").toString(), "Unknown");
    EXPECT_EQ(text(find("durationText")), "0:03");
    EXPECT_TRUE(findIn(find("durationCaption"), "detectedMark")->isVisible());
    EXPECT_FALSE(findIn(find("bpmCaption"), "detectedMark")->isVisible());

    // Key: "Unknown" is the empty key; time signatures of 2 to 7 over 4 or 8.
    EXPECT_EQ(vm->keyChoices().size(), 25);
    vm->setKeyIndex(int(vm->keyChoices().indexOf("F#m")));
    EXPECT_EQ(model().key(), "F#m");
    vm->setKeyIndex(0);
    EXPECT_EQ(model().key(), "");
    EXPECT_EQ(vm->beatChoices(), QStringList({"2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(vm->noteChoices(), QStringList({"4", "8"}));
    vm->setBeatIndex(4);
    vm->setNoteIndex(1);
    EXPECT_EQ(model().timeBeats(), 6);
    EXPECT_EQ(model().timeNoteValue(), 8);
    settle();
    EXPECT_EQ(find("beatsMenu")->property("displayText").toString(), "6");
    EXPECT_EQ(find("noteMenu")->property("displayText").toString(), "8");

    // Typed tempos, read in the user's locale; unusable ones keep the tempo.
    struct Case {
        const char* locale;
        const char* typed;
        double bpm;
    };
    const std::vector<Case> cases = {
        {"en_US", "128.5", 128.5}, {"en_US", "abc", 128.5}, {"en_US", "0", 128.5},  {"en_US", "-5", 128.5},
        {"en_US", "inf", 128.5},   {"de_DE", "96,25", 96.25}, {"de_DE", "abc", 96.25}, {"de_DE", "inf", 96.25},
        {"de_DE", "128,5", 128.5}, {"de_DE", "0", 128.5},   {"de_DE", "-5", 128.5},
    };
    const QLocale before;
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        vm->setBpmText(QString::fromLatin1(c.typed));
        EXPECT_EQ(model().bpm(), c.bpm) << c.locale << " " << c.typed;
    }
    EXPECT_EQ(vm->bpmText(), "128,5");
    // A detected key outside the choices is shown as it was found.
    model().setKey("C major");
    settle();
    EXPECT_EQ(vm->keyIndex(), -1);
    EXPECT_EQ(find("keyMenu")->property("displayText").toString(), "C major");
    vm->setKeyIndex(22);
    EXPECT_EQ(model().key(), "Am");

    // Through the field: a usable tempo counts as it is typed; a refused
    // entry leaves the tempo and, once the field is left, shows it again.
    QQuickItem* field = find("bpmField");
    field->forceActiveFocus();
    auto type = [&](const char* typed) {
        field->setProperty("text", QString::fromLatin1(typed));
        QMetaObject::invokeMethod(field, "textEdited");
        settle();
    };
    type("140,5");
    EXPECT_EQ(model().bpm(), 140.5);
    type("abc");
    EXPECT_EQ(model().bpm(), 140.5);
    EXPECT_EQ(text(field), "abc");
    QMetaObject::invokeMethod(field, "editingFinished");
    settle();
    EXPECT_EQ(text(field), "140,5");
    grab("import_details.png");
    QLocale::setDefault(before);
}

TEST_F(ImportSheetTest, ReviewShowsTheSongChipsAndActions) {
    show();
    QStringList files;
    for (const char* name : {"vocals", "bass", "drums", "guitar", "keys", "synth", "click", "perc", "vox", "gtr",
                             "piano", "pad"})
        files << audio(QStringLiteral("Big Band-%1.wav").arg(QLatin1String(name)), 1);
    finish(model().loadStems(files));
    loaded();
    model().setKey("Am");
    model().setStep(3);
    settle();

    QQuickItem* chips = find("chips");
    EXPECT_EQ(text(findIn(find("chip0"), "chipText")), "VOCALS");
    EXPECT_EQ(text(findIn(find("chip1"), "chipText")), "BASS");
    EXPECT_EQ(text(findIn(find("chip11"), "chipText")), "OTHER");
    // Twelve chips do not fit one row: the last ones wrap below the first.
    EXPECT_GT(find("chip11")->y(), find("chip0")->y());
    EXPECT_EQ(find("chip0")->y(), 0);
    EXPECT_GE(chips->height(), 2 * find("chip0")->height());

    QStringList actions;
    for (int i = 0; i < 3; ++i) actions << text(findIn(find(QStringLiteral("action%1").arg(i)), "actionText"));
    EXPECT_EQ(actions, QStringList({"Create .vellor package in song library", "Generate song.json with metadata",
                                    "Song will be available immediately"}));
    EXPECT_EQ(text(find("reviewTitle")), "Big Band");
    grab("import_review_12_stems.png");
}
