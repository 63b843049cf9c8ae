/*
 * Makes the stage screen's two models creatable from QML and its beat-cell helper a singleton, all
 * under one module URI at version 1.0.
 */
#include "app/live/LiveModule.h"
#include "app/live/LivePerformanceModel.h"
#include "app/live/LiveText.h"
#include "app/live/NotesPanelModel.h"

#include <QQmlEngine>

namespace vellor::live {

void registerPerformance() {
    qmlRegisterType<LivePerformanceModel>(kModuleUri, 1, 0, "LivePerformanceModel");
    qmlRegisterType<NotesPanelModel>(kModuleUri, 1, 0, "NotesPanelModel");
    // The engine owns the object returned here.
    qmlRegisterSingletonType<LiveTextObject>(kModuleUri, 1, 0, "LiveText",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new LiveTextObject; });
}

} // namespace vellor::live
