#pragma once
// Live mode: the setlist being performed, its current entry and whether the
// live view runs, and a mix stored into the entry being performed (its
// setlist file and the live copy).
//
// Main thread only. Which song or click-only entry plays is the library's and
// the transport's; this holds the running order only.
#include "app/state/SetlistRecords.h"
#include "platform/core/Result.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace vellor {

class SetlistManager;

// What the stage and the phones say of a song entry that plays nothing.
inline constexpr const char* kEntrySongMissing = "SONG MISSING"; // not in the library
inline constexpr const char* kEntryLoadFailed = "LOAD FAILED";   // in it, but it could not be loaded

class LiveSetState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Live mode on the setlist's first entry.
    void enter(const PerformanceSetlist& setlist);
    // Live mode off: no setlist, no id, no entry.
    void exit();

    const std::optional<PerformanceSetlist>& activeSetlist() const { return activeSetlist_; }
    // Publishes a changed setlist (a mix stored in an entry).
    void setActiveSetlist(std::optional<PerformanceSetlist> setlist);
    const std::optional<QString>& activeSetlistId() const { return activeSetlistId_; }
    void setActiveSetlistId(std::optional<QString> id);
    const std::optional<int>& activeSetlistEntryIndex() const { return activeSetlistEntryIndex_; }
    void setActiveSetlistEntryIndex(std::optional<int> index);
    bool isLiveMode() const { return isLiveMode_; }

    // An entry is being performed: there is an entry index and a setlist (or
    // at least its id).
    bool performsEntry() const { return activeSetlistEntryIndex_ && (activeSetlistId_ || activeSetlist_); }
    // The entry after the current one; null at the end or without a setlist.
    const SetlistEntry* nextEntry() const;
    // The current entry; null without one.
    const SetlistEntry* currentEntry() const;
    // The current entry's index as the phones are told it (0 when none).
    int entryIndexForMessages() const { return activeSetlistEntryIndex_.value_or(0); }

    // Stores `mix` in the entry being performed: at once in the live copy,
    // and in the setlist's file through `store` (when the id is set), in the
    // entry of the same id as the file holds it now, wherever it stands
    // there (SetlistManager::saveEntryMix, with the facts of the store's
    // library). `done` has the failure of the file ("the setlist is not on
    // disk", "the entry is no longer in the setlist", ...), else success;
    // success at once when no entry is performed.
    void storeEntryMix(const MixerSnapshot& mix, SetlistManager& store, std::function<void(Status)> done);
    // The live copy's entries of the song take its facts
    // (PerformanceSetlist::takeSongFacts); whether any changed.
    bool takeSongFacts(const Song& song);

    // QML forms (RecordValues.h): a SetlistValue or null.
    QVariant activeSetlistValue() const;

signals:
    void activeSetlistChanged();
    void activeSetlistIdChanged();
    void activeSetlistEntryIndexChanged();
    void isLiveModeChanged();

private:
    void setIsLiveMode(bool on);

    std::optional<PerformanceSetlist> activeSetlist_;
    std::optional<QString> activeSetlistId_;
    std::optional<int> activeSetlistEntryIndex_;
    bool isLiveMode_ = false;
};

} // namespace vellor
