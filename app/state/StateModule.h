#pragma once
// The application state's QML module "Vellor.State" (version 1.0):
//   singleton  AppState (the one application state the window's engine was
//              given: every screen binds to it, e.g. `AppState.isPlaying`)
//   types      SetlistManager (the setlist store, made by the views that
//              keep one)
// An engine is given its state before it loads anything (provideAppState);
// no QML file reaches the state any other way.
#include "app/state/AppState.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace vellor::state {

inline constexpr const char* kModuleUri = "Vellor.State";

// Registers the module's types (once per process; later calls do nothing).
void initialize();

// Makes `state` the `AppState` singleton of `engine`'s QML. `state` must
// outlive the engine; the engine never deletes it.
void provideAppState(QQmlEngine& engine, AppState& state);

// The AppState singleton: the state given to the engine.
struct AppStateSingleton {
    Q_GADGET
    QML_FOREIGN(vellor::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_SINGLETON

public:
    static AppState* create(QQmlEngine* engine, QJSEngine*);
};

} // namespace vellor::state
