// The bulk import of the setlist editor: a song list turned into rows, the
// paced lookups against a local stand-in for the hosted model on the manual
// clock, and the click-only entries it adds to the working copy.
#include "tests/app/setlists/SetlistScreenRig.h"

#include "app/setlists/BulkImportModel.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <map>

namespace vellor::setlists::test {
namespace {

using fakes::FakeHttpServer;
using Response = FakeHttpServer::Response;

Response answer(const std::string& text) {
    return {200, QByteArray::fromStdString(nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump())};
}
Response found(const std::string& title, const std::string& artist, int bpm, const std::string& extra = {}) {
    return answer(R"({"title":")" + title + R"(","artist":")" + artist + R"(","bpm":)" + std::to_string(bpm) +
                  extra + "}");
}
const Response kNotFound = answer(R"({"title":"","artist":"","bpm":null,"key":null,"sections":[]})");
const Response kMalformed{200, "{not json"};
const Response kServerError{500, R"({"error":"overloaded"})"};

class BulkImportTest : public SetlistScreenRig {
protected:
    struct Asked {
        QString title;
        double at; // seconds on the manual clock
        bool operator==(const Asked&) const = default;
        friend void PrintTo(const Asked& a, std::ostream* os) { *os << a.title.toStdString() << "@" << a.at; }
    };

