// The mixer screen. A column of the top bar, the channel row and the
// transport bar, with layers above it: the count-in overlay, the drop
// overlay while audio files are dragged over the screen, and the effects
// panel of the selected channel, which slides in from the right above
// everything. Dropped files go through the stem naming sheet; the transport
// bar opens the output-routing sheet.
//     MixerView { anchors.fill: parent }     // binds to the `AppState` singleton
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Mixer
import Vellor.Effects

Item {
    id: root

    readonly property MixerScreenModel screen: screenModel

    MixerScreenModel {
        id: screenModel
        app: AppState
    }

    // ---- the mixer column ---------------------------------------------------
    Rectangle {
        anchors.fill: parent
        color: Theme.mixerBg
    }

    Column {
        id: column
        objectName: "mixerColumn"
        anchors.fill: parent
        spacing: 0

        MixerTopBar {
            id: topBar
            objectName: "topBar"
            width: parent.width
        }
        Rectangle { width: parent.width; height: 1; color: Theme.alpha("white", 0.06) }
        MixerChannels {
            objectName: "channels"
            host: screenModel.host
            width: parent.width
            height: Math.max(0, parent.height - topBar.height - transport.height - 2)
        }
        Rectangle { width: parent.width; height: 1; color: Theme.alpha("white", 0.06) }
        MixerTransport {
            id: transport
            objectName: "transport"
            width: parent.width
            onRoutingRequested: screenModel.showRoutingSheet = true
        }
    }

    // ---- count-in -----------------------------------------------------------
    CountInOverlay {
        objectName: "countInOverlay"
        anchors.fill: parent
    }

    // ---- dropping audio files ----------------------------------------------
    DropArea {
        id: fileDrop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => screenModel.stemDrop.isDropTargeted = drag.hasUrls
        onExited: screenModel.stemDrop.isDropTargeted = false
        onDropped: (drop) => {
            if (screenModel.stemDrop.handleDrop(drop.urls)) drop.accept(Qt.CopyAction)
        }
    }

    Rectangle {
        id: dropOverlay
        objectName: "dropOverlay"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
        visible: opacity > 0
        opacity: screenModel.stemDrop.isDropTargeted ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }

        Rectangle {
            id: dropCard
            anchors.centerIn: parent
            width: dropContent.implicitWidth + 48
            height: dropContent.implicitHeight + 48
            radius: 12
            color: Theme.stripBg

            // Dashed border: 8 on, 4 off, 2 wide, inside the card's outline.
            Canvas {
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Theme.playGreen
                    ctx.lineWidth = 2
                    ctx.setLineDash([4, 2]) // in units of the line width
                    ctx.lineCap = "butt"
                    ctx.lineJoin = "miter"
                    ctx.miterLimit = 10
                    const r = 11, w = width - 2, h = height - 2
                    ctx.beginPath()
                    ctx.moveTo(1 + r, 1)
                    ctx.arcTo(1 + w, 1, 1 + w, 1 + h, r)
                    ctx.arcTo(1 + w, 1 + h, 1, 1 + h, r)
                    ctx.arcTo(1, 1 + h, 1, 1, r)
                    ctx.arcTo(1, 1, 1 + w, 1, r)
                    ctx.closePath()
                    ctx.stroke()
                }
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
            }

            Column {
                id: dropContent
                anchors.centerIn: parent
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "waveform.badge.plus"
                    color: Theme.playGreen
                    width: 40; height: 40
                }
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Drop to add stem"
                    color: Theme.playGreen
                    font.family: TypeScale.mono
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "WAV, AIFF, M4A, MP3"
                    color: Theme.labelDim
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                }
            }
        }
    }

    // ---- effects panel --------------------------------------------------------
    Item {
        id: effectsLayer
        objectName: "effectsLayer"
        z: 10
        anchors.fill: parent
        clip: true
        visible: panelLoader.item !== null && panelSlot.x < width

        Item {
            id: panelSlot
            width: 420
            height: parent.height
            x: screenModel.effectsOpen ? parent.width - width : parent.width
            Behavior on x { NumberAnimation { duration: 220; easing.type: Easing.InOutQuad } }

            // A soft shadow along the panel's left edge.
            Rectangle {
                x: -14
                width: 14
                height: parent.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.45) }
                }
            }
            BoundLoader {
                id: panelLoader
                objectName: "effectsPanel"
                anchors.fill: parent
                active: screenModel.effects !== null
                sourceComponent: ChannelEffectsPanel {
                    panel: screenModel.effects.panel
                }
            }
        }
    }

    // ---- sheets -------------------------------------------------------------
    StemNamingSheet {
        id: namingSheet
        objectName: "stemNamingSheet"
        drop: screenModel.stemDrop
    }

    AudioRoutingView {
        id: routingSheet
        objectName: "routingSheet"
        screen: screenModel
    }
}
