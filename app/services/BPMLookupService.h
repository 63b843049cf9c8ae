#pragma once
// Tempo, key, time signature and structure of a song by title and artist,
// asked of a hosted language model through the Anthropic Messages API. Each
// user creates its own instance, awaits one search at a time and reads the
// published values. Main thread only. The answer is one song, or an array
// of candidate songs; each usable one is a result, in the model's order.
//
// The API key comes from the environment variable ANTHROPIC_API_KEY, else from
// "<config>/RazAzazoz/secrets.json" (key "Anthropic_APIKey"), read only when
// the file belongs to the user and has mode 0600. It is never logged or shown,
// and is sent only to an https address (or http on this machine, for tests);
// the address comes from the settings "languageModelURL".
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <optional>
#include <vector>

namespace vellor {

class BPMLookupService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(QVariantList searchResults READ searchResultList NOTIFY searchResultsChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)

public:
    struct SectionResult {
        QString name;
        int startBar = 0;
        int endBar = 0;
        bool operator==(const SectionResult&) const = default;
    };
    struct SongResult {
        QString id; // a new upper-case UUID for every result
        QString title;
        QString artist;
        std::optional<double> tempo;
        std::optional<QString> keyOf;
        std::optional<QString> timeSignature;
        std::vector<SectionResult> sections;
    };

    struct Config {
        QString apiBase;                                  // settings "languageModelURL"
        std::optional<QString> apiKey;                    // set: used as is (tests); else loaded
        QString secretsFile;                              // "<config>/RazAzazoz/secrets.json"
        std::chrono::milliseconds timeout{20000};
        static Config defaults();
    };

    static constexpr const char* defaultApiBase = "https://api.anthropic.com";

    explicit BPMLookupService(QObject* parent = nullptr);
    explicit BPMLookupService(Config config, QObject* parent = nullptr);

    bool isSearching() const { return isSearching_; }
    const std::vector<SongResult>& searchResults() const { return searchResults_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool isConfigured() const { return !apiKey_.isEmpty(); }

    // Never throws; the outcome is the published values.
    QCoro::Task<> search(QString title, QString artist);

    // Whether search() would ask about this title: not when it is empty once
    // trimmed (search() then returns at once, leaving the last results).
    static bool isSearchable(const QString& title);

    // The prompt sent for a title and an artist (both already trimmed).
    static QString prompt(const QString& title, const QString& artist);

    // Reads the key from the environment or the secrets file, logging where
    // it came from (or why there is none).
    static QString loadApiKey(const QString& secretsFile);

signals:
    void isSearchingChanged();
    void searchResultsChanged();
    void errorMessageChanged();

private:
    QVariantList searchResultList() const;
    QString errorText() const { return errorMessage_.value_or(QString()); }
    void setSearching(bool v);
    void setError(std::optional<QString> v);
    void setResults(std::vector<SongResult> v);
    void failWith(const QString& message);

    Config config_;
    QString apiKey_;
    bool isSearching_ = false;
    std::vector<SongResult> searchResults_;
    std::optional<QString> errorMessage_;
};

} // namespace vellor
