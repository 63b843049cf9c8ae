// Song metadata lookup against a loopback fake of the Messages API.
#include "app/services/BPMLookupService.h"
#include "platform/core/Log.h"
#include "tests/app/services/AnalysisTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellor;
using namespace std::chrono_literals;
using fakes::FakeHttpServer;

namespace {

// A Messages reply whose first content block holds `text`.
QByteArray answer(const std::string& text) {
    // The inner braces matter: pairs that start with a string become object members, while the
    // extra pair of braces around them makes an array of one block. Dumping escapes the text, so a
    // song answer that is itself JSON travels as a string inside the outer JSON and has to be
    // parsed a second time.
    return QByteArray::fromStdString(nlohmann::json{{"content", {{{"type", "text"}, {"text", text}}}}}.dump());
}

// Each test gets a fresh fixture and so its own server, whose list of requests grows through the
// test. Tests that must prove nothing was sent therefore compare counts from before and after.
class Lookup : public ::testing::Test {
protected:
    // An empty base selects the fake server, so a caller cannot test an empty base address through
    // this function.
    BPMLookupService::Config config(QString base = {}) {
        BPMLookupService::Config c;
        c.apiBase = base.isEmpty() ? server.baseUrl() : base;
        c.apiKey = QStringLiteral("test-key");
        // Bounds the wait in the stalled reply case, which has to run into this limit before its
        // search can end.
        c.timeout = 2s;
        return c;
    }
    FakeHttpServer server;
};

} // namespace

// Sends one search per case and compares the recorded request piece by piece: first the line and
// headers, then the members of the body, then the whole prompt.
TEST_F(Lookup, RequestCarriesTheExactPromptAndHeaders) {
    server.respond("/v1/messages", {200, answer(R"({"title":"Hey Jude","artist":"The Beatles","bpm":74})")});
    BPMLookupService service(config());
    // The last member is the part of the prompt that names the song, as it must read after the
    // service has trimmed the input.
    struct Case { QString title, artist; std::string song; };
    // Spaces and tabs around a title or artist are removed, and an artist that is blank after that
    // drops the "by" part as well. The third case pins the limit of the trimming: a line break at
    // the end of the title stays in the prompt.
    const Case cases[] = {
        {QStringLiteral("  Hey Jude\t"), QStringLiteral(" The Beatles "), "\"Hey Jude\" by The Beatles"},
        {QStringLiteral("Hey Jude"), QStringLiteral(" \t "), "\"Hey Jude\""},
        {QStringLiteral("Hey Jude\n"), QString(), "\"Hey Jude\n\""},
    };
    for (const auto& c : cases) {
        // The assertion stops the test here, because the next line takes the last recorded request
        // and needs one to exist.
        ASSERT_TRUE(test::finish(service.search(c.title, c.artist)));
        const auto& req = server.requests().back();
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/v1/messages");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(req.header("x-api-key"), "test-key");
        EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
        // The ordered type keeps members as they were sent, so the comparison below also fails
        // when their order changes.
        const auto body = nlohmann::ordered_json::parse(req.body.toStdString());
        // The expected body borrows the prompt from the received one, so this check covers just
        // the members around it, with nothing missing or added. The prompt has its own check
        // below, which keeps a failure in either easy to read.
        EXPECT_EQ(body.dump(), nlohmann::ordered_json({{"model", "claude-sonnet-4-6"}, {"max_tokens", 800},
                                                       {"messages", {{{"role", "user"}, {"content", body["messages"][0]["content"]}}}}})
                                   .dump());
        // The text is compared in full, so any edit to the prompt in the service has to be
        // repeated here.
        EXPECT_EQ(body["messages"][0]["content"].get<std::string>(),
                  "What is the BPM, musical key, time signature, and song structure of the song " + c.song +
                      "?\n\nRespond with ONLY a JSON object, no markdown, no backticks, no explanation. Use this exact format:\n"
                      R"({"title":"Song Title","artist":"Artist Name","bpm":120,"key":"Am","time_signature":"4/4","confidence":"high","sections":[{"name":"Intro","startBar":1,"endBar":4},{"name":"Verse 1","startBar":5,"endBar":20},{"name":"Chorus","startBar":21,"endBar":28}]})"
                      "\n\nRules:\n"
                      "- bpm must be an integer\n"
                      R"(- key should use standard notation (e.g. "Am", "C#m", "Bb", "F#m", "G"))" "\n"
                      R"(- time_signature as "4/4", "3/4", "6/8", etc.)" "\n"
                      R"(- confidence: "high" if you're very sure, "medium" if approximate, "low" if guessing)" "\n"
                      "- sections: array of song sections with name, startBar, endBar. Use standard names: Intro, Verse 1, "
                      "Pre-Chorus, Chorus, Verse 2, Bridge, Solo, Outro, etc. Bar numbers should be continuous (endBar of "
                      "one section + 1 = startBar of next). Estimate bar counts based on typical arrangements of this song.\n"
                      R"(- If you don't know the song at all, return: {"title":"","artist":"","bpm":null,"key":null,"time_signature":null,"confidence":"low","sections":[]})");
    }
}

