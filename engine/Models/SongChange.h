#pragma once
// A change of a song's record as a write makes it: a JSON merge patch of the
// record's JSON form (song.json). Objects are merged member by member, a
// null member removes that member, anything else (a number, a string, an
// array) replaces the member whole. Made to what song.json holds now, a
// change touches only what it names: every other member stays as the file
// has it, whether this program knows it or not (another tool's, a newer
// version's), nested ones too.
#include "engine/Models/Song.h"

namespace vellor {

struct SongChange {
    json::Json patch = json::Json::object();
    // Members removed before `patch` is made (a merge patch of nulls alone):
    // what a fold of a removal and a newer setting of the same member
    // replaces whole rather than merges into what the file still holds.
    json::Json cleared = json::Json::object();

    // What turns `from` into `to`, member by member (nothing for members
    // they share). Throws json::EncodeError on a number that is not finite.
    static SongChange between(const Song& from, const Song& to);
    // The tempo alone; the length alone.
    static SongChange tempo(double bpm);
    static SongChange length(double seconds);

    bool empty() const { return patch.empty() && cleared.empty(); }
    // `record` (a JSON object) with this change made.
    json::Json appliedTo(json::Json record) const;
    // `song` with this change made, in memory; `song` as it is when the
    // change would leave no song (or its own JSON form cannot be made).
    Song appliedTo(const Song& song) const;
    // `newer` made after this one, as one change: where both name a member,
    // the newer's wins (objects member by member); a member the older
    // removed and the newer sets is replaced whole by the newer's, none of
    // what the file held of it kept.
    void fold(const SongChange& newer);
    // What is left of this change once `written` is on disk: the members
    // `written` set or removed go (objects member by member), the rest stays.
    void drop(const SongChange& written);

    bool operator==(const SongChange&) const = default;
};

} // namespace vellor
