// The application's one window: the File menu with "Import Song..." (Ctrl+I)
// over the content view. The window opens at 1200 x 800 and cannot be made
// smaller than 1000 x 700.
//
// Context: `appState`, the application state every view binds to.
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

    Action {
        id: importAction
        objectName: "importAction"
        text: "Import Song..."
        shortcut: "Ctrl+I"
        onTriggered: appState.showImport = true
    }

    menuBar: WindowMenuBar {
        opacity: content.showSplash ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 600; easing.type: Easing.InOutQuad } }
        WindowMenu {
            objectName: "fileMenu"
            title: "File"
            WindowMenuItem { action: importAction }
        }
    }

    ContentView {
        id: content
        anchors.fill: parent
        onSplashFinished: window.splashFinished()
    }
}
