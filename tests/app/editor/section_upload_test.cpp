// The song editor's own "/analyze" request against a server on 127.0.0.1:
// the bytes it sends and the replies it takes or refuses.
#include "app/services/SectionUpload.h"
#include "tests/app/services/AnalysisTestSupport.h"
#include "tests/fakes/FakeHttpServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>

namespace vellor::test {
namespace {

using fakes::FakeHttpServer;

// Gives each test its own stem on disk and its own local server. The constructor's body may use
// audio although it is declared further down, because all members are initialised before the body
// runs.
class SectionUploadTest : public ::testing::Test {
protected:
    SectionUploadTest() {
        stem = dir.filePath("vocals.wav");
        writeFile(stem, audio);
    }
    QTemporaryDir dir;
    QString stem;
    // The explicit length keeps the bytes after the embedded zero, where a plain C string would
    // stop. The line break followed by two dashes resembles the start of a multipart delimiter, so
    // the upload has to carry the stem unchanged.
    const QByteArray audio = QByteArray("RIFF\x00\x01\xff\r\n--", 12) + QByteArray(3000, 'a');
    FakeHttpServer server;
};

TEST_F(SectionUploadTest, SendsTheStemAsOneOctetStreamPart) {
    server.respond("/analyze", {200, R"({"sections": [{"name": "intro", "startBar": 1, "endBar": 8}]})"});
    const auto result = finish(SectionUpload::analyze(server.baseUrl(), stem));
    // Two layers are checked: finish() may give nothing, and what it gives may hold an error.
    ASSERT_TRUE(result && *result);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/analyze");

    const QByteArray type = request.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=")) << type.toStdString();
    // The boundary is read from the header and then used to build the expected body, so the test
    // also proves that header and body agree on it.
    const QByteArray boundary = type.mid(int(strlen("multipart/form-data; boundary=")));
    // The boundary has the form of an upper-case UUID without braces; the anchors rule out
    // anything before or after it.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.toStdString();
    // The whole body is compared byte for byte. The file name is the stem's last path component,
    // without its folder, and the closing delimiter has two extra dashes.
    const QByteArray expected = "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; filename=\"vocals.wav\"\r\n" +
                                "Content-Type: application/octet-stream\r\n\r\n" + audio + "\r\n--" + boundary +
                                "--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ((*result)->sections.size(), 1u);
}

TEST_F(SectionUploadTest, TakesOnlyWholeNumberedSectionsFromAGoodReply) {
    // The reply is valid JSON with a good section behind 2,097,152 bytes of padding, so its size
    // is the only reason to refuse it.
    QByteArray huge = R"({"pad": ")" + QByteArray(2 << 20, 'x') +
                      R"(", "sections": [{"name": "intro", "startBar": 1, "endBar": 8}]})";
    struct Case {
        const char* what;
        FakeHttpServer::Response reply;
        std::optional<std::vector<SongSection>> sections; // none: refused
    };
    // Faulty objects are dropped one by one while the reply is still taken: 8.5 is no whole bar,
    // one section lacks its end and one has a number for a name, yet 17.0 counts as 17. An empty
    // array is a success, but an array without objects refuses the whole reply, as does any status
    // here other than 200.
    const Case cases[] = {
        {"mixed objects",
         {200, R"({"sections": [{"name": "intro", "startBar": 1, "endBar": 8, "confidence": 0.9},
                                {"name": "verse", "startBar": 8.5, "endBar": 16},
                                {"name": "no end", "startBar": 17},
                                {"name": 4, "startBar": 17, "endBar": 20},
                                {"name": "chorus", "startBar": 17.0, "endBar": 24}]})"},
         std::vector<SongSection>{{"intro", 1, 8, 1}, {"chorus", 17, 24, 1}}},
        {"no sections", {200, R"({"sections": []})"}, std::vector<SongSection>{}},
        {"status 201", {201, R"({"sections": []})"}, std::nullopt},
        {"status 500", {500, "Internal Server Error"}, std::nullopt},
        {"plain text", {200, "sections: intro 1-8"}, std::nullopt},
        {"not objects", {200, R"({"sections": [1, 2]})"}, std::nullopt},
        {"no sections array", {200, R"({"sections": {"name": "intro"}})"}, std::nullopt},
        {"2 MiB", {200, huge}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.respond("/analyze", c.reply);
        const auto result = finish(SectionUpload::analyze(server.baseUrl(), stem));
        ASSERT_TRUE(result);
        // The error text is read only when the result is not ok, so that a mismatch prints the
        // reason.
        ASSERT_EQ(result->ok(), c.sections.has_value()) << (result->ok() ? "" : result->error().toStdString());
        if (c.sections) EXPECT_EQ((*result)->sections, *c.sections);
    }
}

TEST_F(SectionUploadTest, NoServerOrNoFileSendsNothing) {
    // An empty address, a scheme other than HTTP and text that is no URL each have to end in an
    // error, not in a call that never finishes.
    for (const QString& base : {QString(), QStringLiteral("ftp://127.0.0.1"), QStringLiteral("not a url")}) {
        const auto result = finish(SectionUpload::analyze(base, stem));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok()) << base.toStdString();
    }
    const auto missing = finish(SectionUpload::analyze(server.baseUrl(), dir.filePath("gone.wav")));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok());
    // The missing file was the only call given this server's address, so an empty list shows that
    // the stem is checked before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace vellor::test
