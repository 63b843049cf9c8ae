#pragma once
// The companion phones: the local companion server (started on request and
// again at the next start-up while it was left running) and the hosted relay.
// What the phones see (the song or click-only entry, the setlist, the bar and
// beat, the progress) goes to the local server while it runs and to the relay
// while a session is active; a phone that connects to the local server gets
// the current state.
//
// The free texts the phones get (the leader's notes, the lyrics) are held to
// a size (bridge::HeldTexts), so that however long they are, a message costs
// the main thread little to build and send and never closes a phone for
// being too large.
//
// Main thread only. Reads the current item from the library and the setlist
// from live mode; the transport hands it each position.
#include "app/companion/CompanionServer.h"
#include "app/companion/HostedCompanionManager.h"
#include "app/state/CompanionBridgeMessages.h"
#include "app/state/LibraryState.h"
#include "app/state/LiveSetState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace vellor {

class CompanionBridge : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kAutoStartKey = "companionAutoStart";

    // Where the transport stands, as the phones are told it.
    struct Position {
        int bar = 0;
        int beat = 0;
        double time = 0.0;
        double progress = 0.0;
        bool playing = false;
        bool paused = false;
    };

    struct Options {
        HostedCompanionManager* relay = nullptr; // required
        QSettings* settings = nullptr;           // required; where the auto-start choice is kept
        quint16 port = 0;                        // HTTP; the WebSocket is the next one
        CompanionServer::Options server;
        QString pageDir;                         // where the companion page is looked up
        // Where the loaded song stops when it is trimmed (none: at its end),
        // read from its owner whenever the phones are told the song: they
        // are told its played length.
        std::function<std::optional<double>()> trimEnd;
        // Where the transport stands, read whenever a phone is told the
        // current item: it then shows the bar the stage shows.
        std::function<Position()> position;
    };

    CompanionBridge(Options options, const LibraryState& library, const LiveSetState& live, QObject* parent = nullptr);
    ~CompanionBridge() override;

    CompanionServer* server() const { return server_.get(); }
    int connectedCount() const { return connectedCount_; }
    // The server was left running: start it at the next start-up.
    bool autoStart() const { return autoStart_; }
    // Why the server's last start could not listen; empty while it listens
    // or is stopped.
    const QString& serverError() const { return serverError_; }

    // Starts the local server (once: a running server is left as it is) and
    // keeps the choice; a missing page is reported and replaced.
    void start();
    // Stops it for good: no server, no phones, the choice kept.
    void stop();

    // The bar, beat and progress to every phone (nothing without a current item).
    void broadcastPosition(const Position& position);
    // The progress alone: the transport paused, stopped or resumed.
    void broadcastProgress(const Position& position);
    // Count-in beat `beat` of `total` (from 1), `beatsPerBar` a bar.
    void broadcastCountIn(int beat, int total, int beatsPerBar);
    // The selected song (with lyrics and what follows), then the setlist and
    // where the transport stands.
    void broadcastSongChange();
    // A click-only entry, then the setlist and where the transport stands.
    void broadcastDummySongChange(const SetlistEntry& entry);
    // The current song entry of the live setlist when it plays nothing (its
    // song missing or failing to load), then the setlist.
    void broadcastEntryProblem(const SetlistEntry& entry);
    // The setlist, when one is live.
    void broadcastSetlist();
    // The live set, or that none is live: whenever live mode begins or ends.
    void broadcastLiveSet();
    // What a phone that just connected needs: the current item, the live set
    // or that there is none, and where the transport stands.
    void sendInitialState(CompanionServer::ClientId client);
    // The same for the relay, whose leader socket has just opened.
    void sendCurrentToRelay();

signals:
    void serverChanged();
    void connectedCountChanged();
    void autoStartChanged();
    void serverErrorChanged();

private:
    bool localRunning() const;
    bool relayInUse() const;
    // The song's lyrics file, held.
    QString lyricsFor(const Song& song) const;
    // "setlist" of the live set, or of none.
    companion::Message liveSetMessage() const;
    // "progress" of where the transport stands.
    companion::Message positionMessage() const;
    Position position() const;
    // The live entry that plays a song; null when none does.
    const SetlistEntry* entryPlaying(const Song& song) const;
    // The leader's notes for a song: those of the live entry that plays it, held.
    QString notesFor(const Song& song) const;
    // A song's tempo as the stage shows it: that entry's, else its own.
    double shownBpmFor(const Song& song) const;
    // What the stage says of a song entry that plays nothing.
    QString problemOf(const SetlistEntry& entry) const;
    companion::Message entryProblemMessage(const SetlistEntry& entry, const SetlistEntry* next,
                                           companion::NextSong written) const;
    // The selected song as the phones see it: trimmed to where it stops.
    Song shownSong(const Song& song) const;
    std::optional<QString> findPage(QString* where) const;
    void setConnectedCount(int count);
    void setAutoStart(bool on);
    void setServerError(const QString& error);

    Options options_;
    const LibraryState& library_;
    const LiveSetState& live_;
    std::unique_ptr<CompanionServer> server_;
    mutable bridge::HeldTexts held_; // remembers what it logged
    int connectedCount_ = 0;
    bool autoStart_ = false;
    QString serverError_;
};

} // namespace vellor
