/*
 * Asks a language model over HTTP for a song's tempo, key, time signature and sections, and
 * publishes the outcome through change signals. The API key is chosen once, at construction;
 * search then trims the input, builds the prompt, posts it and decodes the reply twice, first the
 * service's envelope and then the JSON the model wrote as text inside it. Answers with a title and
 * a tempo become results; when none is left, or a step fails, an error message takes their place.
 * Once a search has set isSearching_, each way out must clear it again, except when the object is
 * gone after the wait.
 */
#include "app/services/BPMLookupService.h"

#include "app/services/AnalysisRun.h"
#include "app/services/HttpClient.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QVariantMap>

#include <sys/stat.h>
#include <unistd.h>

namespace vellor {
namespace {

constexpr const char* kTag = "BPMLookup";

// Everything after the song phrase, from the question mark on.
constexpr const char16_t kInstructions[] =
    u"?\n"
    u"\n"
    u"Respond with ONLY a JSON object, no markdown, no backticks, no explanation. Use this exact format:\n"
    u"{\"title\":\"Song Title\",\"artist\":\"Artist Name\",\"bpm\":120,\"key\":\"Am\",\"time_signature\":\"4/4\","
    u"\"confidence\":\"high\",\"sections\":[{\"name\":\"Intro\",\"startBar\":1,\"endBar\":4},{\"name\":\"Verse 1\","
    u"\"startBar\":5,\"endBar\":20},{\"name\":\"Chorus\",\"startBar\":21,\"endBar\":28}]}\n"
    u"\n"
    u"Rules:\n"
    u"- bpm must be an integer\n"
    u"- key should use standard notation (e.g. \"Am\", \"C#m\", \"Bb\", \"F#m\", \"G\")\n"
    u"- time_signature as \"4/4\", \"3/4\", \"6/8\", etc.\n"
    u"- confidence: \"high\" if you're very sure, \"medium\" if approximate, \"low\" if guessing\n"
    u"- sections: array of song sections with name, startBar, endBar. Use standard names: Intro, Verse 1, "
    u"Pre-Chorus, Chorus, Verse 2, Bridge, Solo, Outro, etc. Bar numbers should be continuous (endBar of one "
    u"section + 1 = startBar of next). Estimate bar counts based on typical arrangements of this song.\n"
    u"- If you don't know the song at all, return: {\"title\":\"\",\"artist\":\"\",\"bpm\":null,\"key\":null,"
    u"\"time_signature\":null,\"confidence\":\"low\",\"sections\":[]}";

// Spaces (every Unicode space separator) and tabs at both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& s) {
    // A no-break space counts as blank, while a line feed does not and stops the scan: of a tab,
    // "Song", a space and a line feed, everything from the S on is kept.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.mid(a, b - a);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The Messages address for a base, or nothing when the key may not go there:
// https only, or plain http to this machine.
std::optional<QUrl> messagesUrl(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // An empty base would still form a valid relative URL, hence the tests for an empty base and
    // an empty host. A path in the base is kept, and /v1/messages follows it once its trailing
    // slashes are gone.
    const QUrl url(base + QStringLiteral("/v1/messages"), QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() == QLatin1String("https")) return url;
    if (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    return std::nullopt;
}

struct LookupAnswer {
    QString title, artist;
    // Empty and 0 differ: an answer without a tempo is dropped by search, while 0 is kept as a
    // result whose tempo is unknown.
    std::optional<qint64> bpm;
    std::optional<QString> key, timeSignature, confidence;
    std::optional<std::vector<BPMLookupService::SectionResult>> sections;
};

BPMLookupService::SectionResult decodeSection(const json::Json& j) {
    return {json::required<QString>(j, "name"), json::required<int>(j, "startBar"), json::required<int>(j, "endBar")};
}

LookupAnswer decodeAnswer(const json::Json& j) {
    LookupAnswer a;
    a.title = json::required<QString>(j, "title");
    a.artist = json::required<QString>(j, "artist");
    // A tempo outside what a song can have (9223372036854775807) reads as 0,
    // the answer's own "tempo unknown", which every screen shows as absent.
    a.bpm = json::optional<qint64>(j, "bpm");
    // 500 becomes 0 and 120 stays. Writing 0 and not an empty value keeps the song in the results
    // with its key and sections.
    if (a.bpm && (*a.bpm < lenient::kMinTempo || *a.bpm > lenient::kMaxTempo)) a.bpm = 0;
    a.key = json::optional<QString>(j, "key");
    a.timeSignature = json::optional<QString>(j, "time_signature");
    a.confidence = json::optional<QString>(j, "confidence");
    a.sections = json::optional(j, "sections", [](const json::Json& v) { return json::arrayOf(v, "sections", decodeSection); });
    return a;
}

struct ResponseBlock {
    std::optional<QString> text;
};
struct ServiceError {
    std::optional<QString> message;
};
struct Response {
    std::optional<std::vector<ResponseBlock>> content;
    std::optional<ServiceError> error;
};

Response decodeResponse(const json::Json& j) {
    Response r;
    r.content = json::optional(j, "content", [](const json::Json& v) {
        return json::arrayOf(v, "content", [](const json::Json& block) {
            json::requireObject(block, "content");
            (void)json::optional<QString>(block, "type"); // read, not looked at
            return ResponseBlock{json::optional<QString>(block, "text")};
        });
    });
    r.error = json::optional(j, "error", [](const json::Json& v) {
        json::requireObject(v, "error");
        return ServiceError{json::optional<QString>(v, "message")};
    });
    return r;
}

} // namespace

BPMLookupService::Config BPMLookupService::Config::defaults() {
    Config c;
    c.apiBase = QSettings().value(QStringLiteral("languageModelURL"), QString::fromLatin1(defaultApiBase)).toString();
    c.secretsFile = paths::configDir() + QStringLiteral("/secrets.json");
    return c;
}

BPMLookupService::BPMLookupService(QObject* parent) : BPMLookupService(Config::defaults(), parent) {}

BPMLookupService::BPMLookupService(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    // A key given in the config wins even when it is empty, and then neither the environment nor
    // the file is read.
    apiKey_ = config_.apiKey ? *config_.apiKey : loadApiKey(config_.secretsFile);
}

// The environment variable comes before the file, and an empty variable counts as unset. A refused
// or unreadable file is logged with its reason and then ends like an absent one, in the final
// message and an empty key.
QString BPMLookupService::loadApiKey(const QString& secretsFile) {
    const QString fromEnvironment = qEnvironmentVariable("ANTHROPIC_API_KEY");
    if (!fromEnvironment.isEmpty()) {
        log(kTag, "✅ Anthropic API key loaded from ANTHROPIC_API_KEY");
        return fromEnvironment;
    }
    struct stat st {};
    const QByteArray path = QFile::encodeName(secretsFile);
    if (!secretsFile.isEmpty() && ::stat(path.constData(), &st) == 0) {
        // The mode must be exactly 0600: 0640 lets the group read the key and is refused, but so
        // are 0400 and 0600 with a setuid bit, as the mask 07777 covers the special bits too.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) {
            log(kTag, QStringLiteral("⚠️ Ignoring %1: it must belong to you and have mode 0600 (chmod 600 %1)")
                          .arg(secretsFile));
        } else {
            QFile f(secretsFile);
            QString reason;
            if (f.open(QIODevice::ReadOnly)) {
                const auto j = json::tryParse(f.readAll().toStdString());
                // The iterator points into *j only when j is an object, so the next line tests
                // that again before comparing it with end().
                const auto it = j && j->is_object() ? j->find("Anthropic_APIKey") : json::Json::const_iterator();
                if (j && j->is_object() && it != j->end() && it->is_string() && !it->get<std::string>().empty()) {
                    log(kTag, "✅ Anthropic API key loaded from secrets.json");
                    return QString::fromStdString(it->get<std::string>());
                }
                reason = j ? QStringLiteral("no text under \"Anthropic_APIKey\"") : QStringLiteral("not valid JSON");
            } else {
                reason = f.errorString();
            }
            log(kTag, QStringLiteral("⚠️ Could not use %1: %2").arg(secretsFile, reason));
        }
    }
    log(kTag, "⚠️ No API key found — set ANTHROPIC_API_KEY or add Anthropic_APIKey to "
              "~/.config/RazAzazoz/secrets.json (mode 0600)");
    return {};
}

bool BPMLookupService::isSearchable(const QString& title) { return !trimSpacesAndTabs(title).isEmpty(); }

QString BPMLookupService::prompt(const QString& title, const QString& artist) {
    // An empty artist leaves out the "by" part. The phrase has no closing punctuation because
    // kInstructions starts with the question mark.
    QString phrase = QLatin1Char('"') + title + QLatin1Char('"');
    if (!artist.isEmpty()) phrase += QStringLiteral(" by ") + artist;
    return QStringLiteral("What is the BPM, musical key, time signature, and song structure of the song ") + phrase +
           QString::fromUtf16(kInstructions);
}

QCoro::Task<> BPMLookupService::search(QString title, QString artist) {
    const QString t = trimSpacesAndTabs(title);
    const QString a = trimSpacesAndTabs(artist);
    // With a key present, a blank title just clears the error; without one, the message is shown
    // whatever the title. Earlier results stay, since they are emptied only past this point.
    if (t.isEmpty() || !isConfigured()) {
        setError(isConfigured() ? std::nullopt : std::optional<QString>(QStringLiteral("API key not configured")));
        co_return;
    }
    setSearching(true);
    setError(std::nullopt);
    // Emptied before the request, so a failed search does not leave the previous song's results
    // beside its error.
    setResults({});

    json::OrderedJson body;
    body["model"] = "claude-sonnet-4-6";
    // The cap covers the whole answer, sections included; JSON cut off there would not parse and
    // would end in the catch below.
    body["max_tokens"] = 800;
    body["messages"] = json::OrderedJson::array({{{"role", "user"}, {"content", prompt(t, a).toStdString()}}});

    // Checked before the headers are filled, so a refused address ends the search before the key
    // is put into a request.
    const auto url = messagesUrl(config_.apiBase);
    if (!url) {
        failWith(QStringLiteral("Invalid API URL"));
        co_return;
    }
    http::Request request;
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"},
                       {"x-api-key", apiKey_.toUtf8()},
                       {"anthropic-version", "2023-06-01"}};
    request.body = json::toBytes(json::compact(body));
    request.timeout = config_.timeout;
    // A redirect would carry the key to wherever it points.
    request.followRedirects = false;

