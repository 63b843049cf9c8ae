// One song of the sidebar's list: artwork (or its gradient placeholder with
// the title's initial), title, artist and tempo, and the stem count.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ItemDelegate {
    id: row
    required property var item       // a SongRowItem
    property bool selected: false
    signal openRequested()
    signal openInMixerRequested()
    signal deleteRequested()
    signal removeArtworkRequested()

    objectName: "songRow_" + item.songId
    height: 48
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    onClicked: openRequested()

    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.x < art.x + art.width + row.leftPadding && row.item.cover.toString() !== "")
                artMenu.popup()
            else
                rowMenu.popup()
        }
    }
    VMenu {
        id: rowMenu
        objectName: "songMenu_" + row.item.songId
        VMenuItem { objectName: "openInMixer"; text: "Open in Mixer"; symbol: "slider.horizontal.3"; onTriggered: row.openInMixerRequested() }
        MenuSeparator {}
        VMenuItem { objectName: "deleteSong"; text: "Delete Song"; symbol: "trash"; destructive: true; onTriggered: row.deleteRequested() }
    }
    VMenu {
        id: artMenu
        objectName: "artMenu_" + row.item.songId
        VMenuItem { objectName: "removeArtwork"; text: "Remove Artwork"; symbol: "trash"; destructive: true; onTriggered: row.removeArtworkRequested() }
    }

    contentItem: Item {
        Item {
            id: art
            width: 36
            height: 36
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.fill: parent
                radius: 6
                visible: cover.status !== Image.Ready
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: row.item.colorA }
                    GradientStop { position: 1; color: row.item.colorB }
                }
                VText {
                    objectName: "initial"
                    anchors.centerIn: parent
                    text: row.item.initial
                    color: "white"
                    font.family: TypeScale.sans
                    font.pixelSize: 14
                    font.weight: Font.Bold
                }
            }
            Image {
                id: cover
                anchors.fill: parent
                source: row.item.cover
                asynchronous: true
                sourceSize.width: 72
                sourceSize.height: 72
                fillMode: Image.PreserveAspectCrop
                visible: status === Image.Ready
            }
        }
        Column {
            anchors.left: art.right
            anchors.leftMargin: 10
            anchors.right: badge.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            VText {
                width: parent.width
                text: row.item.title
                elide: Text.ElideRight
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Row {
                id: subtitle
                width: parent.width
                spacing: 6
                // Without an artist the row starts with the tempo, not a dot.
                // A long artist is cut short; the tempo stays whole.
                VText {
                    objectName: "artist"
                    visible: text.length > 0
                    width: Math.min(implicitWidth, subtitle.width - artistDot.width - bpm.width - 2 * subtitle.spacing)
                    elide: Text.ElideRight
                    text: row.item.artist
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 10
                }
                VText { id: artistDot; objectName: "artistDot"; visible: row.item.artist.length > 0; text: "·"; color: Theme.secondaryText; font.pixelSize: 10 }
                VText { id: bpm; objectName: "bpm"; text: row.item.bpmText; color: Theme.secondaryText; font.family: TypeScale.mono; font.pixelSize: 10 }
            }
        }
        CountBadge {
            id: badge
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: String(row.item.stemCount)
        }
    }
    background: Rectangle {
        radius: 8
        color: row.selected ? Theme.alpha(Theme.systemGreen, 0.10)
             : row.hovered ? Theme.alpha("white", 0.04) : "transparent"
    }
}
