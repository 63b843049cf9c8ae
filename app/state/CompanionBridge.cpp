/*
 * Tells the phones what the stage shows, over two independent paths: a local server this object
 * creates on start(), and an optional relay passed in through the options. Each broadcast reads
 * the library and the live set afresh, builds its messages with the bridge and companion helpers,
 * and sends them to whichever path is up. A change of item goes out as the item, then the setlist,
 * then the progress. A phone that joins the local server, or a relay that reconnects, gets the
 * same sequence as a catch-up.
 */
#include "app/state/CompanionBridge.h"

#include "app/state/SongStateFiles.h"
#include "app/state/TransportMath.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace vellor {

namespace {
constexpr const char* kTag = "Companion";
// Handed to the server when findPage() finds nothing usable, so a missing page does not stop the
// server from being started.
const char* const kFallbackPage =
    "<html><body><h1>The Vellor Companion</h1><p>companion.html not found in bundle</p></body></html>";
} // namespace

// Restores the auto-start choice but starts nothing itself; start() has to be called for that. The
// settings pointer is used unchecked here and in setAutoStart(), so it must not be null, while the
// relay may be.
CompanionBridge::CompanionBridge(Options options, const LibraryState& library, const LiveSetState& live,
                                 QObject* parent)
    : QObject(parent), options_(std::move(options)), library_(library), live_(live) {
    autoStart_ = options_.settings->value(QLatin1String(kAutoStartKey), false).toBool();
    // A session restored at start-up, or a socket back after a drop, misses
    // what was sent meanwhile: the relay learns the current item again.
    if (options_.relay)
        connect(options_.relay, &HostedCompanionManager::leaderConnected, this, &CompanionBridge::sendCurrentToRelay);
}

// The relay's counterpart of sendInitialState(): one item at most, chosen in the order selected
// song, click-only entry, then a live entry that could not be loaded. The last case applies only
// in live mode with nothing selected.
void CompanionBridge::sendCurrentToRelay() {
    if (!relayInUse()) return;
    const int index = live_.entryIndexForMessages();
    if (library_.selectedSong()) {
        const Song selected = shownSong(*library_.selectedSong());
        options_.relay->sendSongChange(bridge::songChange(selected, notesFor(selected), lyricsFor(selected),
                                                          shownBpmFor(selected), index, live_.nextEntry()));
    } else if (const auto& entry = library_.activeDummyEntry()) {
        options_.relay->sendSongChange(bridge::dummyChange(held_, *entry, index, live_.nextEntry()));
    } else if (const SetlistEntry* current = live_.currentEntry(); current && !current->isDummy && live_.isLiveMode()) {
        options_.relay->send(entryProblemMessage(*current, live_.nextEntry(), companion::NextSong::OmittedWhenAbsent));
    }
    options_.relay->send(liveSetMessage());
    // With neither a song nor a click-only entry there is no position worth telling, so a problem
    // entry is sent without one.
    if (library_.selectedSong() || library_.isDummyMode()) options_.relay->send(positionMessage());
}

// Cuts the server's signals first: the server is destroyed after this body, and its lambdas must
// not call into a bridge that is already going.
CompanionBridge::~CompanionBridge() {
    if (server_) server_->disconnect(this);
}

bool CompanionBridge::localRunning() const { return server_ && server_->isRunning(); }

bool CompanionBridge::relayInUse() const { return options_.relay && options_.relay->isActive(); }

// Reads the lyrics from the song's folder on every call, so callers serving both paths fetch them
// once and reuse the text. Empty when the library has no folder for the song.
QString CompanionBridge::lyricsFor(const Song& song) const {
    const auto folder = library_.songFolder(song);
    if (!folder) return {};
    return QString::fromStdString(held_.songText(songfiles::loadLyrics(*folder).toStdString(), "Lyrics", song.title));
}

// The live set's current entry, provided it is about this very song. Null for a click-only entry,
// or when the loaded song is not the one the set stands at, so that another entry's notes and
// tempo are not shown with it.
const SetlistEntry* CompanionBridge::entryPlaying(const Song& song) const {
    const SetlistEntry* entry = live_.currentEntry();
    return entry && !entry->isDummy && entry->songId == song.id ? entry : nullptr;
}

