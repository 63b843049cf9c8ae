#pragma once
// The setlist store's writes run on its worker: for a test that sets files up
// or checks them, a write asked and waited for.
#include "app/state/SetlistManager.h"

namespace vellor::test {

// What came of the store's save of `setlist`, once it has ended.
inline SetlistWrite saveNow(SetlistManager& store, const PerformanceSetlist& setlist) {
    SetlistWrite out;
    store.saveSetlist(setlist, [&](const SetlistWrite& written) { out = written; });
    store.waitUntilIdle();
    return out;
}

// What came of the store's deletion of `setlist`, once it has ended.
inline Status deleteNow(SetlistManager& store, const PerformanceSetlist& setlist) {
    Status out;
    store.deleteSetlist(setlist, [&](Status deleted) { out = std::move(deleted); });
    store.waitUntilIdle();
    return out;
}

} // namespace vellor::test
