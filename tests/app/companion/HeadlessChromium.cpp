/*
 * Starts a browser process with a temporary profile, finds its debugging port and page, and drives
 * that page through JSON messages over a WebSocket. Every command goes through call(), which sends
 * a numbered message and waits until the socket's message handler has filed the reply under the
 * same number. evaluate(), waitUntil() and screenshotPng() build on it. Start-up problems end up
 * in error(), while failed commands are reported as test failures.
 */
#include "tests/app/companion/HeadlessChromium.h"

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

namespace vellor::test {

HeadlessChromium::HeadlessChromium(const QStringList& extraArguments) {
    // Connected before start(), because start() already sends commands and needs their replies
    // filed.
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
        const auto message = json::tryParse(text.toStdString());
        if (!message || !message->is_object()) return;
        // Replies carry the id of their command and events carry none, which tells the two apart.
        if (message->contains("id") && (*message)["id"].is_number_integer()) {
            replies_[(*message)["id"].get<int>()] = *message;
        } else if (message->value("method", "") == "Runtime.exceptionThrown") {
            pageErrors_.push_back((*message)["params"]["exceptionDetails"].dump());
        }
    });
    // Some failures in start() leave no text, such as a browser that exits before giving its port.
    // This keeps error() from being empty then.
    if (!start(extraArguments) && error_.isEmpty()) error_ = QStringLiteral("Chromium did not start");
}

HeadlessChromium::~HeadlessChromium() {
    if (socket_.state() == QAbstractSocket::ConnectedState) {
        // The id lies far above those nextId_ hands out in a test, and nobody waits for its reply.
        socket_.sendTextMessage(QStringLiteral(R"({"id":999999,"method":"Browser.close"})"));
        socket_.flush();
    }
    if (process_.state() != QProcess::NotRunning) {
        // The process has to end before the members are destroyed, since profile_ goes before
        // process_ and removes the directory the browser writes to. One that does not leave within
        // ten seconds is killed.
        waitFor([this] { return process_.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
}

bool HeadlessChromium::start(const QStringList& extraArguments) {
    if (!QFile::exists(QLatin1String(kBinary))) {
        error_ = QStringLiteral("%1 is missing (Debian package chromium)").arg(QLatin1String(kBinary));
        return false;
    }
    // Its own chatter (D-Bus and the like) is of no interest here.
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.setStandardErrorFile(QProcess::nullDevice());
    // Port 0 lets Chromium choose a free port, and the separate profile keeps instances apart, so
    // several can run at once.
    QStringList arguments{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                          "--disable-dev-shm-usage", "--no-default-browser-check", "--mute-audio",
                          "--hide-scrollbars", "--user-data-dir=" + profile_.path(), "--remote-debugging-port=0"};
    arguments << extraArguments << QStringLiteral("about:blank");
    process_.start(QLatin1String(kBinary), arguments);
    if (!process_.waitForStarted(30000)) {
        error_ = QStringLiteral("Chromium did not start: ") + process_.errorString();
        return false;
    }
    // Chromium writes its DevTools port into the profile once it listens
    // ("<port>\n<browser path>"); the port is whole once its line ends.
    const QString portFile = profile_.path() + QStringLiteral("/DevToolsActivePort");
    QByteArray portText;
    waitFor(
        [&] {
            const QByteArray text = readFile(portFile);
            // A file holding "41233" without a line end is read again on the next round;
            // "41233\n/devtools" gives 41233.
            if (text.contains('\n')) portText = text.left(text.indexOf('\n')).trimmed();
            // An exited browser will not write the file any more, so the wait ends early.
            return !portText.isEmpty() || process_.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    if (portText.isEmpty()) return false;

    QNetworkAccessManager network;
    QString pageSocket;
    // The page may not be listed as soon as the port answers, so the list is fetched again until a
    // page target with a socket address shows up.
    waitFor(
        [&] {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(QString::fromLatin1(portText))));
            // Shorter than the 15 seconds waited below, so a stalled request finishes with an
            // error before that wait gives up.
            request.setTransferTimeout(10000);
            QNetworkReply* reply = network.get(request);
            waitFor([&] { return reply->isFinished(); }, std::chrono::seconds(15));
            const auto list = json::tryParse(reply->readAll().toStdString());
            reply->deleteLater();
            if (list && list->is_array())
                for (const auto& target : *list)
                    if (target.value("type", "") == "page") {
                        pageSocket = QString::fromStdString(target.value("webSocketDebuggerUrl", ""));
                        break;
                    }
            return !pageSocket.isEmpty();
        },
        std::chrono::seconds(60));
    if (pageSocket.isEmpty()) {
        error_ = QStringLiteral("no page target in Chromium");
        return false;
    }
    socket_.open(QUrl(pageSocket));
    if (!waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(30))) {
        error_ = QStringLiteral("cannot attach to the page: ") + socket_.errorString();
        return false;
    }
    // Runtime.enable turns on the exception events that fill pageErrors_, and Page.enable those of
    // the page.
    return call("Runtime.enable").has_value() && call("Page.enable").has_value();
}

std::optional<json::Json> HeadlessChromium::call(const std::string& method, json::Json params,
                                                 std::chrono::seconds timeout) {
    // Ids are not reused, so a reply that comes after its command timed out cannot be taken for
    // the answer to a later one.
    const int id = nextId_++;
    const json::Json command{{"id", id}, {"method", method}, {"params", std::move(params)}};
    socket_.sendTextMessage(QString::fromStdString(command.dump()));
    if (!waitFor([&] { return replies_.count(id) > 0; }, timeout)) {
        ADD_FAILURE() << method << ": no answer from Chromium";
        return std::nullopt;
    }
    json::Json reply = replies_[id];
    // Taken out once read, so the map does not grow with each command.
    replies_.erase(id);
    if (reply.contains("error")) {
        ADD_FAILURE() << method << ": " << reply["error"].dump();
        return std::nullopt;
    }
    return reply.value("result", json::Json::object());
}

json::Json HeadlessChromium::evaluate(const QString& expression) {
    const auto result = call("Runtime.evaluate", {{"expression", expression.toStdString()},
                                                  {"awaitPromise", true},
                                                  {"returnByValue", true}});
    if (!result) return nullptr;
    if (result->contains("exceptionDetails")) {
        ADD_FAILURE() << expression.toStdString() << " threw " << (*result)["exceptionDetails"].dump();
        return nullptr;
    }
    // An expression that gives undefined has no "value" and comes back as null, as a failure does;
    // only the failure also marks the test.
    return (*result)["result"].value("value", json::Json());
}

bool HeadlessChromium::waitUntil(const QString& expression, std::chrono::seconds timeout) {
    // The double negation turns any result into true or false, so a found element counts as true
    // although it is not the value true itself. An expression that throws in an early round fails
    // the test even if it would hold later, so it must cope with a page that is still loading.
    return waitFor([&] { return evaluate(QStringLiteral("!!(%1)").arg(expression)) == true; }, timeout);
}

QByteArray HeadlessChromium::screenshotPng() {
    const auto result = call("Page.captureScreenshot", {{"format", "png"}});
    if (!result) return {};
    // The protocol carries the image as base64 text. An empty result means the command failed or
    // sent no data.
    return QByteArray::fromBase64(QByteArray::fromStdString((*result).value("data", "")));
}

} // namespace vellor::test
