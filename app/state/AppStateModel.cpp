/*
 * Keeps the first AppState it is handed, storing it before attach() runs and emitting appChanged()
 * only after that.
 */
#include "app/state/AppStateModel.h"

#include "app/state/AppState.h"

namespace vellor {

QObject* AppStateModel::appObject() const { return guard_.data(); }

void AppStateModel::setApp(QObject* app) {
    if (app_ || !app) return;
    auto* state = qobject_cast<AppState*>(app);
    if (!state) return;
    app_ = state;
    guard_ = state;
    attach(*state);
    emit appChanged();
}

} // namespace vellor
