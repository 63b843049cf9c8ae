// The setlist library screen: "SETLISTS" with the count, "Import" and
// "New Setlist", then the cards (or the empty state); the create sheet, the
// editor sheet, the delete and error alerts, and the file dialogs of archive
// export and import. The screen's model reads the store when the screen is
// built, which the window does each time it shows the screen.
//     SetlistView { anchors.fill: parent }     // binds to the `AppState` singleton
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Setlists

Rectangle {
    id: root
    color: Theme.windowBg

    readonly property SetlistScreenModel screen: screenModel

    SetlistScreenModel {
        id: screenModel
        app: AppState
    }

    Column {
        anchors.fill: parent
        spacing: 0

        // ---- header ---------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: 48 + Math.max(titleBlock.implicitHeight, newButton.implicitHeight)
            Column {
                id: titleBlock
                x: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                VText {
                    text: "SETLISTS"
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                VText {
                    objectName: "setlistCount"
                    text: screenModel.countText
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                BusyIndicator {
                    objectName: "busyIndicator"
                    visible: screenModel.busy
                    running: visible
                    width: 24
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                }
                VButton {
                    objectName: "importButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Import"
                    symbol: "square.and.arrow.down"
                    bordered: true
                    enabled: !screenModel.busy
                    onClicked: screenModel.importSetlist()
                }
                VButton {
                    id: newButton
                    objectName: "newSetlistButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "New Setlist"
                    symbol: "plus.circle.fill"
                    prominent: true
                    tint: Theme.systemGreen
                    onClicked: screenModel.showCreateSheet = true
                }
            }
        }
        Divider { width: parent.width }

        // ---- content ----------------------------------------------------------
        Item {
            width: parent.width
            height: parent.height - header.height - 1

            Column {
                objectName: "emptyState"
                visible: screenModel.isEmpty
                anchors.centerIn: parent
                width: Math.min(parent.width - 64, 420)
                spacing: 16
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "music.note.list"
                    color: Theme.alpha(Theme.secondaryText, 0.4)
                    width: 48
                    height: 48
                }
                VText {
                    objectName: "emptyTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No Setlists Yet"
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                VText {
                    width: parent.width
                    text: "Create a setlist to organize your songs for live performance"
                    color: Theme.alpha(Theme.secondaryText, 0.7)
                    font.family: TypeScale.sans
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                VButton {
                    objectName: "createFirstButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Create Your First Setlist"
                    prominent: true
                    tint: Theme.systemGreen
                    onClicked: screenModel.showCreateSheet = true
                }
            }

            ListView {
                id: cardList
                objectName: "cardList"
                visible: !screenModel.isEmpty
                anchors.fill: parent
                anchors.margins: 24
                spacing: 12
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                // Cards are dragged, not flicked; the wheel and the bar scroll.
                interactive: false
                model: screenModel.cards
                ScrollBar.vertical: ScrollBar { policy: cardList.contentHeight > cardList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                WheelHandler {
                    onWheel: (e) => cardList.flick(0, e.angleDelta.y * 8)
                }
                move: Transition { NumberAnimation { properties: "y"; duration: 200; easing.type: Easing.InOutQuad } }
                moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 200; easing.type: Easing.InOutQuad } }
                delegate: SetlistCard {
                    width: cardList.width
                    screen: screenModel
                    dragLayer: dragLayerItem
                }
            }
        }
    }

    // Drag pointers live here, above the cards that move under them.
    Item { id: dragLayerItem; anchors.fill: parent }

    // ---- sheets and alerts ------------------------------------------------------
    CreateSetlistSheet {
        objectName: "createSheet"
        screen: screenModel
    }

    // Built while a setlist is open in it: the screen shows faster without it.
    BoundLoader {
        active: screenModel.editor !== null
        sourceComponent: SetlistEditorView {
            objectName: "editorSheet"
            editor: screenModel.editor
        }
    }

    AlertSheet {
        objectName: "deleteAlert"
        visible: screenModel.showDeleteConfirm
        heading: "Delete Setlist"
        message: screenModel.deleteMessage
        buttons: [
            VButton {
                objectName: "deleteCancel"
                text: "Cancel"
                bordered: true
                onClicked: screenModel.cancelDelete()
            },
            VButton {
                objectName: "deleteConfirm"
                text: "Delete"
                prominent: true
                tint: Theme.systemRed
                onClicked: screenModel.confirmDelete()
            }
        ]
    }

    AlertSheet {
        objectName: "errorAlert"
        visible: screenModel.showError
        heading: screenModel.errorTitle
        message: screenModel.errorMessage
        onClosed: screenModel.dismissError()
        buttons: [
            VButton {
                objectName: "errorOk"
                text: "OK"
                prominent: true
                tint: Theme.systemBlue
                onClicked: screenModel.dismissError()
            }
        ]
    }

    // Where the exported archive went.
    AlertSheet {
        objectName: "exportedAlert"
        visible: screenModel.exportedTo.length > 0
        sheetWidth: 420
        heading: screenModel.exportedHeading
        message: screenModel.exportedMessage
        buttons: [
            VButton {
                objectName: "exportedShow"
                text: "Show in Folder"
                bordered: true
                onClicked: screenModel.showExportedInFolder()
            },
            VButton {
                objectName: "exportedOk"
                text: "OK"
                prominent: true
                tint: Theme.systemBlue
                onClicked: screenModel.dismissExported()
            }
        ]
    }

    // ---- file dialogs ---------------------------------------------------------
    // Each built while its question is asked.
    readonly property ArchiveDialogs dialogs: screenModel.dialogs
    BoundLoader {
        active: root.dialogs !== null && root.dialogs.request === "export"
        sourceComponent: SaveArchiveDialog {
            objectName: "saveDialog"
            dialogs: root.dialogs
        }
    }
    BoundLoader {
        active: root.dialogs !== null && root.dialogs.request === "import"
        onLoaded: (item as FileChooser).begin(false, root.dialogs.folder)
        sourceComponent: FileChooser {
            id: openDialog
            objectName: "openDialog"
            kind: "setlistArchive"
            filterName: "Setlist archives"
            extensions: ["zip"]
            chooserTitle: "IMPORT SETLIST"
            onChosen: (paths) => root.dialogs.choose(openDialog.pickerModel.fileUrl(paths[0]))
            // Closed without a file while its question stands (not when another one took its place).
            onCancelled: if (root.dialogs.request === "import") root.dialogs.cancel()
        }
    }
}
