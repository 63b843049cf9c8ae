// The click-only song sheet of the setlist editor: the form, the metadata
// lookup against a local stand-in for the hosted model, and the entry it adds.
#include "tests/app/setlists/SetlistScreenRig.h"

#include "app/setlists/CreateDummySongModel.h"
#include "platform/core/Log.h"
#include "tests/fakes/FakeHttpServer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vellor::setlists::test {
namespace {

using fakes::FakeHttpServer;
using Result = BPMLookupService::SongResult;

// Wraps the text as the one text block of a content list. The songs a test passes in are therefore
// JSON held as a string inside the outer JSON, and the lookup has to parse twice to reach them.
QByteArray answer(const std::string& text) {
    return QByteArray::fromStdString(nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump());
}

// Each test gets its own server and key. Tests set the server's replies, drive the sheet through
// the model or by clicks, and read the result from the editor's working copy.
class CreateDummySongTest : public SetlistScreenRig {
protected:
    // The editor of a stored setlist of one song, and the click-only sheet over it.
    CreateDummySongModel* openSheet() {
        // The editor is pointed at the fake server here, so a lookup from the sheet ends there.
        // When the editor does not open the result is null, which is why callers assert on it
        // before going on.
        if (!openOneSongEditor(server.baseUrl())) return nullptr;
        editor()->setShowCreateDummy(true);
        EXPECT_TRUE(isOpen("createDummySheet"));
        // The model is read from the popup on each call. A test that shows the sheet again has to
        // fetch it again, because a new showing starts from a fresh form.
        return popup("createDummySheet")->property("model").value<CreateDummySongModel*>();
    }
    bool enabled(const char* name) { return inPopup("createDummySheet", name)->isEnabled(); }

