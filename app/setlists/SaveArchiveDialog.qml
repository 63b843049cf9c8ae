// The export's save dialog: the prompt, the folder (with "up"), its folders
// and zip archives, the file name and "Cancel" / "Save". Return in the name
// field does what "Save" does; a folder's name opens it; a zip file's name
// fills the field. The model says why a name cannot be saved and asks before
// a file is replaced.
//     SaveArchiveDialog { dialogs: screenModel.dialogs }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property ArchiveDialogs dialogs
    readonly property SaveDialogModel model: dialogs ? dialogs.saveDialog : null

    title: dialogs ? dialogs.title.toUpperCase() : ""
    sheetWidth: 560
    sheetHeight: 480
    visible: dialogs !== null && dialogs.request === "export"
    onOpened: {
        nameField.forceActiveFocus()
        const dot = nameField.text.indexOf(".")
        nameField.select(0, dot > 0 ? dot : nameField.text.length)
    }
    // Escape, or a close from outside: nothing is saved.
    onClosed: if (dialogs && dialogs.request === "export") dialogs.cancel()

    Column {
        width: parent.width
        height: parent.height
        spacing: 10

        VText {
            objectName: "saveMessage"
            width: parent.width
            text: sheet.dialogs ? sheet.dialogs.message : ""
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
            elide: Text.ElideRight
        }

        Row {
            id: folderRow
            width: parent.width
            spacing: 8
            VButton {
                objectName: "saveUp"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.left"
                bordered: true
                enabled: sheet.model !== null && sheet.model.canGoUp
                toolTipText: "Enclosing folder"
                onClicked: sheet.model.goUp()
            }
            VText {
                objectName: "saveFolder"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 48
                text: sheet.model ? sheet.model.folder : ""
                color: Theme.primaryText
                font.family: TypeScale.mono
                font.pixelSize: TypeScale.label
                elide: Text.ElideMiddle
            }
        }

        Rectangle {
            width: parent.width
            height: parent.height - y - nameRow.height - noticeText.height - 2 * parent.spacing
            radius: 6
            color: Theme.alpha("white", 0.03)
            border.width: 1
            border.color: Theme.alpha("white", 0.08)
            ListView {
                id: entryList
                objectName: "saveEntries"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.model ? sheet.model.entries : []
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ItemDelegate {
                    id: entry
                    required property var modelData
                    objectName: "saveEntry_" + modelData.name
                    width: entryList.width
                    height: 26
                    focusPolicy: Qt.NoFocus
                    onClicked: entry.modelData.isFolder ? sheet.model.openFolder(entry.modelData.name) : sheet.model.pick(entry.modelData.name)
                    background: Rectangle { color: entry.hovered ? Theme.alpha("white", 0.06) : "transparent"; radius: 4 }
                    contentItem: Row {
                        spacing: 8
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: entry.modelData.isFolder ? "folder" : "doc.zipper"
                            color: entry.modelData.isFolder ? Theme.systemBlue : Theme.secondaryText
                            width: 14
                            height: 14
                        }
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.name
                            color: entry.modelData.isFolder ? Theme.primaryText : Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: TypeScale.body
                        }
                    }
                }
            }
        }

        Row {
            id: nameRow
            width: parent.width
            spacing: 10
            VText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Save as:"
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: TypeScale.body
            }
            VTextField {
                id: nameField
                objectName: "saveName"
                width: parent.width - 70
                font.pixelSize: TypeScale.body
                text: sheet.model ? sheet.model.fileName : ""
                onTextEdited: sheet.model.fileName = text
                onAccepted: sheet.dialogs.save()
            }
        }

        VText {
            id: noticeText
            objectName: "saveNotice"
            width: parent.width
            height: text.length > 0 ? implicitHeight : 0
            text: sheet.model ? sheet.model.notice : ""
            color: Theme.systemOrange
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.label
            wrapMode: Text.Wrap
        }
    }

    footer: Row {
        spacing: 10
        VButton {
            objectName: "saveCancel"
            text: "Cancel"
            bordered: true
            onClicked: sheet.dialogs.cancel()
        }
        VButton {
            objectName: "saveButton"
            text: sheet.model ? sheet.model.acceptLabel : "Save"
            prominent: true
            tint: Theme.systemBlue
            onClicked: sheet.dialogs.save()
        }
    }
}
