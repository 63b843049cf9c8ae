// "ADD SONGS": the library with a count of the selected rows, "Cancel" and
// "Add"; rows are selected with click, Ctrl-click and Shift-click; songs
// already in the setlist carry "IN SET" and can be added again.
//     AddSongsSheet { model: editor.addSongs }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property AddSongsModel model

    sheetWidth: 480
    sheetHeight: parent ? Math.max(400, Math.min(parent.height - 120, 520)) : 440
    margin: 0
    visible: model !== null
    onClosed: if (model) model.cancel()

    Column {
        id: body
        width: parent.width
        height: parent.height
        spacing: 0

        Item {
            id: header
            width: parent.width
            height: 64
            VText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "ADD SONGS"
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 12
                font.weight: TypeScale.heavy
                font.letterSpacing: 2
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                VText {
                    objectName: "selectedCount"
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.model ? sheet.model.selectedText : ""
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                }
                VButton {
                    objectName: "addSongsCancel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel"
                    mono: false
                    fontSize: TypeScale.title
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: sheet.model.cancel()
                }
                VButton {
                    objectName: "addSongsAdd"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Add"
                    prominent: true
                    tint: Theme.systemGreen
                    enabled: sheet.model !== null && sheet.model.canAdd
                    onClicked: sheet.model.add()
                }
            }
        }
        Divider { width: parent.width }

        ListView {
            id: songList
            objectName: "songList"
            width: parent.width
            height: body.height - header.height - 1
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.model ? sheet.model.songs : null
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: songRow
                required property var row
                required property int index
                objectName: "song_" + row.songId
                width: songList.width
                height: 48
                color: row.selected ? Theme.alpha(Theme.systemBlue, 0.45) : "transparent"

                MouseArea {
                    anchors.fill: parent
                    onClicked: (m) => sheet.model.clickRow(songRow.index, m.modifiers)
                }
                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.right: trailing.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    VText {
                        width: parent.width
                        text: songRow.row.title
                        color: Theme.primaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    VText {
                        width: parent.width
                        text: songRow.row.artist
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 11
                        elide: Text.ElideRight
                    }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    VText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: songRow.row.tempoText
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 11
                    }
                    SetlistBadge {
                        objectName: "inSetBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: songRow.row.inSet
                        text: "IN SET"
                    }
                }
            }
        }
    }
}
