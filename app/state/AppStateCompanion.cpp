// AppState: the companion bridge. What the phones see (the song or
// click-only entry, the setlist, the bar and beat) goes to the local
// companion server while it runs and to the hosted relay while a session is
// active; a phone that connects to the local server gets the current state.
#include "app/state/AppState.h"

#include "app/state/CompanionBridgeMessages.h"
#include "app/state/TransportMath.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace vellor {

namespace {
constexpr const char* kCompanionTag = "Companion";
const char* const kFallbackPage =
    "<html><body><h1>The Vellor Companion</h1><p>companion.html not found in bundle</p></body></html>";
} // namespace

bool AppState::localRunning() const { return companionServer_ && companionServer_->isRunning(); }

bool AppState::relayInUse() const { return relay_ && relay_->isActive(); }

QString AppState::lyricsFor(const Song& song) const {
    const auto folder = songFolder(song);
    return folder ? songfiles::loadLyrics(*folder) : QString();
}

// ---------------------------------------------------------------- local server

std::optional<QString> AppState::findCompanionPage(QString* where) const {
    const QDir dir(options_.companionPageDir);
    for (const char* name : {"companion", "Companion", "companion.html", "Companion.html"}) {
        for (const QString& candidate : {QString::fromLatin1(name) + QStringLiteral(".html"), QString::fromLatin1(name)}) {
            const QString path = dir.filePath(candidate);
            QFile f(path);
            if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            const QString text = QString::fromUtf8(bytes);
            if (text.toUtf8() != bytes) continue; // not UTF-8
            *where = path;
            return text;
        }
    }
    return std::nullopt;
}

void AppState::startCompanionServer() {
    if (!companionServer_) {
        companionServer_ = std::make_unique<CompanionServer>(options_.companionPort, options_.companion);
        connect(companionServer_.get(), &CompanionServer::clientConnected, this,
                [this](CompanionServer::ClientId client) {
                    setCompanionConnectedCount(companionServer_->connectedCount());
                    sendInitialStateToCompanion(client);
                });
        connect(companionServer_.get(), &CompanionServer::connectedCountChanged, this,
                [this](int count) { setCompanionConnectedCount(count); });
        emit companionServerChanged();
    }
    setCompanionAutoStart(true);
    settings_->setValue(QLatin1String(kAutoStartKey), true);
    settings_->sync();
    // Already listening: starting again must not bind the ports twice.
    if (companionServer_->isRunning()) {
        setCompanionServerError({});
        return;
    }

    QString where;
    QString page;
    if (const auto found = findCompanionPage(&where)) {
        log(kCompanionTag, QStringLiteral("✅ Found HTML at: ") + where);
        page = *found;
    } else {
        QStringList related;
        for (const QString& name : QDir(options_.companionPageDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.toLower().contains(QLatin1String("companion")) || name.endsWith(QLatin1String(".html")))
                related << QLatin1Char('"') + name + QLatin1Char('"');
        log(kCompanionTag, QStringLiteral("❌ HTML not found. HTML-related files in bundle: [") +
                               related.join(QStringLiteral(", ")) + QLatin1Char(']'));
        log(kCompanionTag, QStringLiteral("Bundle path: ") + options_.companionPageDir);
        page = QString::fromLatin1(kFallbackPage);
    }
    // The server logs a failure; its reason is published for the screens.
    const Status started = companionServer_->start(page);
    setCompanionServerError(started.ok() ? QString() : started.error());
}

void AppState::stopCompanionServer() {
    if (companionServer_) {
        companionServer_->disconnect(this);
        companionServer_->stop();
        companionServer_.reset();
        emit companionServerChanged();
    }
    setCompanionConnectedCount(0);
    setCompanionServerError({});
    setCompanionAutoStart(false);
    settings_->setValue(QLatin1String(kAutoStartKey), false);
    settings_->sync();
}

// ---------------------------------------------------------------- broadcasts

void AppState::broadcastToCompanions() {
    const bool local = localRunning();
    const bool relay = relayInUse();
    if (!local && !relay) return;
    const std::vector<SongSection>* structure = nullptr;
    if (isDummyMode()) structure = &activeDummyEntry_->structure;
    else if (selectedSong_) structure = &selectedSong_->structure;
    else return;

    const QString section = transport::sectionAt(*structure, currentBar_);
    const double progress = isDummyMode() ? 0.0 : playbackProgress_;
    if (local) {
        companionServer_->broadcastBeat(currentBar_, currentBeat_, section);
        companionServer_->broadcastProgress(progress, playbackTime_, isPlaying_, isPaused_);
    }
    if (relay) {
        relay_->sendBeat(currentBar_, currentBeat_, section);
        relay_->sendProgress(progress, playbackTime_, isPlaying_, isPaused_);
    }
}

void AppState::broadcastSongChangeToCompanions() {
    if (!selectedSong_) return;
    const Song& song = *selectedSong_;
    const QString lyrics = lyricsFor(song);
    const SetlistEntry* next = bridge::nextEntry(activeSetlist_ ? &*activeSetlist_ : nullptr, activeSetlistEntryIndex_);
    if (localRunning()) companionServer_->broadcast(bridge::songMessage(song, lyrics, entryIndexForMessages(), next));
    if (relayInUse()) relay_->sendSongChange(bridge::songChange(song, lyrics, entryIndexForMessages(), next));
    broadcastSetlistToCompanions();
}

void AppState::broadcastDummySongChangeToCompanions(const SetlistEntry& entry) {
    const SetlistEntry* next = bridge::nextEntry(activeSetlist_ ? &*activeSetlist_ : nullptr, activeSetlistEntryIndex_);
    if (localRunning()) companionServer_->broadcast(bridge::dummyMessage(entry, entryIndexForMessages(), next));
    if (relayInUse()) relay_->sendSongChange(bridge::dummyChange(entry, entryIndexForMessages(), next));
    broadcastSetlistToCompanions();
}

void AppState::broadcastSetlistToCompanions() {
    if (!activeSetlist_) return;
    const auto entries = bridge::setlistEntries(*activeSetlist_);
    const QString name = QString::fromStdString(activeSetlist_->name);
    if (localRunning()) companionServer_->broadcastSetlist(entries, entryIndexForMessages(), name);
    if (relayInUse()) relay_->sendSetlist(entries, entryIndexForMessages(), name);
}

void AppState::sendInitialStateToCompanion(CompanionServer::ClientId client) {
    if (!localRunning()) return;
    if (selectedSong_) {
        const SetlistEntry* next =
            bridge::nextEntry(activeSetlist_ ? &*activeSetlist_ : nullptr, activeSetlistEntryIndex_);
        companionServer_->sendTo(client, bridge::songMessage(*selectedSong_, lyricsFor(*selectedSong_),
                                                              entryIndexForMessages(), next));
    } else if (activeDummyEntry_) {
        // A new phone learns the entry itself; what follows comes with the setlist.
        companionServer_->sendTo(client, bridge::dummyMessage(*activeDummyEntry_, entryIndexForMessages(), nullptr));
    }
    if (activeSetlist_)
        companionServer_->sendTo(client, companion::setlistMessage(bridge::setlistEntries(*activeSetlist_),
                                                                  entryIndexForMessages(),
                                                                  QString::fromStdString(activeSetlist_->name)));
}

} // namespace vellor
