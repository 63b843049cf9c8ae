/*
 * Registers the QML types the window needs and answers, for QML, which detail screen to display.
 * The shared modules are initialised and this module's types registered in a single pass guarded
 * by a once flag, so repeated calls are harmless.
 */
#include "app/window/WindowModule.h"

#include "app/import/views/ImportModule.h"
#include "app/library/LibraryModule.h"
#include "app/live/LiveModule.h"
#include "app/mixer/MixerModule.h"
#include "app/setlists/SetlistsModule.h"
#include "app/song/SongModule.h"
#include "app/state/SetlistManager.h"
#include "app/ui/UiModule.h"

#include <QQmlEngine>

#include <mutex>

namespace vellor::window {

void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::initialize();
        mixer::initialize();
        importviews::initialize();
        live::initialize();
        setlists::initialize();
        song::initialize();
        library::initialize();
        // The QML engine takes ownership of the object returned here and asks for one per engine.
        qmlRegisterSingletonType<WindowLogic>(kModuleUri, 1, 0, "WindowLogic",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new WindowLogic; });
        qmlRegisterType<SetlistManager>(kModuleUri, 1, 0, "SetlistManager");
    });
}

QString WindowLogic::detailScreen(int view, bool hasSelectedSong, bool isDummyMode, bool hasActiveSetlist,
                                  bool hasSongs) const {
    // The check comes before the cast to View and relies on library being the first enumerator and
    // settings the last.
    if (view < int(View::library) || view > int(View::settings)) return toString(DetailScreen::none);
    return toString(window::detailScreen(View(view), {hasSelectedSong, isDummyMode, hasActiveSetlist, hasSongs}));
}

} // namespace vellor::window