    FakeHttpServer server;
    ScopedEnv key{"ANTHROPIC_API_KEY", "test-key"};
};

// A model over a lookup that is never asked.
class ApplyResult : public ::testing::Test {
protected:
    // Supplies a complete configuration on a loopback address. The test calls applyResult()
    // directly, so no reply is needed.
    static BPMLookupService::Config config() {
        BPMLookupService::Config c;
        c.apiBase = QStringLiteral("http://127.0.0.1:9");
        c.apiKey = QStringLiteral("test-key");
        return c;
    }
};

TEST_F(ApplyResult, CopiesOnlyUsableFields) {
    // One row is a lookup result plus the form expected after applying it. A field that must be
    // left alone is expected to hold its typed value.
    struct Case {
        const char* what;
        Result result;
        QString title, artist, bpm, key;
        // The two halves of a signature are taken together or not at all: "4/0" has a usable 4 in
        // front, yet the form must stay at 3/4 and not become 4/4.
        int beats, noteValue;
    };
    // Only the full row carries sections. Its tempo of 92.7 must appear as "92", cut to the whole
    // number and not rounded to 93.
    const std::vector<BPMLookupService::SectionResult> three{{"Intro", 1, 4}, {"Verse 1", 5, 12}, {"Chorus", 13, 20}};
    const double inf = std::numeric_limits<double>::infinity();
    // The form starts as typed: "Typed", "Band", "100", "C", 3/4.
    const Case cases[] = {
        {"full", {{}, "Hold", "Singer", 92.7, "Em", "6/8", three}, "Hold", "Singer", "92", "Em", 6, 8},
        {"title of one character", {{}, "X", "", std::nullopt, std::nullopt, std::nullopt, {}}, "Typed", "Band", "100", "C", 3, 4},
        {"tempo 0, empty key", {{}, "Song", "", 0.0, "", "7/8", {}}, "Song", "Band", "100", "C", 7, 8},
        {"tempo not finite", {{}, "Song", "", inf, std::nullopt, "12/8", {}}, "Song", "Band", "100", "C", 12, 8},
        {"no beats", {{}, "Song", "", 120.0, std::nullopt, "0/4", {}}, "Song", "Band", "120", "C", 3, 4},
        {"too many beats", {{}, "Song", "", std::nullopt, std::nullopt, "99999/4", {}}, "Song", "Band", "100", "C", 3, 4},
        {"spaces", {{}, "Song", "", std::nullopt, std::nullopt, "6 / 8", {}}, "Song", "Band", "100", "C", 3, 4},
        {"three numbers", {{}, "Song", "", std::nullopt, std::nullopt, "3/4/4", {}}, "Song", "Band", "100", "C", 3, 4},
        {"note value 0", {{}, "Song", "", std::nullopt, std::nullopt, "4/0", {}}, "Song", "Band", "100", "C", 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each row keeps a value applied by one row from passing as the typed
        // value of the next.
        CreateDummySongModel m(config());
        m.setTitle("Typed");
        m.setArtist("Band");
        // The typed tempo differs from the form's default of "120", so a rejected field that was
        // reset instead of kept would show up.
        m.setBpmText("100");
        m.setKeyText("C");
        m.setBeats(3);
        m.setNoteValue(4);
        LogCapture log(true);
        m.applyResult(c.result);
        EXPECT_EQ(m.title(), c.title);
        EXPECT_EQ(m.artist(), c.artist);
        EXPECT_EQ(m.bpmText(), c.bpm);
        EXPECT_EQ(m.keyText(), c.key);
        EXPECT_EQ(m.beats(), c.beats);
        EXPECT_EQ(m.noteValue(), c.noteValue);
        // Sections are copied whatever happens to the other fields; an empty list in the result
        // must give an empty list here.
        EXPECT_EQ(m.lookupSections(), c.result.sections);
        EXPECT_EQ(log.count("[BPMLookup] Applied: "), 1);
        // The line mixes two sources: the title comes from the result, tempo and key from the form
        // afterwards. For the one-character title it reads "X" with 100 BPM and key C, although
        // the form still says "Typed".
        EXPECT_TRUE(log.hasLine("[BPMLookup] Applied: " + c.result.title.toStdString() + " — " + c.bpm.toStdString() +
                                " BPM, key: " + c.key.toStdString() + ", " +
                                std::to_string(c.result.sections.size()) + " sections"));
    }
}

TEST_F(CreateDummySongTest, AddsOnlyAUsableEntryLastInTheWorkingCopy) {
    CreateDummySongModel* m = openSheet();
    ASSERT_NE(m, nullptr);
    // The bytes on disk before any change, compared at the end to show that added entries stay in
    // the working copy.
    const QByteArray stored = readFile(setlistFile());
    // A fresh form: "Add to Setlist" waits for a title; a title of spaces is no title.
    EXPECT_EQ(m->bpmText(), "120");
    EXPECT_FALSE(enabled("addToSetlistButton"));
    m->setTitle("  \t ");
    settle();
    EXPECT_FALSE(enabled("addToSetlistButton"));

    struct Case {
        const char* bpmText;
        std::optional<double> bpm; // none: refused
    };
    // The tempo text is taken strictly: a space on either side refuses it, although title and
    // artist are trimmed. Fractions and exponents pass, so "128.5" stays 128.5 and "1e2" becomes
    // 100.
    const Case cases[] = {{"128.5", 128.5}, {"120 ", {}}, {" 120", {}}, {"", {}},
                          {"inf", {}},      {"0", {}},    {"-5", {}},   {"1e2", 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpmText);
        // An accepted tempo closes the sheet and a refused one leaves it open. With these rows
        // only the second has to reopen it, after "128.5" was accepted.
        if (!editor()->showCreateDummy()) {
            // The editor's flag turns false before the popup has finished closing, so the popup
            // itself is waited for before it is shown again.
            ASSERT_TRUE(waitFor([&] { return !popup("createDummySheet")->property("opened").toBool(); },
                                std::chrono::seconds(3)));
            settle();
            editor()->setShowCreateDummy(true);
            ASSERT_TRUE(isOpen("createDummySheet"));
            m = popup("createDummySheet")->property("model").value<CreateDummySongModel*>();
            ASSERT_NE(m, nullptr);
        }
        // Counted anew for each row, since accepted rows add up: "128.5" takes the setlist from
        // one entry to two, "1e2" from two to three.
        const std::size_t before = editor()->setlist().entries.size();
        m->setTitle("  Night Drive\t");
        m->setArtist(" The Band ");
        // A key of blanks must end as no key in the entry, not as an empty or blank string.
        m->setKeyText("   ");
        m->setBeats(7);
        m->setNoteValue(8);
        m->setClickEnabled(false);
        m->setBpmText(QString::fromLatin1(c.bpmText));
        settle();
        EXPECT_EQ(enabled("addToSetlistButton"), c.bpm.has_value());
        // Called on the model and not through the button, so the refusal is checked in
        // createDummy() itself even while the button is disabled.
        m->createDummy();
        settle();
        const auto& entries = editor()->setlist().entries;
        if (!c.bpm) {
            EXPECT_EQ(entries.size(), before);
            EXPECT_TRUE(editor()->showCreateDummy());
            continue;
        }
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_FALSE(editor()->showCreateDummy());
        const SetlistEntry& e = entries.back();
        EXPECT_EQ(e.songTitle, "Night Drive");
        EXPECT_EQ(e.songArtist, "The Band");
        // Exact comparison is fine here, because 128.5 and 100 are both represented exactly in a
        // double.
        EXPECT_EQ(e.songBpm, *c.bpm);
        EXPECT_EQ(e.key, std::nullopt);
        EXPECT_EQ(e.timeSignature, (TimeSignature{7, 8}));
        EXPECT_FALSE(e.clickEnabled);
        EXPECT_TRUE(e.structure.empty());
        EXPECT_TRUE(e.isDummy);
        EXPECT_TRUE(QString::fromStdString(e.songId).startsWith("dummy_"));
    }
    EXPECT_EQ(readFile(setlistFile()), stored); // nothing saved by the sheet
}

TEST_F(CreateDummySongTest, LookupFillsTheFormOrShowsWhyNot) {
    server.respond("/v1/messages", {500, R"({"error":"overloaded"})"});
    CreateDummySongModel* m = openSheet();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(inPopup("createDummySheet", "lookupRow")->isVisible());
    m->setTitle("hold");
    m->setArtist("the band");
    settle();
    // A failed lookup: its text in red, the form as typed.
    click(inPopup("createDummySheet", "lookupButton"));
    // The reply arrives through the event loop, so the test waits for the message instead of
    // reading it straight after the click.
    ASSERT_TRUE(waitFor([&] { return !m->errorMessage().isEmpty(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(text(inPopup("createDummySheet", "lookupError")), m->errorMessage());
    EXPECT_EQ(m->title(), "hold");
    EXPECT_EQ(m->bpmText(), "120");

    // Replaces the failing reply for the same path, so the second click on the same open sheet
    // succeeds.
    server.respond("/v1/messages",
                   {200, answer(R"({"title":"Hold","artist":"The Band","bpm":92,"key":"Em","time_signature":"6/8",)"
                                R"("confidence":"high","sections":[{"name":"Intro","startBar":1,"endBar":4},)"
                                R"({"name":"Verse 1","startBar":5,"endBar":12},{"name":"Chorus","startBar":13,"endBar":20}]})")});
    LogCapture log(true);
    click(inPopup("createDummySheet", "lookupButton"));
    // The form still holds "120" from before, so the change to "92" marks the moment the result
    // has been applied.
    ASSERT_TRUE(waitFor([&] { return m->bpmText() == "92"; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(m->title(), "Hold");
    EXPECT_EQ(m->keyText(), "Em");
    EXPECT_EQ(m->beats(), 6);
    EXPECT_EQ(m->noteValue(), 8);
    // A single song object is applied at once; the list of results is for an answer with several.
    EXPECT_FALSE(m->showResults());
    EXPECT_TRUE(log.hasLine("[BPMLookup] Applied: Hold — 92 BPM, key: Em, 3 sections"));
    m->setNotes("count in on the hi-hat");
    settle();
    grab("clickonly_filled.png");

    click(inPopup("createDummySheet", "addToSetlistButton"));
    const SetlistEntry& e = editor()->setlist().entries.back();
    EXPECT_EQ(e.songTitle, "Hold");
    EXPECT_EQ(e.key, "Em");
    EXPECT_EQ(e.notes, "count in on the hi-hat");
    // The sections found by the lookup travel with the entry. The last 1 in each is not in the
    // reply and is filled in when the entry is made.
    EXPECT_EQ(e.structure, (std::vector<SongSection>{{"Intro", 1, 4, 1}, {"Verse 1", 5, 12, 1}, {"Chorus", 13, 20, 1}}));
}

// Several candidates: the sheet lists them under "RESULTS" (title, artist,
// whole tempo with "BPM", key; at most 140 high, scrolling) and a tap on a
// row fills the form from it and hides the list.
TEST_F(CreateDummySongTest, SeveralResultsAreListedAndATapAppliesOne) {
    nlohmann::json candidates = nlohmann::json::array();
    const char* keys[] = {"Em", "", "A", "Bm", "C", "D", "F#m", "G"};
    // Tempo and names follow the index, so a row can be told from its values: i = 1 gives "Hold
    // 2", "Band 2" and 91.
    for (int i = 0; i < 8; ++i) {
        nlohmann::json song{{"title", "Hold " + std::to_string(i + 1)}, {"artist", "Band " + std::to_string(i + 1)},
                            {"bpm", 90 + i}, {"time_signature", "6/8"}};
        // For the empty string the key is left out of the JSON altogether, which makes the second
        // song the one without a key.
        if (keys[i][0]) song["key"] = keys[i];
        candidates.push_back(song);
    }
    const std::string songs = candidates.dump();
    server.respond("/v1/messages", {200, answer(songs)});
    CreateDummySongModel* m = openSheet();
    ASSERT_NE(m, nullptr);
    m->setTitle("hold");
    settle();
    EXPECT_FALSE(inPopup("createDummySheet", "resultsBlock")->isVisible());
    click(inPopup("createDummySheet", "lookupButton"));
    ASSERT_TRUE(waitFor([&] { return m->showResults(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(m->bpmText(), "120"); // nothing applied yet
    ASSERT_TRUE(inPopup("createDummySheet", "resultsBlock")->isVisible());
    QQuickItem* list = inPopup("createDummySheet", "resultsList");
    EXPECT_EQ(list->height(), 140);
    EXPECT_GT(list->property("contentHeight").toDouble(), 140); // eight rows scroll
    // Rows are named from 0 while the titles count from 1, so result0 shows "Hold 1".
    QQuickItem* first = inPopup("createDummySheet", "result0");
    EXPECT_EQ(text(findItem(first, "resultTitle")), "Hold 1");
    EXPECT_EQ(text(findItem(first, "resultArtist")), "Band 1");
    EXPECT_EQ(text(findItem(first, "resultTempo")), "90");
    EXPECT_EQ(text(findItem(first, "resultKey")), "Em");
    EXPECT_FALSE(findItem(inPopup("createDummySheet", "result1"), "resultKey")->isVisible()); // no key
    grab("clickonly_results.png");

    LogCapture log(true);
    // The row without a key is tapped on purpose: the form's key was empty and stays so, which
    // gives the bare "key: ," in the log line below.
    click(inPopup("createDummySheet", "result1"));
    settle();
    EXPECT_EQ(m->title(), "Hold 2");
    EXPECT_EQ(m->artist(), "Band 2");
    EXPECT_EQ(m->bpmText(), "91");
    EXPECT_EQ(m->beats(), 6);
    EXPECT_FALSE(m->showResults());
    EXPECT_FALSE(inPopup("createDummySheet", "resultsBlock")->isVisible());
    EXPECT_TRUE(log.hasLine("[BPMLookup] Applied: Hold 2 — 91 BPM, key: , 0 sections"));
}

// Typed fields are not thrown away by Escape; Cancel discards them at once,
// and the next showing starts a fresh form.
TEST_F(CreateDummySongTest, EachShowingStartsAFreshForm) {
    CreateDummySongModel* m = openSheet();
    ASSERT_NE(m, nullptr);
    // Both passes end with Cancel; the second tries Escape first. The second also works on the
    // model fetched at the end of the first.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel");
        click(inPopup("createDummySheet", "titleField"));
        type("Night");
        click(inPopup("createDummySheet", "clickSwitch"));
        m->setBpmText("99");
        m->setBeats(7);
        settle();
        ASSERT_EQ(m->title(), "Night");
        ASSERT_FALSE(m->clickEnabled());
        if (byEscape) {
            QTest::keyClick(view.get(), Qt::Key_Escape);
            // Gives a close time to take effect, so that a sheet still visible afterwards really
            // did ignore the key.
            pumpEvents(std::chrono::milliseconds(300));
            EXPECT_TRUE(popup("createDummySheet")->property("visible").toBool());
            EXPECT_EQ(m->title(), "Night");
        }
        click(inPopup("createDummySheet", "CreateDummySongSheetCancel"));
        ASSERT_TRUE(waitFor([&] { return !popup("createDummySheet")->property("visible").toBool(); },
                            std::chrono::seconds(3)));
        settle();
        EXPECT_FALSE(editor()->showCreateDummy());

        editor()->setShowCreateDummy(true);
        ASSERT_TRUE(isOpen("createDummySheet"));
        m = popup("createDummySheet")->property("model").value<CreateDummySongModel*>();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->title(), "");
        EXPECT_EQ(m->bpmText(), "120");
        EXPECT_EQ(m->beats(), 4);
        EXPECT_TRUE(m->clickEnabled());
        // The visible controls are checked as well as the model, since a field could keep its old
        // text over a fresh model.
        EXPECT_EQ(text(inPopup("createDummySheet", "titleField")), "");
        EXPECT_EQ(text(inPopup("createDummySheet", "bpmField")), "120");
        EXPECT_TRUE(inPopup("createDummySheet", "clickSwitch")->property("checked").toBool());
    }
    EXPECT_EQ(editor()->setlist().entries.size(), 1u);
}

TEST_F(CreateDummySongTest, WithoutAKeyThereIsNoLookup) {
    // Overrides the fixture's key and has to come before openSheet(), so that the sheet is built
    // without one.
    ScopedEnv noKey("ANTHROPIC_API_KEY", nullptr);
    // Drops a stored address too, so that a setting left from elsewhere cannot affect
    // isConfigured().
    QSettings().remove(QStringLiteral("languageModelURL"));
    CreateDummySongModel* m = openSheet();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->isConfigured());
    EXPECT_FALSE(inPopup("createDummySheet", "lookupRow")->isVisible());
    m->setTitle("Song");
    settle();
    // The sheet remains usable without a lookup: a title and the default tempo are enough, and the
    // stored song plus this one make two.
    click(inPopup("createDummySheet", "addToSetlistButton"));
    EXPECT_EQ(editor()->setlist().entries.size(), 2u);
    EXPECT_EQ(server.requests().size(), 0u);
}

} // namespace
} // namespace vellor::setlists::test
