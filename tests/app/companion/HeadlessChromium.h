#pragma once
// Debian's Chromium, headless, driven over the DevTools protocol from a test:
// one page, commands with bounded waits, uncaught page errors collected.
#include "platform/core/Json.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

#include <chrono>
#include <map>
#include <optional>

namespace vellor::test {

class HeadlessChromium {
public:
    static constexpr const char* kBinary = "/usr/bin/chromium";

    explicit HeadlessChromium(const QStringList& extraArguments = {});
    ~HeadlessChromium();

    // Empty when the browser is up and its page is attached.
    const QString& error() const { return error_; }

    // One DevTools command; nullopt (and a test failure) on error or time-out.
    std::optional<json::Json> call(const std::string& method, json::Json params = json::Json::object(),
                                   std::chrono::seconds timeout = std::chrono::seconds(30));
    // The value of a page expression (promises awaited); null on failure.
    json::Json evaluate(const QString& expression);
    // Waits until the page expression is true.
    bool waitUntil(const QString& expression, std::chrono::seconds timeout = std::chrono::seconds(30));
    QByteArray screenshotPng();

    // Texts of uncaught exceptions thrown in the page so far.
    const std::vector<std::string>& pageErrors() const { return pageErrors_; }

private:
    bool start(const QStringList& extraArguments);
    QProcess process_;
    QTemporaryDir profile_;
    QWebSocket socket_;
    int nextId_ = 1;
    std::map<int, json::Json> replies_;
    std::vector<std::string> pageErrors_;
    QString error_;
};

} // namespace vellor::test