    QPointer<BPMLookupService> self(this);
    const http::Reply reply = co_await http::send(std::move(request));
    // The object may have been destroyed during the wait; members and signals may be used only
    // after this test.
    if (!self) co_return;

    if (reply.transportError) {
        setError(QStringLiteral("Lookup failed: ") + *reply.transportError);
        log(kTag, QStringLiteral("❌ Error: ") + *reply.transportError);
        setSearching(false);
        co_return;
    }
    if (!reply.isHttp()) {
        failWith(QStringLiteral("Invalid response"));
        co_return;
    }
    if (reply.status != 200) {
        setError(QStringLiteral("API error (%1)").arg(reply.status));
        log(kTag, QStringLiteral("❌ HTTP %1: %2").arg(reply.status).arg(logExcerpt(reply.body)));
        setSearching(false);
        co_return;
    }

    // One song, or (when the model lists several candidates) an array of
    // them: every usable one is a result, in the model's order.
    std::vector<LookupAnswer> answers;
    try {
        const Response response = decodeResponse(json::parse(reply.body));
        if (response.error) {
            failWith(response.error->message.value_or(QStringLiteral("API error")));
            co_return;
        }
        // Only the first block is read; text in later blocks is not searched for.
        if (!response.content || response.content->empty() || !response.content->front().text) {
            failWith(QStringLiteral("No response from AI"));
            co_return;
        }
        QString cleaned = *response.content->front().text;
        // The longer fence must go first: removing the bare backticks before it would leave the
        // word json in front of the object and break the parse.
        cleaned.remove(QStringLiteral("```json"));
        cleaned.remove(QStringLiteral("```"));
        cleaned = cleaned.trimmed();
        const json::Json parsed = json::parse(cleaned.toUtf8());
        if (parsed.is_array()) {
            // A decode error in one element leaves through the catch, so the good ones before it
            // are not shown either.
            for (const auto& element : parsed) answers.push_back(decodeAnswer(element));
        } else {
            answers.push_back(decodeAnswer(parsed));
        }
    } catch (const json::DecodeError& e) {
        const QString what = QString::fromUtf8(e.what());
        setError(QStringLiteral("Lookup failed: ") + what);
        log(kTag, QStringLiteral("❌ Error: ") + what);
        setSearching(false);
        co_return;
    }
    std::vector<SongResult> results;
    for (const LookupAnswer& answer : answers) {
        // The prompt's answer for an unknown song, an empty title with a null bpm, is dropped
        // here; if nothing else is left, that becomes "Song not found".
        if (answer.title.isEmpty() || !answer.bpm) continue;
        SongResult result;
        result.id = newUuid();
        result.title = answer.title;
        result.artist = answer.artist;
        result.tempo = static_cast<double>(*answer.bpm);
        result.keyOf = answer.key;
        result.timeSignature = answer.timeSignature;
        result.sections = answer.sections.value_or(std::vector<SectionResult>{});
        // The texts are passed in one call, which substitutes them in a single pass: a %2 inside a
        // title stays text. The numbers are made strings for that form.
        log(kTag, QStringLiteral("✅ Found: %1 by %2 — %3 BPM, key: %4, %5 sections, confidence: %6")
                      .arg(answer.title, answer.artist, QString::number(*answer.bpm), answer.key.value_or(QStringLiteral("?")),
                           QString::number(result.sections.size()), answer.confidence.value_or(QStringLiteral("unknown"))));
        results.push_back(std::move(result));
    }
    if (results.empty()) {
        failWith(QStringLiteral("Song not found"));
        co_return;
    }
    // Results come before the flag, so whoever reacts to isSearchingChanged finds them in place.
    setResults(std::move(results));
    setSearching(false);
}

