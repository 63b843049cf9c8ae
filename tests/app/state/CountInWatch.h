#pragma once
// The count-in as the screens show it: the shared overlay's view-model on
// the application state, with every text it changed to, in order.
#include "app/state/AppState.h"
#include "app/ui/CountInModel.h"

#include <QString>

#include <vector>

namespace vellor::test {

struct CountInWatch {
    explicit CountInWatch(AppState& app) {
        model.setApp(&app);
        QObject::connect(&model, &ui::CountInModel::changed, &model, [this] {
            const QString now = model.countText();
            if (now != last) shown.push_back(now);
            last = now;
        });
        last = model.countText();
    }
    bool showing() const { return model.shown(); }
    QString text() const { return model.countText(); }

    ui::CountInModel model;
    std::vector<QString> shown;
    QString last;
};

} // namespace vellor::test
