/*
 * Maps the current view and a few facts about the current item to one screen, and a screen to its
 * name as text. Both functions keep no state, so equal inputs give equal results.
 */
#include "app/window/DetailScreen.h"

namespace vellor::window {

DetailScreen detailScreen(View view, const DetailInputs& in) {
    switch (view) {
    case View::library:
        // The selection is tested first, so hasSongs matters only when no song is selected.
        if (in.hasSelectedSong) return DetailScreen::songDetail;
        return in.hasSongs ? DetailScreen::noSelection : DetailScreen::emptyLibrary;
    case View::mixer:
        // A click-only entry opens the mixer even with no song selected.
        return in.hasSelectedSong || in.isDummyMode ? DetailScreen::mixer : DetailScreen::mixerHint;
    case View::setlist:
        return DetailScreen::setlist;
    case View::live:
        // Live without a setlist falls back to the setlists to pick one from.
        return in.hasActiveSetlist ? DetailScreen::live : DetailScreen::setlist;
    case View::settings:
        return DetailScreen::none;
    }
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new view is not handled.
    return DetailScreen::none;
}

QString toString(DetailScreen screen) {
    switch (screen) {
    case DetailScreen::songDetail: return QStringLiteral("songDetail");
    case DetailScreen::emptyLibrary: return QStringLiteral("emptyLibrary");
    case DetailScreen::noSelection: return QStringLiteral("noSelection");
    case DetailScreen::mixer: return QStringLiteral("mixer");
    case DetailScreen::mixerHint: return QStringLiteral("mixerHint");
    case DetailScreen::setlist: return QStringLiteral("setlist");
    case DetailScreen::live: return QStringLiteral("live");
    case DetailScreen::none: return QStringLiteral("none");
    }
    return QStringLiteral("none");
}

} // namespace vellor::window
