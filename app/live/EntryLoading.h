#pragma once
// Making a setlist entry current in the application state, as the live view
// and the window's arrow keys both do: the click off and no count-in unless
// the entry's mix says otherwise; a click-only entry loaded as such; a song
// loaded with its effects chains, trim and beat sync (or, when it is loaded
// already, left playing), then the entry's tempo and count-in overrides and
// its mix; the phones told. A song that is missing from the library or fails
// to load leaves nothing loaded, with the reason in engineError.
#include "app/state/SetlistRecords.h"

namespace vellor {
class AppState;
}

namespace vellor::live {

enum class EntryLoad {
    outOfRange, // no setlist, or no entry at the index: nothing changed
    clickOnly,
    song,
    missing,    // the entry's song is not in the library
    failed,     // the engine could not load it
};

EntryLoad makeEntryCurrent(AppState& app, int index);

} // namespace vellor::live
