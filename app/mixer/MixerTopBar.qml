// The mixer's header: what is loaded (the song with artist, tempo and key,
// or the click-only entry with its badge), the elapsed time and the bar and
// beat; below, for a song, the scrub bar, which follows the pointer while
// the button is held and seeks when it is released.
//     MixerTopBar { width: parent.width }     // binds to the `AppState` singleton
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: root

    readonly property MixerTopBarModel viewModel: bar

    implicitHeight: content.implicitHeight + 8 + 6
    color: Theme.transportBg

    MixerTopBarModel {
        id: bar
        app: AppState
    }

    component Dot: Rectangle {
        width: 2; height: 2; radius: 1
        color: Theme.labelDim
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }
    component Caption: VText {
        font.family: TypeScale.mono
        font.pixelSize: 9
        color: Theme.labelDim
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Column {
        id: content
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 6

        // ---- header line ----------------------------------------------------
        Item {
            width: parent.width
            implicitHeight: Math.max(nameBlock.implicitHeight, barBeat.height)
            height: implicitHeight

            Column {
                id: nameBlock
                objectName: "nameBlock"
                anchors.left: parent.left
                anchors.right: time.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                visible: bar.nameBlock !== "none"

                Row {
                    spacing: 6
                    width: parent.width
                    VText {
                        objectName: "title"
                        text: bar.title
                        color: Theme.labelBright
                        font.family: TypeScale.mono
                        font.pixelSize: 12
                        font.weight: Font.Bold
                        font.letterSpacing: 0.5
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Rectangle {
                        id: badge
                        objectName: "clickOnlyBadge"
                        visible: bar.nameBlock === "clickOnly"
                        width: badgeText.implicitWidth + 10
                        height: badgeText.implicitHeight + 4
                        radius: 3
                        color: Theme.alpha(Theme.clickOrange, 0.15)
                        anchors.verticalCenter: parent.verticalCenter
                        VText {
                            id: badgeText
                            anchors.centerIn: parent
                            text: "CLICK-ONLY"
                            color: Theme.clickOrange
                            font.family: TypeScale.mono
                            font.pixelSize: 8
                            font.weight: TypeScale.heavy
                        }
                    }
                }

                Row {
                    spacing: 4
                    // Without an artist (a song imported from a bare file name, or a
                    // click-only entry) neither the artist nor its dot shows, so the
                    // line does not start with a stray dot.
                    readonly property bool showArtist: bar.artist.length > 0
                    Caption {
                        objectName: "artist"
                        visible: parent.showArtist
                        text: bar.artist
                        width: Math.min(implicitWidth, 240)
                    }
                    Dot {
                        objectName: "artistDot"
                        visible: parent.showArtist
                    }
                    Caption {
                        objectName: "tempo"
                        text: bar.tempoText
                        font.weight: Font.Medium
                        color: bar.nameBlock === "clickOnly" ? Theme.clickOrange : Theme.labelDim
                    }
                    Dot { visible: bar.keyText.length > 0 }
                    Caption {
                        objectName: "key"
                        visible: bar.keyText.length > 0
                        text: bar.keyText
                        font.weight: Font.Medium
                    }
                }
            }

            VText {
                id: time
                objectName: "time"
                anchors.right: barBeat.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: bar.timeText
                color: Theme.labelDim
                font.family: TypeScale.mono
                font.pixelSize: 14
                font.weight: Font.Medium
            }

            // Bar and beat, from 1.
            Rectangle {
                id: barBeat
                objectName: "barBeat"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: barBeatRow.implicitWidth + 20
                height: barBeatRow.implicitHeight + 8
                radius: 6
                color: Theme.meterBg
                border.width: 1
                border.color: Theme.alpha("white", 0.06)
                Row {
                    id: barBeatRow
                    anchors.centerIn: parent
                    spacing: 1
                    VText {
                        objectName: "bar"
                        text: bar.bar
                        color: "white"
                        width: Math.max(24, implicitWidth)
                        horizontalAlignment: Text.AlignRight
                        font.family: TypeScale.mono
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                    VText {
                        text: "."
                        color: Theme.labelDim
                        font.family: TypeScale.mono
                        font.pixelSize: 22
                        font.weight: Font.Light
                    }
                    VText {
                        objectName: "beat"
                        text: bar.beat
                        color: Theme.playGreen
                        width: Math.max(14, implicitWidth)
                        horizontalAlignment: Text.AlignLeft
                        font.family: TypeScale.mono
                        font.pixelSize: 22
                        font.weight: Font.Bold
                    }
                }
            }
        }

        // ---- scrub bar: 14 high, drawn over a 4-high slot ---------------------
        Item {
            width: parent.width
            height: bar.showScrub ? 4 : 0
            visible: bar.showScrub

            Item {
                id: scrub
                objectName: "scrub"
                width: parent.width
                height: 14
                y: -5
                readonly property real p: bar.progress

                Rectangle { anchors.fill: parent; radius: 1.5; color: Theme.meterBg }
                Rectangle { anchors.fill: parent; radius: 1.5; color: Theme.alpha("white", 0.04) }
                Rectangle {
                    objectName: "scrubFill"
                    // Whole pixels: the bar redraws when it grows by one.
                    width: Math.max(0, Math.round(scrub.width * scrub.p))
                    height: parent.height
                    radius: 1.5
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: Theme.alpha(Theme.playGreen, 0.7) }
                        GradientStop { position: 1.0; color: Theme.alpha(Theme.playGreen, 0.4) }
                    }
                }
                // The knob with its glow.
                BeatLight {
                    objectName: "scrubKnob"
                    visible: scrub.p > 0
                    readonly property real size: bar.isScrubbing ? 10 : 6
                    width: size; height: size
                    x: Math.round(scrub.width * scrub.p - size / 2)
                    y: scrub.height / 2 - size / 2
                    color: Theme.playGreen
                    glowColor: Theme.alpha(Theme.playGreen, 0.5)
                    glowRadius: bar.isScrubbing ? 6 : 2
                }

                MouseArea {
                    id: scrubArea
                    anchors.fill: parent
                    preventStealing: true
                    // Escape pressed during this press: the rest of it does nothing.
                    property bool cancelled: false
                    onPressed: (m) => {
                        cancelled = false
                        scrubArea.forceActiveFocus(Qt.MouseFocusReason)
                        bar.scrubTo(m.x, width)
                    }
                    onPositionChanged: (m) => { if (pressed && !cancelled) bar.scrubTo(m.x, width) }
                    onReleased: if (!cancelled) bar.endScrub()
                    onCanceled: bar.cancelScrub()
                    // Escape while dragging cancels: the song does not move.
                    Keys.onEscapePressed: (e) => {
                        if (bar.isScrubbing) {
                            cancelled = true
                            bar.cancelScrub()
                        } else {
                            e.accepted = false
                        }
                    }
                }
            }
        }
    }
}
