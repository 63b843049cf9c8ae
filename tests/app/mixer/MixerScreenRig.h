#pragma once
// The mixer screen in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices and a hand-driven clock,
// with its song packages in a temporary library.
#include "app/mixer/MixerModule.h"
#include "app/mixer/MixerScreenModel.h"
#include "tests/app/state/AppScreenRig.h"

namespace vellor::mixer::test {

using namespace vellor::test;

class MixerScreenRig : public AppScreenRig<&mixer::initialize> {
protected:
    // Shows the mixer screen of the running state, `size` big.
    QQuickItem* showMixer(QSize size = {1200, 720}) {
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Mixer\nMixerView { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) + " }");
        if (root) screen = root->property("screen").value<MixerScreenModel*>();
        settle();
        return root;
    }

    QQuickItem* findIn(QQuickItem* parent, const char* name) {
        QQuickItem* item = findItem(parent, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    // An item inside a popup (a sheet) is in the window's overlay.
    QQuickItem* findInWindow(const char* name) { return find(name); }

    MixerScreenModel* screen = nullptr;
};

} // namespace vellor::mixer::test
