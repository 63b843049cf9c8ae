#pragma once
// The rows the setlist screens show, as typed values for QML (role "row" of
// a RowList): a setlist card, an entry of the editor, a library song of the
// add-songs sheet. Texts are ready to show.
#include <QColor>
#include <QMetaType>
#include <QString>

namespace vellor::setlists {

struct SetlistCardRow {
    Q_GADGET
    Q_PROPERTY(QString setlistId MEMBER setlistId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString entryCount MEMBER entryCount)
    Q_PROPERTY(QString songsText MEMBER songsText)
    Q_PROPERTY(QString durationText MEMBER durationText)
    Q_PROPERTY(QString transitionText MEMBER transitionText)
    Q_PROPERTY(bool dimmed MEMBER dimmed)
public:
    QString setlistId;
    QString name;
    QString entryCount;     // "%lld" entries, in the badge
    QString songsText;      // "N songs"
    QString durationText;   // "m:ss"
    QString transitionText; // the editor's words for the mode ("Manual Advance", ...)
    bool dimmed = false;    // the card being dragged
    bool operator==(const SetlistCardRow&) const = default;
};

struct SetlistEntryRowData {
    Q_GADGET
    Q_PROPERTY(QString entryId MEMBER entryId)
    Q_PROPERTY(QString position MEMBER position)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(bool isDummy MEMBER isDummy)
    Q_PROPERTY(QString tempoText MEMBER tempoText)
    Q_PROPERTY(bool tempoOverridden MEMBER tempoOverridden)
    Q_PROPERTY(QString timeSignatureText MEMBER timeSignatureText)
    Q_PROPERTY(QString keyText MEMBER keyText)
    Q_PROPERTY(QString durationText MEMBER durationText)
    Q_PROPERTY(bool hasNotes MEMBER hasNotes)
    Q_PROPERTY(bool hasMix MEMBER hasMix)
    Q_PROPERTY(QString notes MEMBER notes)
    Q_PROPERTY(QString bpmFillText MEMBER bpmFillText)
    Q_PROPERTY(QString originalText MEMBER originalText)
    Q_PROPERTY(int countInChoice MEMBER countInChoice)
public:
    QString entryId;
    QString position;          // "%lld", counted from 1
    QString title;
    QString subtitle;          // the artist, else "Click track" for a click-only entry
    bool isDummy = false;
    QString tempoText;         // "%lld BPM" of the effective tempo
    bool tempoOverridden = false;
    QString timeSignatureText; // "3/4", click-only entries with a metre; else empty
    QString keyText;           // empty: not shown
    QString durationText;      // library songs with a duration; else empty
    bool hasNotes = false;
    bool hasMix = false;
    QString notes;             // the fields' fill when the row comes on screen
    QString bpmFillText;       // the override truncated to whole digits, or empty
    QString originalText;      // "original: N"
    int countInChoice = 2;     // index into the count-in choices; -1: none offered
    bool operator==(const SetlistEntryRowData&) const = default;
};

struct LibrarySongRow {
    Q_GADGET
    Q_PROPERTY(QString songId MEMBER songId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString artist MEMBER artist)
    Q_PROPERTY(QString tempoText MEMBER tempoText)
    Q_PROPERTY(bool inSet MEMBER inSet)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    QString songId;
    QString title;
    QString artist;
    QString tempoText; // "%lld BPM"
    bool inSet = false;
    bool selected = false;
    bool operator==(const LibrarySongRow&) const = default;
};

// A row of the bulk import: one song line and where its lookup stands.
struct BulkSongRow {
    Q_GADGET
    Q_PROPERTY(QString rowId MEMBER rowId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString artist MEMBER artist)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(QString tempoText MEMBER tempoText)
    Q_PROPERTY(QString keyText MEMBER keyText)
    Q_PROPERTY(QString sectionsText MEMBER sectionsText)
public:
    QString rowId;
    QString title;
    QString artist;       // empty: not shown
    QString status;       // "pending", "processing", "done" or "failed"
    QString error;        // the last lookup's failure; empty: not shown
    QString tempoText;    // whole beats per minute; empty: none
    QString keyText;      // empty: none
    QString sectionsText; // "%lld sections"; empty: none
    bool operator==(const BulkSongRow&) const = default;
};

} // namespace vellor::setlists

Q_DECLARE_METATYPE(vellor::setlists::SetlistCardRow)
Q_DECLARE_METATYPE(vellor::setlists::SetlistEntryRowData)
Q_DECLARE_METATYPE(vellor::setlists::LibrarySongRow)
Q_DECLARE_METATYPE(vellor::setlists::BulkSongRow)