void BPMLookupService::failWith(const QString& message) {
    // The message is set first, so a listener to isSearchingChanged already sees why the search
    // ended.
    setError(message);
    setSearching(false);
}

void BPMLookupService::setSearching(bool v) {
    if (isSearching_ == v) return;
    isSearching_ = v;
    emit isSearchingChanged();
}

void BPMLookupService::setError(std::optional<QString> v) {
    if (errorMessage_ == v) return;
    errorMessage_ = std::move(v);
    emit errorMessageChanged();
}

void BPMLookupService::setResults(std::vector<SongResult> v) {
    // Unlike the other setters, this one compares no contents: a new non-empty list is signalled
    // even when equal, and only empty after empty is silent.
    if (v.empty() && searchResults_.empty()) return;
    searchResults_ = std::move(v);
    emit searchResultsChanged();
}

QVariantList BPMLookupService::searchResultList() const {
    QVariantList out;
    for (const auto& r : searchResults_) {
        QVariantList sections;
        for (const auto& s : r.sections)
            sections.push_back(QVariantMap{{QStringLiteral("name"), s.name},
                                           {QStringLiteral("startBar"), s.startBar},
                                           {QStringLiteral("endBar"), s.endBar}});
        QVariantMap m{{QStringLiteral("id"), r.id},
                      {QStringLiteral("title"), r.title},
                      {QStringLiteral("artist"), r.artist},
                      {QStringLiteral("sections"), sections}};
        // An absent value keeps its key with an invalid QVariant, so each map has the same keys.
        m.insert(QStringLiteral("tempo"), r.tempo ? QVariant(*r.tempo) : QVariant());
        m.insert(QStringLiteral("keyOf"), r.keyOf ? QVariant(*r.keyOf) : QVariant());
        m.insert(QStringLiteral("timeSignature"), r.timeSignature ? QVariant(*r.timeSignature) : QVariant());
        out.push_back(m);
    }
    return out;
}

} // namespace vellor
