#pragma once
// The QML module "Vellor.Window" (version 1.0) of the window's own views:
//   WindowLogic     singleton: the detail column's screen, the view numbers
//   QML             Main (the root: the application window), ContentView, ...
// Its QML lies in the resources at kMainQml's folder.
#include "app/window/DetailScreen.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vellor::window {

inline constexpr const char* kModuleUri = "Vellor.Window";
inline constexpr const char* kMainQml = "qrc:/qt-project.org/imports/Vellor/Window/Main.qml";

// Registers the shared UI module and this one (once per process). Call after
// the QGuiApplication exists and before the first QML engine loads.
void registerTypes();

// QML singleton "WindowLogic".
class WindowLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowLogic)
    QML_SINGLETON
    // The application state's views as numbers, for QML to compare and assign.
    Q_PROPERTY(int viewLibrary READ viewLibrary CONSTANT)
    Q_PROPERTY(int viewMixer READ viewMixer CONSTANT)
    Q_PROPERTY(int viewSetlist READ viewSetlist CONSTANT)
    Q_PROPERTY(int viewLive READ viewLive CONSTANT)
    Q_PROPERTY(int viewSettings READ viewSettings CONSTANT)
public:
    using QObject::QObject;
    int viewLibrary() const { return int(View::library); }
    int viewMixer() const { return int(View::mixer); }
    int viewSetlist() const { return int(View::setlist); }
    int viewLive() const { return int(View::live); }
    int viewSettings() const { return int(View::settings); }

    // The detail column's screen name (DetailScreen.h); "none" for a view
    // number out of range.
    Q_INVOKABLE QString detailScreen(int view, bool hasSelectedSong, bool isDummyMode, bool hasActiveSetlist,
                                     bool hasSongs = false) const;
};

} // namespace vellor::window