    void SetUp() override {
        SetlistScreenRig::SetUp();
        // Each title gets its replies in turn (the last one again after that).
        server.setHandler([this](const FakeHttpServer::Request& request) {
            const auto body = nlohmann::json::parse(request.body.toStdString());
            const QString prompt = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
            const QString title = QRegularExpression(QStringLiteral(R"(the song "([^"]*)\")")).match(prompt).captured(1);
            asked.push_back({title, now()});
            auto& queue = replies[title];
            if (queue.empty()) return kNotFound;
            Response r = queue.front();
            if (queue.size() > 1) queue.erase(queue.begin());
            return r;
        });
    }

    // The editor of a stored setlist of one song, and the bulk sheet over it.
    BulkImportModel* openSheet() {
        if (!openOneSongEditor(server.baseUrl())) return nullptr;
        // The editor's Add menu shows the sheet.
        click(find("addMenuButton"));
        EXPECT_TRUE(isOpen("addMenu"));
        click(find("bulkImportItem"));
        EXPECT_TRUE(editor()->showBulkImport());
        return reopen();
    }
    BulkImportModel* reopen() {
        editor()->setShowBulkImport(true);
        EXPECT_TRUE(isOpen("bulkImportSheet"));
        model = popup("bulkImportSheet")->property("model").value<BulkImportModel*>();
        return model;
    }
    QQuickItem* item(const char* name) { return inPopup("bulkImportSheet", name); }
    QQuickItem* rowItem(int i) {
        const QString id = model->parsedSongs()[std::size_t(i)].id;
        return find(("bulkRow_" + id).toLatin1().constData());
    }

    // Starts the first pass over `text` at the clock's present time.
    void process(const QString& text) {
        model->setRawText(text);
        settle();
        startedAt = clock.now();
        click(item("processButton"));
        // The first row is asked at once; time moves on only once it has its answer.
        ASSERT_TRUE(waitFor([&] { return !model->lookup().isSearching(); }, kNetWait));
    }
    // Moves the manual clock on in quarter seconds, letting every lookup
    // answer before time moves further.
    void runClock(double seconds) {
        for (int step = 0; step < int(seconds * 4 + 0.5); ++step) {
            clock.advanceSeconds(0.25);
            pumpEvents(std::chrono::milliseconds(5));
            ASSERT_TRUE(waitFor([&] { return !model || !model->lookup().isSearching(); }, std::chrono::seconds(10)));
        }
        settle();
    }
    double now() const { return double((clock.now() - startedAt).count()) / 1e6; }

    const BulkImportModel::Row& row(int i) const { return model->parsedSongs()[std::size_t(i)]; }
    QStringList titles() const {
        QStringList out;
        for (const auto& r : model->parsedSongs()) out << r.title;
        return out;
    }

    FakeHttpServer server;
    ScopedEnv key{"ANTHROPIC_API_KEY", "test-key"};
    BulkImportModel* model = nullptr;
    std::map<QString, std::vector<Response>> replies;
    std::vector<Asked> asked;
    Scheduler::Duration startedAt{};
};

TEST_F(BulkImportTest, InputViewCountsSongsAndRefusesAnOverlongList) {
    ASSERT_TRUE(openSheet());
    EXPECT_TRUE(item("inputView")->isVisible());
    struct Case {
        QString text;
        QString count;
        bool overLimit, canProcess;
    };
    QString overlong;
    for (int i = 1; i <= 201; ++i) overlong += QStringLiteral("Song %1 | Band\n");
    const Case cases[] = {
        {"", "0 songs", false, false},
        {" \t\n\r\n  \n", "0 songs", false, false},
        {"Solo", "1 song", false, true},
        {"One | A\n\nTwo\n   \nThree | C", "3 songs", false, true},
        {"One\r\nTwo\rThree", "3 songs", false, true},
        {overlong, "201 songs", true, false},
        {overlong.section(u'\n', 0, 199), "200 songs", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count.toStdString());
        model->setRawText(c.text);
        settle();
        EXPECT_EQ(model->lineCountText(), c.count);
        EXPECT_TRUE(text(item("lineCount")).startsWith(c.count));
        EXPECT_EQ(text(item("lineCount")).contains("At most 200 songs per import"), c.overLimit);
        EXPECT_EQ(item("processButton")->isEnabled(), c.canProcess);
        model->parseAndProcess(); // refused unless usable
        EXPECT_EQ(model->showResults(), c.canProcess);
        if (model->showResults()) {
            model->cancel();
            settle();
            ASSERT_TRUE(waitFor([&] { return !popup("bulkImportSheet")->property("visible").toBool(); },
                                std::chrono::seconds(3)));
            ASSERT_TRUE(reopen());
            // A new showing starts afresh.
            EXPECT_EQ(model->rawText(), "");
            EXPECT_FALSE(model->showResults());
        }
    }

    // Typed into the editor, the list reaches the model.
    model->setRawText("");
    settle();
    click(item("songListEditor"));
    type("Hold On | The Band");
    EXPECT_EQ(model->rawText(), "Hold On | The Band");
    model->setRawText("Hold On | The Band\nDrift | Mono\nGone\nSuperstition | Stevie Wonder\n");
    settle();
    EXPECT_EQ(text(item("lineCount")), "4 songs");
    grab("bulk_input.png");
}

TEST_F(BulkImportTest, LoadedFileReplacesTheTextOnlyWhenItIsUtf8) {
    ASSERT_TRUE(openSheet());
    QTemporaryDir dir;
    // The sheet's own open dialog answers the question.
    auto* asked = qobject_cast<QuickArchiveDialogs*>(model->property("dialogs").value<QObject*>());
    ASSERT_NE(asked, nullptr);
    writeFile(dir.filePath("set.txt"), "Night Drive | The Band\n");
    click(item("loadTextFileButton"));
    EXPECT_EQ(asked->request(), "songList");
    EXPECT_TRUE(waitFor([&] { return popup("songListDialog")->property("visible").toBool(); }));
    asked->choose(QUrl::fromLocalFile(dir.filePath("set.txt")));
    EXPECT_EQ(model->rawText(), "Night Drive | The Band\n");

    model->setDialogs(&dialogs);
    struct Case {
        const char* what;
        std::optional<QByteArray> file; // none: the dialog is cancelled
        QString text;                   // the text afterwards
    };
    const Case cases[] = {
        {"utf-8", QByteArray("Hold On | The Band\nCafé | Zoë\n"), "Hold On | The Band\nCafé | Zoë\n"},
        {"byte-order mark", QByteArray("\xEF\xBB\xBFOne | A\n"), "One | A\n"},
        {"not utf-8", QByteArray("Caf\xE9 | Zo\xEB\n"), "One | A\n"},
        {"cancelled", std::nullopt, "One | A\n"},
        {"missing file", QByteArray(), "One | A\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.file) {
            dialogs.answers.push_back(std::nullopt);
        } else {
            const QString path = dir.filePath(QString::fromLatin1(c.what) + ".txt");
            if (!c.file->isEmpty()) writeFile(path, *c.file);
            dialogs.answers.push_back(path);
        }
        click(item("loadTextFileButton"));
        EXPECT_EQ(model->rawText(), c.text);
        EXPECT_FALSE(model->showResults()); // loading does not start processing
    }
}

TEST_F(BulkImportTest, FirstPassPacesLookupsAndAddsTheFoundRows) {
    ASSERT_TRUE(openSheet());
    const QByteArray stored = readFile(setlistFile());
    replies["Hold"] = {found("Hold On", "The Band", 92,
                             R"(,"key":"Em","time_signature":"6/8","sections":[{"name":"Intro","startBar":1,)"
                             R"("endBar":4},{"name":"Verse 1","startBar":5,"endBar":12},)"
                             R"({"name":"Chorus","startBar":13,"endBar":20}])")};
    replies["Gone"] = {kMalformed, kServerError};
    replies["Drift"] = {kNotFound, found("Dr", "Mono", 0, R"(,"time_signature":"0/4")")};
    process("Hold | \nGone | Nobody\nDrift\n| |Nameless\n");

    // Every row pending at once, then one lookup at a time.
    ASSERT_EQ(model->parsedSongs().size(), 4u);
    EXPECT_EQ(row(1).status, BulkImportModel::Status::pending);
    EXPECT_EQ(row(3).title, "");
    EXPECT_TRUE(item("resultsView")->isVisible());
    EXPECT_EQ(row(0).status, BulkImportModel::Status::done);
    runClock(1);
    EXPECT_EQ(text(item("progressText")), "Looking up 1/4...");
    // A pass under way keeps "Back" and "Add" off, even with a row found.
    EXPECT_FALSE(item("backButton")->isEnabled());
    EXPECT_FALSE(item("addAllButton")->isEnabled());
    EXPECT_FALSE(item("retryButton")->isVisible());

    runClock(1.25); // row 2 is under way
    grab("bulk_progress.png");
    runClock(13.5);
    EXPECT_TRUE(model->isProcessing());
    runClock(0.25);
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(asked, (std::vector<Asked>{{"Hold", 0}, {"Gone", 2}, {"Gone", 7}, {"Drift", 9}, {"Drift", 14}}));

    // A longer looked-up title replaces the typed one, a shorter does not; an
    // artist fills an empty one; unusable tempo and metre count as absent.
    EXPECT_EQ(titles(), (QStringList{"Hold On", "Gone", "Drift", ""}));
    EXPECT_EQ(row(0).artist, "The Band");
    EXPECT_EQ(row(1).status, BulkImportModel::Status::failed);
    EXPECT_EQ(row(1).error, "API error (500)");
    EXPECT_EQ(row(2).status, BulkImportModel::Status::done);
    EXPECT_EQ(row(2).artist, "Mono");
    EXPECT_EQ(row(2).bpm, std::nullopt);
    EXPECT_EQ(row(2).timeSignature, std::nullopt);
    EXPECT_EQ(row(3).error, "Not found"); // an empty title is never asked about
    EXPECT_TRUE(item("backButton")->isEnabled());

    click(find("removeRowButton", rowItem(3)));
    EXPECT_EQ(text(item("readyText")), "2/3 ready");
    EXPECT_EQ(text(item("retryButton")), "Retry 1 Failed");
    EXPECT_EQ(text(item("addAllButton")), "Add 2 to Setlist");
    grab("bulk_results.png");

    click(item("addAllButton"));
    EXPECT_FALSE(editor()->showBulkImport());
    const auto& entries = editor()->setlist().entries;
    ASSERT_EQ(entries.size(), 3u);
    const SetlistEntry& hold = entries[1];
    EXPECT_EQ(hold.songTitle, "Hold On");
    EXPECT_EQ(hold.songArtist, "The Band");
    EXPECT_EQ(hold.songBpm, 92);
    EXPECT_EQ(hold.key, "Em");
    EXPECT_EQ(hold.timeSignature, (TimeSignature{6, 8}));
    EXPECT_EQ(hold.structure, (std::vector<SongSection>{{"Intro", 1, 4, 1}, {"Verse 1", 5, 12, 1}, {"Chorus", 13, 20, 1}}));
    const SetlistEntry& drift = entries[2];
    EXPECT_EQ(drift.songTitle, "Drift");
    EXPECT_EQ(drift.songBpm, 120);
    EXPECT_EQ(drift.timeSignature, TimeSignature::common);
    EXPECT_EQ(drift.key, std::nullopt);
    for (const SetlistEntry* e : {&hold, &drift}) {
        EXPECT_TRUE(e->isDummy);
        EXPECT_TRUE(e->clickEnabled);
        EXPECT_TRUE(QString::fromStdString(e->songId).startsWith("dummy_"));
    }
    EXPECT_EQ(readFile(setlistFile()), stored); // nothing saved by the sheet
}

TEST_F(BulkImportTest, RetryAsksOnlyForFailedRowsAfterItsPause) {
    ASSERT_TRUE(openSheet());
    replies["Hold"] = {found("Hold On", "The Band", 92)};
    replies["Gone"] = {kServerError, kServerError, found("Gone Away", "", 101)};
    process("Hold\nGone\n");
    runClock(9);
    ASSERT_FALSE(model->isProcessing());
    ASSERT_EQ(row(1).status, BulkImportModel::Status::failed);
    asked.clear();

    const double retryAt = now();
    click(item("retryButton"));
    EXPECT_EQ(row(1).status, BulkImportModel::Status::processing);
    EXPECT_EQ(row(1).error, std::nullopt);
    EXPECT_EQ(text(item("progressText")), "Looking up 2/2..."); // the first pass's numbers
    EXPECT_FALSE(item("retryButton")->isVisible());
    runClock(4);
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(asked, (std::vector<Asked>{{"Gone", retryAt + 4}}));
    EXPECT_EQ(row(1).title, "Gone Away");
    EXPECT_EQ(text(item("addAllButton")), "Add 2 to Setlist");

    // "Back" returns to the list as it was typed.
    click(item("backButton"));
    EXPECT_TRUE(item("inputView")->isVisible());
    EXPECT_EQ(model->rawText(), "Hold\nGone\n");
}

TEST_F(BulkImportTest, RemovedRowsKeepEveryOtherResultInItsRow) {
    ASSERT_TRUE(openSheet());
    replies["Alpha"] = {found("Alpha", "A", 100)};
    replies["Bravo"] = {found("Bravo Found", "B", 110).after(std::chrono::milliseconds(400))};
    replies["Charlie"] = {found("Charlie", "C", 120)};
    replies["Delta"] = {found("Delta", "D", 130)};
    process("Alpha\nBravo\nCharlie\nDelta\n");
    runClock(1.75);
    clock.advanceSeconds(0.25);
    // Bravo's lookup is under way: remove it and Delta, which waits its turn.
    ASSERT_TRUE(server.waitForRequests(2));
    ASSERT_TRUE(model->lookup().isSearching());
    model->removeRow(row(1).id);
    model->removeRow(row(2).id);
    ASSERT_TRUE(waitFor([&] { return !model->lookup().isSearching(); }, kNetWait));
    settle();
    runClock(6);
    EXPECT_FALSE(model->isProcessing());
    EXPECT_EQ(asked, (std::vector<Asked>{{"Alpha", 0}, {"Bravo", 2}, {"Charlie", 4}}));
    ASSERT_EQ(titles(), (QStringList{"Alpha", "Charlie"}));
    EXPECT_EQ(row(0).bpm, 100);
    EXPECT_EQ(row(1).bpm, 120);
    EXPECT_EQ(row(1).artist, "C");
    EXPECT_EQ(text(item("readyText")), "2/2 ready");
}

// Closing the sheet mid-pass (an answer on its way, or in a pause) sends
// nothing more. Escape leaves the sheet and its rows alone; "Cancel" closes
// it at once.
TEST_F(BulkImportTest, ClosingMidPassSendsNothingMore) {
    ASSERT_TRUE(openSheet());
    for (const bool answerOnItsWay : {true, false}) {
        SCOPED_TRACE(answerOnItsWay ? "answer on its way" : "in a pause");
        replies["Alpha"] = {found("Alpha", "A", 100).after(std::chrono::milliseconds(answerOnItsWay ? 300 : 0))};
        const std::size_t before = server.requests().size();
        model->setRawText("Alpha\nBravo\nCharlie\n");
        settle();
        click(item("processButton"));
        ASSERT_TRUE(server.waitForRequests(before + 1));
        if (!answerOnItsWay) {
            ASSERT_TRUE(waitFor([&] { return !model->lookup().isSearching(); }, kNetWait));
            QTest::keyClick(view.get(), Qt::Key_Escape);
            pumpEvents(std::chrono::milliseconds(300));
            EXPECT_TRUE(editor()->showBulkImport());
            EXPECT_EQ(model->parsedSongs().size(), 3u);
        }
        click(item("BulkImportSheetCancel"));
        pumpEvents(std::chrono::milliseconds(600));
        EXPECT_FALSE(editor()->showBulkImport());
        for (int i = 0; i < 40; ++i) {
            clock.advanceSeconds(1);
            pumpEvents(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(editor()->setlist().entries.size(), 1u);
        ASSERT_TRUE(waitFor([&] { return !popup("bulkImportSheet")->property("visible").toBool(); },
                            std::chrono::seconds(3)));
        ASSERT_TRUE(reopen());
    }
}

// A typed list and rows looked up are not thrown away by a stray key:
// Escape keeps them; quitting asks, "Cancel" in the question keeps them, and
// for rows found the question's own button adds them. The sheet's "Cancel"
// drops them at once.
TEST_F(BulkImportTest, EscapeKeepsATypedListQuittingAsksAndCancelDrops) {
    ASSERT_TRUE(openSheet());
    // Nothing typed: Escape closes at once.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !editor()->showBulkImport(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(waitFor([&] { return !popup("bulkImportSheet")->property("visible").toBool(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(reopen());

    const auto asked = [&]() -> QQuickItem* {
        QQuickItem* q = findItem(view->contentItem(), QStringLiteral("unsavedCancel"));
        return q && q->isVisible() ? q : nullptr;
    };
    model->setRawText("Alpha | A\n");
    settle();
    for (const char* way : {"escape", "quit"}) {
        SCOPED_TRACE(way);
        if (std::string(way) == "escape") QTest::keyClick(view.get(), Qt::Key_Escape);
        else EXPECT_TRUE(quitWaits());
        pumpEvents(std::chrono::milliseconds(300));
        EXPECT_TRUE(editor()->showBulkImport());
        EXPECT_EQ(model->rawText(), "Alpha | A\n");
        ASSERT_EQ(asked() != nullptr, std::string(way) != "escape");
        if (std::string(way) == "escape") continue;
        EXPECT_EQ(text(find("unsavedTitle")), "Discard the Song List?");
        EXPECT_FALSE(find("unsavedSave")->isVisible()); // nothing to store
        EXPECT_EQ(text(find("unsavedDontSave")), "Discard");
        click(asked());
        ASSERT_TRUE(waitFor([&] { return !asked(); }));
        EXPECT_EQ(model->rawText(), "Alpha | A\n");
    }

    // Rows found: quitting offers to add them.
    replies["Alpha"] = {found("Alpha", "A", 100)};
    process("Alpha | A\n");
    runClock(3);
    ASSERT_TRUE(model->canAdd());
    EXPECT_TRUE(quitWaits());
    ASSERT_TRUE(waitFor([&] { return asked() != nullptr; }));
    EXPECT_EQ(text(find("unsavedTitle")), "Add the Songs Found?");
    EXPECT_EQ(text(find("unsavedSave")), "Add 1 to Setlist");
    grab("bulk_asks.png");
    click(find("unsavedSave"));
    EXPECT_TRUE(waitFor([&] { return !editor()->showBulkImport(); }, std::chrono::seconds(3)));
    ASSERT_EQ(editor()->setlist().entries.size(), 2u);
    EXPECT_EQ(editor()->setlist().entries[1].songTitle, "Alpha");

    // Cancel with rows found: closed at once, nothing added.
    ASSERT_TRUE(waitFor([&] { return !popup("bulkImportSheet")->property("visible").toBool(); }, std::chrono::seconds(3)));
    ASSERT_TRUE(reopen());
    process("Alpha | A\n");
    runClock(3);
    ASSERT_TRUE(model->canAdd());
    click(item("BulkImportSheetCancel"));
    pumpEvents(std::chrono::milliseconds(300));
    EXPECT_FALSE(asked());
    EXPECT_TRUE(waitFor([&] { return !editor()->showBulkImport(); }, std::chrono::seconds(3)));
    EXPECT_EQ(editor()->setlist().entries.size(), 2u);
}

} // namespace
} // namespace vellor::setlists::test