// Runs three searches on one service, so it also shows what a later search does to the result of
// an earlier one.
TEST_F(Lookup, AnswersBecomeOneResult) {
    BPMLookupService service(config());
    LogCapture log(true);
    // The answer is wrapped in a lower-case json code fence, which the service must strip before
    // it parses the object, even though the prompt forbids it.
    server.respond("/v1/messages", {200, answer("```json\n{\"title\":\"Wonderwall\",\"artist\":\"Oasis\",\"bpm\":87,\"key\":\"F#m\","
                                                "\"time_signature\":\"4/4\",\"confidence\":\"high\",\"sections\":"
                                                "[{\"name\":\"Intro\",\"startBar\":1,\"endBar\":8}]}\n```")});
    ASSERT_TRUE(test::finish(service.search(QStringLiteral("wonderwall"), QStringLiteral("oasis"))));
    ASSERT_EQ(service.searchResults().size(), 1u);
    // Taken as a copy because the next search replaces the result list, and the identifier is
    // compared again after that.
    const auto first = service.searchResults()[0];
    EXPECT_EQ(first.title, "Wonderwall");
    EXPECT_EQ(first.tempo, 87.0);
    EXPECT_EQ(first.keyOf, QStringLiteral("F#m"));
    EXPECT_EQ(first.timeSignature, QStringLiteral("4/4"));
    EXPECT_EQ(first.sections, (std::vector<BPMLookupService::SectionResult>{{"Intro", 1, 8}}));
    EXPECT_EQ(first.id.size(), 36);
    EXPECT_FALSE(service.errorMessage());
    EXPECT_FALSE(service.isSearching());
    EXPECT_TRUE(log.hasLine("[BPMLookup] ✅ Found: Wonderwall by Oasis — 87 BPM, key: F#m, 1 sections, confidence: high"));

    // A tempo of 0 still counts as a found song, unlike a null or absent one, which ends as "Song
    // not found". The absent key, sections and confidence must not fail the parse: the key stays
    // unset, the section list is empty, and the log line shows "?" and "unknown" in their place.
    server.respond("/v1/messages", {200, answer(R"({"title":"Wonderwall","artist":"","bpm":0})")});
    ASSERT_TRUE(test::finish(service.search(QStringLiteral("wonderwall"), {})));
    ASSERT_EQ(service.searchResults().size(), 1u);
    // The title is the same as before, so the identifier must be made anew for each result and not
    // derived from the song.
    EXPECT_NE(service.searchResults()[0].id, first.id);
    EXPECT_EQ(service.searchResults()[0].tempo, 0.0);
    EXPECT_FALSE(service.searchResults()[0].keyOf);
    EXPECT_TRUE(service.searchResults()[0].sections.empty());
    EXPECT_TRUE(log.hasLine("[BPMLookup] ✅ Found: Wonderwall by  — 0 BPM, key: ?, 0 sections, confidence: unknown"));

    // A refused search keeps the last result and clears the error.
    const size_t sent = server.requests().size();
    // A title of only white space is enough to refuse the search, even with an artist given. The
    // request count taken above must stay the same.
    ASSERT_TRUE(test::finish(service.search(QStringLiteral(" \t"), QStringLiteral("Oasis"))));
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_EQ(service.searchResults().size(), 1u);
    EXPECT_FALSE(service.errorMessage());
}

