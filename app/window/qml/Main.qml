// The application's one window, holding the content view. It opens at
// 1200 x 800 and cannot be made smaller than 1000 x 700.
//
// `AppState` (module Vellor.State): the application state every view binds to.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ApplicationWindow {
    id: window
    objectName: "mainWindow"

    // The splash has gone and the content is fully shown.
    signal splashFinished()
    // Set by the entry when the setup check asks for the setup wizard.
    property alias showSetupWizard: content.showSetupWizard
    readonly property alias showSplash: content.showSplash

    width: 1200
    height: 800
    minimumWidth: 1000
    minimumHeight: 700
    title: "Vellor"
    color: Theme.windowBg
    font.family: TypeScale.sans

    // Unsaved setlist edits are asked about before the window goes.
    onClosing: (close) => { if (content.holdClose()) close.accepted = false }

    ContentView {
        id: content
        anchors.fill: parent
        onSplashFinished: window.splashFinished()
    }
}
