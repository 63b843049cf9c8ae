// The top of the song page: the cover art (click or its menu to change it),
// the title with the edit pencil, the artist and the badges.
//     SongHeaderSection { header: pageModel.header }
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Song

Row {
    id: section

    property SongHeaderModel header

    spacing: 20

    // ---- cover art ---------------------------------------------------------------
    Item {
        id: cover
        objectName: "coverArt"
        width: 120
        height: 120
        anchors.verticalCenter: parent.verticalCenter

        // Placeholder: green at 60 % to teal at 40 %, top left to bottom right.
        Canvas {
            anchors.fill: parent
            visible: !art.ready
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const g = ctx.createLinearGradient(0, 0, width, height)
                g.addColorStop(0, Theme.alpha(Theme.systemGreen, 0.6))
                g.addColorStop(1, Theme.alpha(Theme.systemTeal, 0.4))
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, 16, 16)
                ctx.fillStyle = g
                ctx.fill()
            }
        }
        SymbolIcon {
            anchors.centerIn: parent
            visible: !art.ready
            symbol: "music.note"
            color: Theme.alpha("white", 0.7)
            width: 36
            height: 36
        }
        CoverArtItem {
            id: art
            objectName: "coverImage"
            anchors.fill: parent
            radius: 16
            source: section.header ? section.header.coverSource : ""
            visible: section.header !== null && section.header.hasCover
        }

        // Hover layer.
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: Qt.rgba(0, 0, 0, 0.5)
            visible: coverHover.hovered
            Column {
                anchors.centerIn: parent
                spacing: 4
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "photo.on.rectangle.angled"
                    color: "white"
                    width: 16
                    height: 16
                }
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Change"
                    color: "white"
                    font.family: TypeScale.sans
                    font.pixelSize: 9
                    font.weight: Font.Medium
                }
            }
        }

        HoverHandler { id: coverHover }
        VToolTip { visible: coverHover.hovered; delay: 600; text: "Click to change album artwork" }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: Qt.PointingHandCursor
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton) coverMenu.popup()
                else section.header.pickImage()
            }
        }

        VMenu {
            id: coverMenu
            objectName: "coverMenu"
            VMenuItem {
                objectName: "changeArtwork"
                text: "Change Artwork"
                symbol: "photo.on.rectangle.angled"
                onTriggered: section.header.pickImage()
            }
            VMenuItem {
                objectName: "removeArtwork"
                text: "Remove Artwork"
                symbol: "trash"
                destructive: true
                visible: section.header !== null && section.header.hasCover
                height: visible ? implicitHeight : 0
                onTriggered: section.header.deleteCoverArt()
            }
        }

        FileChooser {
            id: imageDialog
            objectName: "artworkChooser"
            kind: "image"
            filterName: "Images"
            extensions: ["png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "webp", "heic"]
            chooserTitle: "CHOOSE ALBUM ARTWORK"
            onChosen: (paths) => section.header.imageDialogClosed(imageDialog.pickerModel.fileUrl(paths[0]))
            onCancelled: section.header.imageDialogClosed("")
        }
        Connections {
            target: section.header
            function onImageDialogRequested() { imageDialog.begin(false) }
        }
    }

    // ---- title, artist, badges ----------------------------------------------------------
    // The rest of the width: a long title or artist is cut short with an
    // ellipsis, and the edit pencil stays right after the title.
    Column {
        anchors.verticalCenter: parent.verticalCenter
        width: section.width - cover.width - section.spacing
        spacing: 8

        Row {
            id: titleRow
            width: parent.width
            spacing: 8
            VText {
                objectName: "songTitle"
                width: Math.min(implicitWidth, titleRow.width - editButton.width - titleRow.spacing)
                elide: Text.ElideRight
                text: section.header ? section.header.title : ""
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 28
                font.weight: Font.Bold
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                id: editButton
                objectName: "editSong"
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    anchors.centerIn: parent
                    symbol: "pencil.circle"
                    color: Theme.secondaryText
                    width: 18
                    height: 18
                }
                HoverHandler { id: editHover }
                VToolTip { visible: editHover.hovered; delay: 600; text: "Edit song details" }
                TapHandler { onTapped: section.header.openEditor() }
            }
        }
        VText {
            objectName: "songArtist"
            width: Math.min(implicitWidth, parent.width)
            elide: Text.ElideRight
            text: section.header ? section.header.artist : ""
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 16
        }
        Row {
            objectName: "badges"
            topPadding: 4
            spacing: 16
            Repeater {
                model: section.header ? section.header.badges : null
                delegate: MetaBadge {
                    required property var model
                    objectName: "badge_" + model.label
                    label: model.label
                    value: model.value
                }
            }
        }
    }
}
