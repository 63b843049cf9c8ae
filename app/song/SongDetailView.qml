// The song page: a scrolling stack of the header, the transport bar, the
// stems, the structure map and the button to the mixer, with the count-in
// over it while one runs. Audio files dropped anywhere on it become new
// stems after the naming sheet.
//     SongDetailView { song: AppState.selectedSong }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Song
import Vellor.Editor

Item {
    id: page

    // The song record to show (its id is what the page reads).
    property var song: null
    readonly property SongPageModel model: pageModel
    readonly property SongTransportModel transport: transportModel

    SongPageModel {
        id: pageModel
        app: AppState
        songId: page.song && page.song.id ? page.song.id : ""
    }
    SongTransportModel {
        id: transportModel
        app: AppState
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBg
    }

    Flickable {
        id: scroll
        objectName: "songScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: stack.implicitHeight + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: stack
            x: 32
            y: 32
            width: scroll.width - 64
            spacing: 24

            SongHeaderSection {
                objectName: "songHeader"
                width: parent.width
                header: pageModel.header
            }
            TransportBar {
                objectName: "transportBar"
                visible: !pageModel.waiting
                width: parent.width
                transport: transportModel
            }
            // Chosen while a live set runs: the stage keeps playing its entry.
            Rectangle {
                objectName: "waitingBanner"
                visible: pageModel.waiting
                width: parent.width
                implicitHeight: waitingRow.implicitHeight + 24
                radius: 10
                color: Theme.alpha(Theme.systemOrange, 0.12)
                border.color: Theme.alpha(Theme.systemOrange, 0.35)
                Row {
                    id: waitingRow
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 16
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        VText {
                            text: "LIVE SET RUNNING"
                            color: Theme.systemOrange
                            font.family: TypeScale.mono
                            font.pixelSize: 10
                            font.weight: TypeScale.heavy
                            font.letterSpacing: 2
                        }
                        VText {
                            objectName: "waitingText"
                            text: "This song loads when you leave live mode. The stage plays on."
                            color: Theme.alpha("white", 0.7)
                            font.family: TypeScale.sans
                            font.pixelSize: 13
                        }
                    }
                    Rectangle {
                        objectName: "backToStage"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: backLabel.implicitWidth + 24
                        implicitHeight: backLabel.implicitHeight + 12
                        radius: 6
                        color: Theme.systemOrange
                        VText {
                            id: backLabel
                            anchors.centerIn: parent
                            text: "Back to Stage"
                            color: "black"
                            font.family: TypeScale.sans
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        TapHandler { onTapped: pageModel.backToStage() }
                    }
                }
            }
            InstrumentsSection {
                objectName: "instrumentsSection"
                width: parent.width
                stems: pageModel.stems
            }
            StructureSection {
                objectName: "structureSection"
                width: parent.width
                structure: pageModel.structure
            }
            OpenMixerButton {
                objectName: "openMixer"
                visible: !pageModel.waiting
                width: parent.width
                transport: transportModel
            }
        }
    }

    // ---- count-in ------------------------------------------------------------
    CountInOverlay {
        objectName: "countInOverlay"
        anchors.fill: parent
    }

    // ---- dropping audio files ------------------------------------------------
    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => pageModel.drop.isDropTargeted = drag.hasUrls
        onExited: pageModel.drop.isDropTargeted = false
        onDropped: (drop) => {
            if (pageModel.drop.handleDrop(drop.urls)) drop.accept(Qt.CopyAction)
        }
    }

    Item {
        id: dropOverlay
        objectName: "dropOverlay"
        anchors.fill: parent
        anchors.margins: 20
        visible: pageModel.drop.isDropTargeted

        // Green at 10 % inside a dashed green edge: 3 wide, 12 on, 6 off.
        Canvas {
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = 16, w = width - 3, h = height - 3
                ctx.beginPath()
                ctx.roundedRect(1.5, 1.5, w, h, r, r)
                ctx.fillStyle = Theme.alpha(Theme.systemGreen, 0.10)
                ctx.fill()
                ctx.strokeStyle = Theme.systemGreen
                ctx.lineWidth = 3
                ctx.setLineDash([4, 2]) // in units of the line width
                ctx.stroke()
            }
        }
        // The caption stays legible over whatever the page shows beneath.
        Rectangle {
            anchors.centerIn: parent
            width: dropCaption.width + 48
            height: dropCaption.height + 40
            radius: 12
            color: Theme.alpha(Theme.windowBg, 0.9)
        }
        Column {
            id: dropCaption
            anchors.centerIn: parent
            spacing: 12
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: "waveform.badge.plus"
                color: Theme.systemGreen
                width: 42
                height: 42
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Drop stems here"
                color: Theme.systemGreen
                font.family: TypeScale.sans
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "WAV, AIFF, M4A, MP3"
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 12
            }
        }
    }

    // ---- sheets ---------------------------------------------------------------
    StemNamingSheet {
        objectName: "stemNamingSheet"
        drop: pageModel.drop
    }

    // The header's pencil: the song editor, built fresh for every opening.
    BoundLoader {
        id: editorLoader
        active: false
        sourceComponent: SongEditorView {
            objectName: "songEditor"
            songId: page.song && page.song.id ? page.song.id : ""
            onClosed: editorLoader.active = false
        }
        onLoaded: (item as SongEditorView).open()
    }
    Connections {
        target: pageModel.header
        function onEditorRequested() { editorLoader.active = true }
    }
}