// Every case builds its own service, so the empty result list checked at the end cannot be
// affected by an earlier case.
TEST_F(Lookup, EveryFailureEndsWithItsText) {
    struct Case {
        const char* label;
        FakeHttpServer::Response response;
        QString error;      // errorMessage, or its beginning when it ends in ": "
        const char* logged; // a log line beginning, or nothing
    };
    // Only status 200 counts as success: 201 fails despite a valid answer, and a redirect is
    // reported and not followed. An error object wins over content in the same reply, and only the
    // first content block is looked at. Values of the wrong type, such as 120.5 or "120" for the
    // tempo, are parse failures, while a null or missing tempo means the song was not found.
    const Case cases[] = {
        {"201", {201, answer(R"({"title":"X","artist":"","bpm":1})")}, "API error (201)", "[BPMLookup] ❌ HTTP 201: {\"content\""},
        {"429", {429, R"({"error":{"message":"slow down"}})"}, "API error (429)", "[BPMLookup] ❌ HTTP 429: {\"error\""},
        {"redirect", {302, {}, {{"Location", "http://127.0.0.1:9/v1/messages"}}}, "API error (302)", "[BPMLookup] ❌ HTTP 302: "},
        {"error object wins", {200, R"({"content":[{"text":"{}"}],"error":{"message":"Overloaded"}})"}, "Overloaded", nullptr},
        {"error without message", {200, R"({"error":{}})"}, "API error", nullptr},
        {"no content", {200, R"({"content":[]})"}, "No response from AI", nullptr},
        {"first block without text", {200, R"({"content":[{"type":"tool_use"},{"type":"text","text":"{}"}]})"},
         "No response from AI", nullptr},
        {"not JSON", {200, "<html>"}, "Lookup failed: ", "[BPMLookup] ❌ Error: "},
        {"content of the wrong type", {200, R"({"content":"text"})"}, "Lookup failed: ", "[BPMLookup] ❌ Error: "},
        {"prose around the object", {200, answer(R"(Sure! {"title":"X","artist":"Y","bpm":100})")}, "Lookup failed: ",
         "[BPMLookup] ❌ Error: "},
        {"capital JSON fence", {200, answer("```JSON\n{\"title\":\"X\",\"artist\":\"Y\",\"bpm\":100}\n```")}, "Lookup failed: ",
         "[BPMLookup] ❌ Error: "},
        {"fractional bpm", {200, answer(R"({"title":"X","artist":"Y","bpm":120.5})")}, "Lookup failed: ", "[BPMLookup] ❌ Error: "},
        {"bpm as text", {200, answer(R"({"title":"X","artist":"Y","bpm":"120"})")}, "Lookup failed: ", "[BPMLookup] ❌ Error: "},
        {"section without a bar", {200, answer(R"({"title":"X","artist":"Y","bpm":90,"sections":[{"name":"A","startBar":1}]})")},
         "Lookup failed: ", "[BPMLookup] ❌ Error: "},
        {"unknown song", {200, answer(R"({"title":"","artist":"","bpm":null,"key":null,"time_signature":null,"confidence":"low","sections":[]})")},
         "Song not found", nullptr},
        {"no bpm", {200, answer(R"({"title":"X","artist":"Y"})")}, "Song not found", nullptr},
        {"stall", FakeHttpServer::stall(), "Lookup failed: The request timed out.", "[BPMLookup] ❌ Error: The request timed out."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.respond("/v1/messages", c.response);
        BPMLookupService service(config());
        // Capture starts after the service is built, so the checks on the first line and on the
        // number of lines see only what the search logs.
        LogCapture log(true);
        ASSERT_TRUE(test::finish(service.search(QStringLiteral("Song"), QStringLiteral("Band"))));
        ASSERT_TRUE(service.errorMessage());
        // Texts ending in a colon and a space are followed by details from the parser, so only
        // their beginning is fixed. The others must match exactly.
        if (c.error.endsWith(QLatin1String(": "))) {
            EXPECT_TRUE(service.errorMessage()->startsWith(c.error)) << service.errorMessage()->toStdString();
        } else {
            EXPECT_EQ(*service.errorMessage(), c.error);
        }
        EXPECT_FALSE(service.isSearching());
        EXPECT_TRUE(service.searchResults().empty());
        if (c.logged) {
            // Index 0 requires the failure to be the first line logged, not just present
            // somewhere.
            EXPECT_EQ(log.indexOf(c.logged), 0) << c.logged;
        } else {
            // Failures that the reply itself explains, such as an unknown song, must leave the log
            // empty.
            EXPECT_EQ(log.lines().size(), 0u);
        }
    }
}

// Checks which base addresses the service agrees to send to. The refused ones must end with an
// error before any request goes out.
TEST_F(Lookup, KeyGoesOnlyToHttpsOrThisMachine) {
    struct Case { QString base; bool sent; };
    // The localhost case ends in a slash and must still reach the same path. The ftp case names
    // this machine and the right port, so it shows that the scheme is checked too. The blank
    // address is a space because an empty string would make config() use the fake server.
    const Case cases[] = {
        {server.baseUrl(), true},
        {QStringLiteral("http://localhost:%1/").arg(server.port()), true},
        {QStringLiteral("http://example.com"), false},
        {QStringLiteral("ftp://127.0.0.1:%1").arg(server.port()), false},
        {QStringLiteral("not a url"), false},
        {QString(" "), false},
    };
    server.respond("/v1/messages", {200, answer(R"({"title":"X","artist":"Y","bpm":100})")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        const size_t before = server.requests().size();
        BPMLookupService service(config(c.base));
        ASSERT_TRUE(test::finish(service.search(QStringLiteral("X"), {})));
        // For the addresses that do not point at the fake server this count could not rise anyway,
        // so there the error text below is the real evidence of a refusal.
        EXPECT_EQ(server.requests().size(), before + (c.sent ? 1 : 0));
        if (!c.sent) {
            EXPECT_EQ(service.errorMessage(), QStringLiteral("Invalid API URL"));
        }
        EXPECT_FALSE(service.isSearching());
    }
}

// Builds one service per case without a key in its configuration, so that it has to look in the
// environment and then in the file.
TEST_F(Lookup, KeySources) {
    // The variable belongs to the whole process, so its value is saved here and put back at the
    // end. An unset variable and an empty one both read as empty, which is why the next line
    // records whether it was set.
    const QByteArray oldKey = qgetenv("ANTHROPIC_API_KEY");
    const bool hadKey = qEnvironmentVariableIsSet("ANTHROPIC_API_KEY");
    QTemporaryDir dir;
    const QString secrets = dir.filePath(QStringLiteral("secrets.json"));
    struct Case {
        const char* label;
        QByteArray environment; // empty: unset
        QByteArray file;        // empty: none
        QFile::Permissions mode;
        QString key;
        const char* logged;
    };
    const auto p0600 = QFile::ReadOwner | QFile::WriteOwner;
    // The environment wins when both sources hold a key. A file that group or others can read is
    // ignored even though its key is valid, which leaves the service without one.
    const Case cases[] = {
        {"environment first", "env-key", R"({"Anthropic_APIKey":"file-key"})", p0600, "env-key",
         "[BPMLookup] ✅ Anthropic API key loaded from ANTHROPIC_API_KEY"},
        {"private file", {}, R"({"Anthropic_APIKey":"file-key"})", p0600, "file-key",
         "[BPMLookup] ✅ Anthropic API key loaded from secrets.json"},
        {"file others can read", {}, R"({"Anthropic_APIKey":"file-key"})", p0600 | QFile::ReadGroup | QFile::ReadOther, "",
         "[BPMLookup] ⚠️ Ignoring "},
        {"file without the key", {}, R"({"other":"x"})", p0600, "", "[BPMLookup] ⚠️ Could not use "},
        {"nothing", {}, {}, p0600, "",
         "[BPMLookup] ⚠️ No API key found — set ANTHROPIC_API_KEY or add Anthropic_APIKey to ~/.config/RazAzazoz/secrets.json (mode 0600)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.environment.isEmpty()) qunsetenv("ANTHROPIC_API_KEY");
        else qputenv("ANTHROPIC_API_KEY", c.environment);
        // Removes the file of the previous case, without which the last case would still find a
        // key.
        QFile::remove(secrets);
        if (!c.file.isEmpty()) {
            test::writeFile(secrets, c.file);
            // Set after writing, so the case decides the final mode and not the way the file was
            // created.
            QFile::setPermissions(secrets, c.mode);
        }
        // Must exist before the service, since the lines about loading the key are checked before
        // any search runs.
        LogCapture log(true);
        auto cfg = config();
        // config() fills in a test key, which has to go before the other sources can be tested.
        cfg.apiKey.reset();
        cfg.secretsFile = secrets;
        BPMLookupService service(cfg);
        EXPECT_EQ(service.isConfigured(), !c.key.isEmpty());
        EXPECT_GE(log.indexOf(c.logged), 0) << c.logged;
        // Log lines may name the source of a key but must not contain its value.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("env-key"), std::string::npos);
            EXPECT_EQ(line.find("file-key"), std::string::npos);
        }
        if (!c.key.isEmpty()) {
            server.respond("/v1/messages", {200, answer(R"({"title":"X","artist":"Y","bpm":100})")});
            ASSERT_TRUE(test::finish(service.search(QStringLiteral("X"), {})));
            EXPECT_EQ(server.requests().back().header("x-api-key"), c.key.toUtf8());
        } else {
            // Without a key the search still finishes, with an error and without contacting the
            // server.
            const size_t before = server.requests().size();
            ASSERT_TRUE(test::finish(service.search(QStringLiteral("X"), {})));
            EXPECT_EQ(service.errorMessage(), QStringLiteral("API key not configured"));
            EXPECT_EQ(server.requests().size(), before);
        }
    }
    // Restores the variable as it was, keeping apart a variable that was empty and one that was
    // not set.
    if (hadKey) qputenv("ANTHROPIC_API_KEY", oldKey);
    else qunsetenv("ANTHROPIC_API_KEY");
}
