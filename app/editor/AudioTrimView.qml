// The trim editor sheet: "TRIM AUDIO" with Reset, Cancel and Save Trim, the
// song's line, then the IN and OUT times, the waveform of all stems with the
// shaded outside, the playhead and the two draggable markers, and the
// START, END and DURATION badges with the preview button.
//     AudioTrimView { songId: song.id }   // closes on a save, or on Cancel (which drops the edits)
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Editor

SheetFrame {
    id: sheet

    property string songId: ""
    readonly property TrimEditorModel model: trim

    sheetWidth: 760
    sheetHeight: 440
    margin: 0
    hasUnsavedEdits: trim.hasUnsavedEdits
    onSaveRequested: trim.saveTrim()

    TrimEditorModel {
        id: trim
        app: AppState
        songId: sheet.songId
        onCloseRequested: sheet.close()
    }

    onClosed: trim.disappear()

    Column {
        width: parent.width
        spacing: 0

        // ---- header ------------------------------------------------------------------
        Item {
            width: parent.width
            height: 64
            VText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "TRIM AUDIO"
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
                VButton {
                    objectName: "trimReset"
                    visible: trim.canReset
                    text: "Reset"
                    symbol: "arrow.uturn.backward"
                    mono: false
                    fontSize: 12
                    fg: Theme.systemOrange
                    bg: "transparent"
                    onClicked: trim.resetTrim()
                }
                VButton {
                    objectName: "trimCancel"
                    text: "Cancel"
                    mono: false
                    fontSize: TypeScale.title
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: sheet.close()
                }
                VButton {
                    objectName: "trimSave"
                    text: "Save Trim"
                    prominent: true
                    tint: Theme.systemGreen
                    onClicked: trim.saveTrim()
                }
            }
        }
        Divider { width: parent.width }

        // ---- the song ------------------------------------------------------------------
        Item {
            width: parent.width
            height: 12 + songLine.implicitHeight
            VText {
                id: songLine
                x: 20
                y: 12
                width: parent.width - 40 - songLength.width - 12
                elide: Text.ElideRight
                text: trim.songLine
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 13
                font.weight: Font.Medium
            }
            VText {
                id: songLength
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.baseline: songLine.baseline
                text: trim.songDurationText
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 12
            }
        }

        // ---- loading -------------------------------------------------------------------
        Column {
            objectName: "trimLoading"
            visible: trim.isLoading
            width: parent.width
            topPadding: 90
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.visible
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Generating waveform..."
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 12
            }
        }

        // ---- times, waveform and badges -----------------------------------------------
        Column {
            visible: !trim.isLoading
            width: parent.width
            topPadding: 16
            bottomPadding: 16
            spacing: 8

            Item {
                x: 20
                width: parent.width - 40
                height: startTime.implicitHeight
                VText {
                    id: startTime
                    objectName: "trimStartTime"
                    text: trim.startText
                    color: Theme.systemGreen
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
                VText {
                    objectName: "trimPlayhead"
                    visible: trim.isPreviewing
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: trim.previewText
                    color: "white"
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
                VText {
                    objectName: "trimEndTime"
                    anchors.right: parent.right
                    text: trim.endText
                    color: Theme.systemRed
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }

            Rectangle {
                objectName: "waveformBox"
                x: 12
                width: parent.width - 24
                height: 160
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.3)
                clip: true

                Item {
                    id: area
                    objectName: "waveformArea"
                    x: 20
                    width: parent.width - 40
                    height: parent.height

                    Rectangle {
                        width: trim.startFraction * area.width
                        height: area.height
                        color: Qt.rgba(0, 0, 0, 0.6)
                    }
                    Rectangle {
                        x: trim.endFraction * area.width
                        width: (1 - trim.endFraction) * area.width
                        height: area.height
                        color: Qt.rgba(0, 0, 0, 0.6)
                    }
                    WaveformView {
                        objectName: "waveform"
                        anchors.fill: parent
                        samples: trim.waveform
                    }
                    Rectangle {
                        visible: trim.isPreviewing
                        x: trim.previewProgress * area.width
                        width: 1.5
                        height: area.height
                        color: Qt.rgba(1, 1, 1, 0.8)
                    }

                    // IN (0) and OUT (1).
                    Repeater {
                        model: 2
                        Item {
                            id: handle
                            required property int index
                            readonly property real fraction: index === 0 ? trim.startFraction : trim.endFraction
                            objectName: index === 0 ? "inMarker" : "outMarker"
                            width: marker.width
                            height: marker.height
                            x: fraction * area.width - width / 2
                            y: area.height / 2 - height / 2
                            TrimMarker {
                                id: marker
                                color: handle.index === 0 ? Theme.systemGreen : Theme.systemRed
                                label: handle.index === 0 ? "IN" : "OUT"
                            }
                            MouseArea {
                                anchors.fill: parent
                                anchors.leftMargin: -6
                                anchors.rightMargin: -6
                                preventStealing: true
                                cursorShape: Qt.SizeHorCursor
                                onPressed: (mouse) => trim.pressMarker(handle.index, mapToItem(area, mouse.x, mouse.y).x)
                                onPositionChanged: (mouse) => trim.moveMarker(mapToItem(area, mouse.x, mouse.y).x, area.width)
                                onReleased: trim.releaseMarker()
                                onCanceled: trim.releaseMarker()
                            }
                        }
                    }
                }
            }

            Item {
                x: 20
                width: parent.width - 40
                height: Math.max(badges.height, previewButton.height)
                Row {
                    id: badges
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 24
                    TrimBadge { objectName: "badgeStart"; label: "START"; value: trim.startText; color: Theme.systemGreen }
                    TrimBadge { objectName: "badgeEnd"; label: "END"; value: trim.endText; color: Theme.systemRed }
                    TrimBadge { objectName: "badgeLength"; label: "DURATION"; value: trim.lengthText; color: "white" }
                }
                VButton {
                    id: previewButton
                    objectName: "trimPreview"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property color tone: trim.isPreviewing ? Theme.systemRed : Theme.systemGreen
                    symbol: trim.isPreviewing ? "stop.fill" : "play.fill"
                    text: trim.isPreviewing ? "Stop" : "Preview"
                    mono: false
                    fontSize: 12
                    horizontalPadding: 16
                    verticalPadding: 8
                    radius: 8
                    fg: tone
                    bg: Theme.alpha(tone, 0.2)
                    onClicked: trim.togglePreview()
                }
            }

            VText {
                objectName: "trimSaveError"
                visible: trim.saveError.length > 0
                x: 20
                width: parent.width - 40
                wrapMode: Text.WordWrap
                text: trim.saveError
                color: Theme.systemRed
                font.family: TypeScale.sans
                font.pixelSize: 12
            }
        }
    }

}
