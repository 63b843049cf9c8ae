// The window's root view: a layered stack. At the bottom the menu bar (File:
// "Import Song..." on Ctrl+I) over the library sidebar beside the detail
// column that `AppState.currentView` chooses, with the import and setup
// sheets; on top, at launch, the splash. The content stays
// invisible until the splash reports that it is done; then the splash flies
// off toward the top-left corner while the content fades in.
//
// Screens hosted here (each binds to the `AppState` singleton):
//   SidebarView, EmptyLibraryView, SplashView, SetupWizardView  library, onboarding
//   SongDetailView { song }                                      song page
//   MixerView                                                    mixer
//   SetlistView                                                  setlist editor
//   LivePerformanceView { setlistManager }                       live view
//   ImportView                                                   import wizard
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Vellor.State
import Vellor.Ui
import Vellor.Window
import Vellor.Mixer as Mixer
import Vellor.Import
import Vellor.Setlists as Setlists
import Vellor.Library
import Vellor.Song
import Vellor.Live

Item {
    id: root

    property bool showSplash: true
    property bool showSetupWizard: false
    // The screen of the detail column ("songDetail", "emptyLibrary",
    // "noSelection", "mixer", "mixerHint", "setlist", "live" or "none").
    // The song page's song: one chosen during a live set (it waits for the
    // set's end), else the loaded one. The mixer is always the loaded song's.
    readonly property var pageSong: AppState.waitingSong ?? AppState.selectedSong ?? null
    readonly property string detailScreen: WindowLogic.detailScreen(
        AppState.currentView,
        (AppState.currentView === 0 ? root.pageSong : AppState.selectedSong ?? null) !== null,
        AppState.isDummyMode, AppState.hasActiveSetlist,
        AppState.songs.length > 0)

    // The splash has gone and the content is fully shown.
    signal splashFinished()

    Action {
        id: importAction
        objectName: "importAction"
        text: "Import Song..."
        shortcut: "Ctrl+I"
        onTriggered: AppState.showImport = true
    }
    // Ends the process cleanly: the state's owner writes what is pending,
    // stops the engine and closes the servers as the event loop returns.
    // Ctrl+Q and the File menu reach it from anywhere, a sheet open or not.
    Action {
        id: quitAction
        objectName: "quitAction"
        text: "Quit Vellor"
        onTriggered: if (!root.holdClose()) Qt.quit()
    }
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: quitAction.trigger()
    }

    // Whether closing the window must wait: a setlist being edited with
    // unsaved changes, or any open sheet with unsaved edits, asks first, and
    // the application goes on quitting once the sheet has closed (saved or
    // not); then writes that failed and are still held ask (heldSavesQuestion).
    // "Cancel" keeps it running.
    function holdClose() {
        const setlists = root.detailScreen === "setlist" && detailLoader.item ? (detailLoader.item as Setlists.SetlistView).screen : null
        return (setlists !== null && setlists.holdClose()) || SheetGuard.holdQuit() || root.askAboutHeldSaves()
    }
    function proceedToQuit() { if (!root.askAboutHeldSaves()) Qt.quit() }
    Connections {
        target: root.detailScreen === "setlist" && detailLoader.item ? (detailLoader.item as Setlists.SetlistView).screen : null
        ignoreUnknownSignals: true
        function onCloseMayProceed() { root.proceedToQuit() }
    }
    Connections {
        target: SheetGuard
        function onQuitMayProceed() { root.proceedToQuit() }
    }

    // Asks about the writes that failed and are still held, when there are
    // any; whether quitting waits for the answer. "Retry" writes them and
    // quits once every one is on disk (one that fails again is told in the
    // banner, and the application runs on); "Don't Save" lets them go and
    // quits; "Cancel" (or Escape) keeps it running. A long list scrolls
    // within the window.
    function askAboutHeldSaves() {
        if (AppState.heldSaves.length === 0) return false
        heldSavesQuestion.open()
        return true
    }
    AlertSheet {
        id: heldSavesQuestion
        objectName: "heldSavesQuestion"
        sheetWidth: 400
        escapeButton: heldSavesCancel
        heading: "Save Changes?"
        message: "These changes could not be saved:\n" + Array.from(AppState.heldSaves).join("\n")
                 + "\n\nWithout saving they are lost."
        buttons: [
            VButton {
                objectName: "heldSavesDontSave"
                text: "Don't Save"
                bordered: true
                onClicked: {
                    heldSavesQuestion.close()
                    AppState.letHeldSavesGo()
                    Qt.quit()
                }
            },
            VButton {
                id: heldSavesCancel
                objectName: "heldSavesCancel"
                text: "Cancel"
                bordered: true
                onClicked: heldSavesQuestion.close()
            },
            VButton {
                objectName: "heldSavesRetry"
                text: "Retry"
                prominent: true
                tint: Theme.systemGreen
                onClicked: {
                    heldSavesQuestion.close()
                    if (AppState.retryFailedSaves()) Qt.quit()
                }
            }
        ]
    }

    // ---- bottom layer: menu bar, sidebar and detail ---------------------------
    Item {
        id: mainLayer
        objectName: "mainLayer"
        anchors.fill: parent
        opacity: root.showSplash ? 0 : 1
        Behavior on opacity {
            NumberAnimation {
                duration: 600
                easing.type: Easing.InOutQuad
                onRunningChanged: if (!running && !root.showSplash) root.splashFinished()
            }
        }

        // The menu bar's place; the bar itself lies above the sheets.
        Item {
            id: menuSpace
            width: parent.width
            height: menuBar.implicitHeight
        }

        SplitView {
            id: split
            anchors.top: menuSpace.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            orientation: Qt.Horizontal

            handle: Rectangle {
                implicitWidth: 1
                color: SplitHandle.pressed || SplitHandle.hovered ? Theme.alpha("white", 0.22) : Theme.separator
                // A wider grab area than the hairline it draws.
                containmentMask: Item { x: -3; width: 7; height: split.height }
            }

            SidebarView {
                id: sidebar
                objectName: "sidebar"
                SplitView.minimumWidth: 220
                SplitView.preferredWidth: 260
                SplitView.maximumWidth: 300
            }

            Item {
                id: detail
                objectName: "detail"
                SplitView.fillWidth: true

                BoundLoader {
                    id: detailLoader
                    objectName: "detailLoader"
                    anchors.fill: parent
                    // The live screen is built between frames, the screen
                    // before it shown until it is whole: the window keeps
                    // answering (the phones, the controllers) meanwhile.
                    asynchronous: sourceComponent === liveScreen
                    sourceComponent: {
                        switch (root.detailScreen) {
                        case "songDetail": return songDetailScreen
                        case "emptyLibrary": return emptyLibraryScreen
                        case "noSelection": return noSelectionScreen
                        case "mixer": return mixerScreen
                        case "mixerHint": return mixerHintScreen
                        case "setlist": return setlistScreen
                        case "live": return liveScreen
                        default: return null
                        }
                    }
                }
            }
        }
    }

    Component { id: songDetailScreen; SongDetailView { objectName: "songDetailView"; song: root.pageSong } }
    Component { id: emptyLibraryScreen; EmptyLibraryView { objectName: "emptyLibraryView" } }
    Component { id: noSelectionScreen; EmptyLibraryView { objectName: "noSelectionView"; hasSongs: true } }
    Component { id: mixerScreen; Mixer.MixerView { objectName: "mixerView" } }
    Component {
        id: mixerHintScreen
        Item {
            objectName: "mixerHint"
            VText {
                anchors.centerIn: parent
                text: "Select a song to open the mixer"
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: TypeScale.title
            }
        }
    }
    Component { id: setlistScreen; Setlists.SetlistView { objectName: "setlistView" } }
    // A fresh setlist store each time the live view is built.
    Component { id: liveScreen; LivePerformanceView { objectName: "liveView"; setlistManager: SetlistManager {} } }

    // ---- the menu bar ------------------------------------------------------------
    // A strip of its own above every sheet, so that its menus (Quit among
    // them) stay in reach while a sheet is open.
    Binding { target: SheetGuard; property: "topInset"; value: menuBar.implicitHeight }
    Popup {
        id: menuStrip
        objectName: "menuStrip"
        parent: Overlay.overlay
        x: 0
        y: 0
        z: 1000
        width: root.width
        height: menuBar.implicitHeight
        padding: 0
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        visible: true
        opacity: mainLayer.opacity
        background: null
        contentItem: WindowMenuBar {
            id: menuBar
            WindowMenu {
                objectName: "fileMenu"
                title: "File"
                WindowMenuItem { action: importAction }
                WindowMenuItem { objectName: "quitMenuItem"; action: quitAction; shortcutText: "Ctrl+Q" }
            }
        }
    }

    // ---- sheets ---------------------------------------------------------------
    ImportView {
        id: importSheet
        objectName: "importSheet"
        onClosed: AppState.showImport = false
        onSetupRequested: root.showSetupWizard = true
    }
    Connections {
        target: AppState
        function onShowImportChanged() {
            if (AppState.showImport) importSheet.open()
            else importSheet.close()
        }
    }

    // The setup wizard: a fresh wizard (and tools check) each time it opens.
    SheetFrame {
        id: setupSheet
        objectName: "setupSheet"
        sheetWidth: 560
        sheetHeight: 580
        margin: 0
        closePolicy: Popup.NoAutoClose
        onClosed: root.showSetupWizard = false
        BoundLoader {
            width: 560
            height: 580
            active: setupSheet.visible
            sourceComponent: SetupWizardView { objectName: "setupWizard"; onDismissRequested: root.showSetupWizard = false }
        }
    }
    onShowSetupWizardChanged: showSetupWizard ? setupSheet.open() : setupSheet.close()

    // Why a save made by the application itself failed, over every screen.
    SaveProblemBanner {
        id: saveProblemBanner
        objectName: "saveProblemBanner"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        z: 5
    }
    Binding {
        target: SheetGuard
        property: "bottomInset"
        value: saveProblemBanner.visible ? saveProblemBanner.height + saveProblemBanner.anchors.bottomMargin : 0
    }

    // ---- top layer: the splash --------------------------------------------------
    BoundLoader {
        id: splashLoader
        objectName: "splashLoader"
        // Sized, not anchored, so that it can move off.
        width: root.width
        height: root.height
        transformOrigin: Item.TopLeft
        active: true
        z: 10
        sourceComponent: SplashView {
            objectName: "splash"
            onComplete: root.showSplash = false
        }
    }

    // The splash leaves by fading out while it shrinks to a tenth toward its
    // top-left corner and moves 400 left and 300 up, in step with the content.
    states: State {
        name: "launched"
        when: !root.showSplash
        PropertyChanges {
            target: splashLoader
            opacity: 0
            scale: 0.1
            x: -400
            y: -300
        }
    }
    transitions: Transition {
        to: "launched"
        SequentialAnimation {
            ParallelAnimation {
                NumberAnimation { target: splashLoader; properties: "opacity,scale,x,y"; duration: 600; easing.type: Easing.InOutQuad }
            }
            PropertyAction { target: splashLoader; property: "active"; value: false }
        }
    }
}