// Notes belong to the setlist entry, not to the song, so a song played outside its entry has none.
QString CompanionBridge::notesFor(const Song& song) const {
    const SetlistEntry* entry = entryPlaying(song);
    return entry ? QString::fromStdString(held_.songText(entry->notes, "Notes", entry->songTitle)) : QString();
}

// The entry's effective tempo wins over the song's own while that entry is the one playing.
double CompanionBridge::shownBpmFor(const Song& song) const {
    const SetlistEntry* entry = entryPlaying(song);
    return entry ? entry->effectiveBpm() : song.bpm;
}

// Called for an entry already known not to play: a song the library still finds must have failed
// to load, otherwise it is missing.
QString CompanionBridge::problemOf(const SetlistEntry& entry) const {
    return QLatin1String(library_.find(entry.songId) ? kEntryLoadFailed : kEntrySongMissing);
}

companion::Message CompanionBridge::entryProblemMessage(const SetlistEntry& entry, const SetlistEntry* next,
                                                        companion::NextSong written) const {
    return bridge::entryMessage(held_, entry, problemOf(entry), live_.entryIndexForMessages(), next, written);
}

// A copy of the song whose duration ends at the trim end, leaving the library's record untouched.
// The trim end can shorten a known duration but not lengthen it: with 240 s, a trim end of 200
// gives 200 and one of 300 leaves 240. A duration that is zero, negative or NaN takes any trim end
// from 0 up.
Song CompanionBridge::shownSong(const Song& song) const {
    Song shown = song;
    const auto trimEnd = options_.trimEnd ? options_.trimEnd() : std::nullopt;
    if (trimEnd && *trimEnd >= 0 && (!(shown.duration > 0) || *trimEnd < shown.duration)) shown.duration = *trimEnd;
    return shown;
}

// A new client can report the count through two signals; comparing first keeps the second from
// notifying again.
void CompanionBridge::setConnectedCount(int count) {
    if (count == connectedCount_) return;
    connectedCount_ = count;
    emit connectedCountChanged();
}

// Notifies only on a change, but writes and syncs the setting every time, so the stored value
// matches even when it was absent before.
void CompanionBridge::setAutoStart(bool on) {
    if (on != autoStart_) {
        autoStart_ = on;
        emit autoStartChanged();
    }
    options_.settings->setValue(QLatin1String(kAutoStartKey), on);
    options_.settings->sync();
}

void CompanionBridge::setServerError(const QString& error) {
    if (error == serverError_) return;
    serverError_ = error;
    emit serverErrorChanged();
}

// ---------------------------------------------------------------- local server

std::optional<QString> CompanionBridge::findPage(QString* where) const {
    // Each name is tried with ".html" added and then as it stands, lower case first; the first
    // readable regular file that is valid UTF-8 wins. `where` is written only on success and must
    // not be null.
    const QDir dir(options_.pageDir);
    for (const char* name : {"companion", "Companion", "companion.html", "Companion.html"}) {
        for (const QString& candidate : {QString::fromLatin1(name) + QStringLiteral(".html"), QString::fromLatin1(name)}) {
            const QString path = dir.filePath(candidate);
            QFile f(path);
            if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            const QString text = QString::fromUtf8(bytes);
            // Decoding replaces invalid bytes, so encoding the text again gives different bytes
            // for a file that was not UTF-8.
            if (text.toUtf8() != bytes) continue; // not UTF-8
            *where = path;
            return text;
        }
    }
    return std::nullopt;
}

