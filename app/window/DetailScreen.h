#pragma once
// Which screen the main window's detail column shows, from the current view
// and the current item. The names are the ones the window's QML switches on.
#include <QString>

namespace vellor::window {

// The views of the application state, in their order.
enum class View { library, mixer, setlist, live, settings };

enum class DetailScreen {
    songDetail,   // the song page of the selected song
    emptyLibrary, // the library view of an empty library
    noSelection,  // the library view with songs, none of them selected
    mixer,        // the mixer screen
    mixerHint,    // the text "Select a song to open the mixer"
    setlist,      // the setlist screen
    live,         // the live performance view of the active setlist
    none,         // an empty detail (settings)
};

struct DetailInputs {
    bool hasSelectedSong = false;
    bool isDummyMode = false; // a click-only entry is the current item
    bool hasActiveSetlist = false;
    bool hasSongs = false; // the library lists at least one song
};

DetailScreen detailScreen(View view, const DetailInputs& in);
QString toString(DetailScreen screen);

} // namespace vellor::window
