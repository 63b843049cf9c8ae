#include "engine/Models/SongChange.h"

#include "engine/Models/RecordJson.h"

namespace vellor {

using json::Json;

namespace {

// The members of `to` that differ from `from`, and null for each member of
// `from` that `to` lacks; objects on both sides compared member by member.
Json difference(const Json& from, const Json& to) {
    Json out = Json::object();
    for (auto it = from.begin(); it != from.end(); ++it)
        if (!to.contains(it.key())) out[it.key()] = nullptr;
    for (auto it = to.begin(); it != to.end(); ++it) {
        const auto was = from.find(it.key());
        if (was != from.end() && *was == *it) continue;
        out[it.key()] = was != from.end() && was->is_object() && it->is_object() ? difference(*was, *it) : *it;
    }
    return out;
}

// Adds the removals of `more` to `removals` (both merge patches of nulls):
// a member removed whole stays removed whole.
void unite(Json& removals, const Json& more) {
    for (auto it = more.begin(); it != more.end(); ++it) {
        const auto was = removals.find(it.key());
        if (was == removals.end()) removals[it.key()] = *it;
        else if (was->is_object()) {
            if (it->is_object()) unite(*was, *it);
            else *was = nullptr;
        }
    }
}

// `patch` without what the removals take away first.
void removeFrom(Json& patch, const Json& removals) {
    for (auto it = removals.begin(); it != removals.end(); ++it) {
        const auto was = patch.find(it.key());
        if (was == patch.end()) continue;
        if (it->is_object() && was->is_object()) removeFrom(*was, *it);
        else patch.erase(was);
    }
}

// `newer` folded into `older`; a member `older` removes and `newer` sets to
// an object goes into `cleared` (removed first, then set whole).
void foldInto(Json& older, const Json& newer, Json& cleared) {
    for (auto it = newer.begin(); it != newer.end(); ++it) {
        const auto was = older.find(it.key());
        if (was != older.end() && was->is_object() && it->is_object()) {
            Json inner = Json::object();
            foldInto(*was, *it, inner);
            if (!inner.empty()) {
                Json at = Json::object();
                at[it.key()] = std::move(inner);
                unite(cleared, at);
            }
            continue;
        }
        if (was != older.end() && was->is_null() && it->is_object()) {
            Json at = Json::object();
            at[it.key()] = nullptr;
            unite(cleared, at);
        }
        older[it.key()] = *it;
    }
}

void dropFrom(Json& held, const Json& written) {
    for (auto it = written.begin(); it != written.end(); ++it) {
        const auto was = held.find(it.key());
        if (was == held.end()) continue;
        if (was->is_object() && it->is_object()) {
            dropFrom(*was, *it);
            if (!was->empty()) continue;
        }
        held.erase(was);
    }
}

} // namespace

SongChange SongChange::between(const Song& from, const Song& to) { return {difference(from.toJson(), to.toJson())}; }

SongChange SongChange::tempo(double bpm) {
    SongChange c;
    c.patch["bpm"] = records::number(bpm, "bpm");
    return c;
}

SongChange SongChange::length(double seconds) {
    SongChange c;
    c.patch["duration"] = records::number(seconds, "duration");
    return c;
}

Json SongChange::appliedTo(Json record) const {
    if (!cleared.empty()) record.merge_patch(cleared);
    record.merge_patch(patch);
    return record;
}

Song SongChange::appliedTo(const Song& song) const {
    if (empty()) return song;
    try {
        Song changed = Song::fromJson(appliedTo(song.toJson()));
        return changed.id == song.id ? changed : song;
    } catch (const json::DecodeError&) {
    } catch (const json::EncodeError&) {
    }
    return song;
}

void SongChange::fold(const SongChange& newer) {
    // The newer's own removals come after everything this one set.
    removeFrom(patch, newer.cleared);
    unite(cleared, newer.cleared);
    foldInto(patch, newer.patch, cleared);
}

void SongChange::drop(const SongChange& written) {
    dropFrom(patch, written.patch);
    dropFrom(cleared, written.patch);
    dropFrom(cleared, written.cleared);
}

} // namespace vellor