// Creates and connects the server once and keeps it after a failed start, so a later call retries
// with the same object.
void CompanionBridge::start() {
    if (!server_) {
        server_ = std::make_unique<CompanionServer>(options_.port, options_.server);
        connect(server_.get(), &CompanionServer::clientConnected, this, [this](CompanionServer::ClientId client) {
            setConnectedCount(server_->connectedCount());
            sendInitialState(client);
        });
        connect(server_.get(), &CompanionServer::connectedCountChanged, this,
                [this](int count) { setConnectedCount(count); });
        emit serverChanged();
    }
    // Stored before the outcome is known: a start that fails, on a busy port for example, still
    // leaves auto-start on.
    setAutoStart(true);
    // Already listening: starting again must not bind the ports twice.
    if (server_->isRunning()) {
        // An error left from an earlier attempt no longer holds once the server is running.
        setServerError({});
        return;
    }

    QString where;
    QString page;
    if (const auto found = findPage(&where)) {
        log(kTag, QStringLiteral("✅ Found HTML at: ") + where);
        page = *found;
    } else {
        QStringList related;
        for (const QString& name : QDir(options_.pageDir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.toLower().contains(QLatin1String("companion")) || name.endsWith(QLatin1String(".html")))
                related << QLatin1Char('"') + name + QLatin1Char('"');
        log(kTag, QStringLiteral("❌ HTML not found. HTML-related files in bundle: [") +
                      related.join(QStringLiteral(", ")) + QLatin1Char(']'));
        log(kTag, QStringLiteral("Bundle path: ") + options_.pageDir);
        page = QString::fromLatin1(kFallbackPage);
    }
    // The server logs a failure; its reason is published for the screens.
    const Status started = server_->start(page);
    setServerError(started.ok() ? QString() : started.error());
}

// The server is disconnected before it stops, so its closing signals do not reach this object; the
// count is therefore zeroed by hand below. The relay is left alone. Safe to call with no server,
// when it still clears the error and turns auto-start off.
void CompanionBridge::stop() {
    if (server_) {
        server_->disconnect(this);
        server_->stop();
        server_.reset();
        emit serverChanged();
    }
    setConnectedCount(0);
    setServerError({});
    setAutoStart(false);
}

// ---------------------------------------------------------------- broadcasts

void CompanionBridge::broadcastPosition(const Position& at) {
    // Asked once and reused, so both messages of a beat go to the same paths.
    const bool local = localRunning();
    const bool relay = relayInUse();
    if (!local && !relay) return;
    // Points into the library's own record, so it is good only within this call.
    const std::vector<SongSection>* structure = nullptr;
    if (library_.isDummyMode()) structure = &library_.activeDummyEntry()->structure;
    else if (library_.selectedSong()) structure = &library_.selectedSong()->structure;
    else return;

    const QString section = transport::sectionAt(*structure, at.bar);
    // A click-only entry has no song duration to be a fraction of, so its progress is sent as 0
    // whatever the caller passed.
    const double progress = library_.isDummyMode() ? 0.0 : at.progress;
    if (local) {
        server_->broadcastBeat(at.bar, at.beat, section);
        server_->broadcastProgress(progress, at.time, at.playing, at.paused);
    }
    if (relay) {
        options_.relay->sendBeat(at.bar, at.beat, section);
        options_.relay->sendProgress(progress, at.time, at.playing, at.paused);
    }
}

// Position without a beat or section, for pauses, stops and changes of item, where no beat is
// being played.
void CompanionBridge::broadcastProgress(const Position& at) {
    const bool local = localRunning();
    const bool relay = relayInUse();
    if ((!local && !relay) || (!library_.isDummyMode() && !library_.selectedSong())) return;
    const double progress = library_.isDummyMode() ? 0.0 : at.progress;
    if (local) server_->broadcastProgress(progress, at.time, at.playing, at.paused);
    if (relay) options_.relay->sendProgress(progress, at.time, at.playing, at.paused);
}

void CompanionBridge::broadcastCountIn(int beat, int total, int beatsPerBar) {
    const bool local = localRunning();
    const bool relay = relayInUse();
    if (!local && !relay) return;
    // Keeps the divisions below from dividing by zero.
    const int perBar = std::max(1, beatsPerBar);
    // Beats arrive counted from 1, while the bar and beat sent count from 0, and the total is
    // rounded up to whole bars. In 4/4, beat 5 of 8 gives bar 1, beat 0, of 2 bars.
    const auto message = companion::countInMessage((beat - 1) / perBar, (beat - 1) % perBar, (total + perBar - 1) / perBar);
    if (local) server_->broadcast(message);
    if (relay) options_.relay->send(message);
}

// Does nothing without a selected song; click-only and unplayable entries have their own
// broadcasts. The setlist follows because the current index may have moved, and the progress so
// that the phones do not keep the previous song's place.
void CompanionBridge::broadcastSongChange() {
    if (!library_.selectedSong() || (!localRunning() && !relayInUse())) return;
    const Song selected = shownSong(*library_.selectedSong());
    const QString lyrics = lyricsFor(selected);
    const QString notes = notesFor(selected);
    const double shownBpm = shownBpmFor(selected);
    const int index = live_.entryIndexForMessages();
    const SetlistEntry* next = live_.nextEntry();
    if (localRunning()) server_->broadcast(bridge::songMessage(selected, notes, lyrics, shownBpm, index, next));
    if (relayInUse())
        options_.relay->sendSongChange(bridge::songChange(selected, notes, lyrics, shownBpm, index, next));
    broadcastSetlist();
    broadcastProgress(position());
}

// The local message always writes the next song, the relay's leaves it out when there is none. No
// progress follows, since the entry plays nothing.
void CompanionBridge::broadcastEntryProblem(const SetlistEntry& entry) {
    const SetlistEntry* next = live_.nextEntry();
    if (localRunning()) server_->broadcast(entryProblemMessage(entry, next, companion::NextSong::AlwaysWritten));
    if (relayInUse()) options_.relay->send(entryProblemMessage(entry, next, companion::NextSong::OmittedWhenAbsent));
    broadcastSetlist();
}

void CompanionBridge::broadcastDummySongChange(const SetlistEntry& entry) {
    const int index = live_.entryIndexForMessages();
    const SetlistEntry* next = live_.nextEntry();
    if (localRunning()) server_->broadcast(bridge::dummyMessage(held_, entry, index, next));
    if (relayInUse()) options_.relay->sendSongChange(bridge::dummyChange(held_, entry, index, next));
    broadcastSetlist();
    broadcastProgress(position());
}

// Silent when there is no active setlist, so it cannot tell the phones that a set has ended;
// broadcastLiveSet() does that.
void CompanionBridge::broadcastSetlist() {
    const auto& setlist = live_.activeSetlist();
    if (!setlist) return;
    const auto entries = bridge::setlistEntries(held_, *setlist);
    const QString name = QString::fromStdString(setlist->name);
    if (localRunning()) server_->broadcastSetlist(entries, live_.entryIndexForMessages(), name);
    if (relayInUse()) options_.relay->sendSetlist(entries, live_.entryIndexForMessages(), name);
}

// Without a position callback, a default-constructed position is sent.
CompanionBridge::Position CompanionBridge::position() const {
    return options_.position ? options_.position() : Position{};
}

companion::Message CompanionBridge::positionMessage() const {
    const Position at = position();
    return companion::progressMessage(library_.isDummyMode() ? 0.0 : at.progress, at.time, at.playing, at.paused);
}

// Always yields a message: the entries with the current index, or an explicit statement that there
// is no set, which clears an old one from a page.
companion::Message CompanionBridge::liveSetMessage() const {
    const auto& setlist = live_.activeSetlist();
    if (!setlist) return companion::noSetlistMessage();
    return companion::setlistMessage(bridge::setlistEntries(held_, *setlist), live_.entryIndexForMessages(),
                                     QString::fromStdString(setlist->name));
}

void CompanionBridge::broadcastLiveSet() {
    const companion::Message message = liveSetMessage();
    if (localRunning()) server_->broadcast(message);
    if (relayInUse()) options_.relay->send(message);
}

// Goes to the one new client, so phones already connected are not sent the item again. The order
// matches the broadcasts: item, set, position.
void CompanionBridge::sendInitialState(CompanionServer::ClientId client) {
    if (!localRunning()) return;
    const int index = live_.entryIndexForMessages();
    if (library_.selectedSong()) {
        const Song selected = shownSong(*library_.selectedSong());
        server_->sendTo(client, bridge::songMessage(selected, notesFor(selected), lyricsFor(selected),
                                                    shownBpmFor(selected), index, live_.nextEntry()));
    } else if (const auto& entry = library_.activeDummyEntry()) {
        // A new phone learns the entry itself; what follows comes with the setlist.
        server_->sendTo(client, bridge::dummyMessage(held_, *entry, index, nullptr));
    } else if (const SetlistEntry* current = live_.currentEntry(); current && !current->isDummy && live_.isLiveMode()) {
        // A live entry that plays nothing: the phone shows it as the stage does.
        server_->sendTo(client, entryProblemMessage(*current, nullptr, companion::NextSong::AlwaysWritten));
    }
    // The live set, or that there is none: a page kept open since an
    // earlier set must not go on showing it.
    server_->sendTo(client, liveSetMessage());
    // A page kept open shows the bar the stage shows, not one from before.
    if (library_.selectedSong() || library_.isDummyMode()) server_->sendTo(client, positionMessage());
}

} // namespace vellor
