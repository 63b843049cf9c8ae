// The stage screen of the active setlist: a header of live controls, the
// current entry large (status, title, artist, badges, visual click,
// progress, time, notes), the gap countdown, the next entry and the
// transport; the notes panel on the right; the count-in over everything.
// Made fresh each time the window shows it; binds to the `AppState`
// singleton.
//     LivePerformanceView { setlistManager: SetlistManager {} }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.State
import Vellor.Ui
import Vellor.Live

Rectangle {
    id: view
    color: "black"

    // The setlist store handed over by the window; kept, never used here.
    property var setlistManager: null
    readonly property LivePerformanceModel model: liveModel

    LivePerformanceModel {
        id: liveModel
        app: AppState
    }
    Component.onCompleted: liveModel.appear()

    readonly property bool running: liveModel.running
    // A short window (the default 1200 x 800 and below): tighter spacing and
    // smaller type, so that everything stays on screen in every state.
    readonly property bool compact: height < 860

    // ---------------------------------------------------------------- main column
    Item {
        id: mainColumn
        objectName: "mainColumn"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: notesArea.left

        RowLayout {
            id: header
            x: 24
            y: 16
            width: parent.width - 48
            height: 32
            spacing: 8

            StageButton {
                objectName: "exitLive"
                help: "Exit live mode"
                onClicked: liveModel.exitLive()
                SymbolIcon { symbol: "xmark.circle.fill"; color: Theme.alpha("white", 0.4); width: 20; height: 20 }
            }
            // Takes the room the controls leave, and gives it up first.
            VText {
                objectName: "setlistName"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: liveModel.setlistName
                color: Theme.alpha("white", 0.4)
                font.family: TypeScale.mono
                font.pixelSize: 11
                font.weight: TypeScale.heavy
                font.letterSpacing: 3
            }

            StageButton {
                objectName: "shareButton"
                help: liveModel.shareHelp
                onClicked: liveModel.showCompanionShare = true
                Row {
                    spacing: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "antenna.radiowaves.left.and.right"
                        color: liveModel.connected ? Theme.systemGreen : Theme.alpha("white", 0.4)
                        width: 14; height: 14
                    }
                    Rectangle {
                        objectName: "listenerCapsule"
                        visible: liveModel.connected
                        anchors.verticalCenter: parent.verticalCenter
                        width: countText.implicitWidth + 8
                        height: countText.implicitHeight + 2
                        radius: height / 2
                        color: Theme.systemGreen
                        VText {
                            id: countText
                            anchors.centerIn: parent
                            text: liveModel.listenerCount
                            color: "black"
                            font.family: TypeScale.mono
                            font.pixelSize: 8
                            font.weight: Font.Bold
                        }
                    }
                }
            }
            StageButton {
                objectName: "notesButton"
                help: "Show lyrics / notes"
                onClicked: liveModel.showNotesPanel = !liveModel.showNotesPanel
                SymbolIcon {
                    symbol: liveModel.showNotesPanel ? "doc.text.fill" : "doc.text"
                    color: liveModel.showNotesPanel ? Theme.systemYellow : Theme.alpha("white", 0.4)
                    width: 16; height: 16
                }
            }

            // Click controls.
            Row {
                spacing: 6
                StageButton {
                    objectName: "countInButton"
                    anchors.verticalCenter: parent.verticalCenter
                    help: liveModel.countInHelp
                    face: liveModel.countInOn ? Theme.alpha(Theme.systemOrange, 0.12) : Theme.alpha("white", 0.04)
                    corner: 4
                    onClicked: liveModel.cycleCountIn()
                    Item {
                        implicitWidth: countInRow.implicitWidth + 16
                        implicitHeight: countInRow.implicitHeight + 8
                        Row {
                            id: countInRow
                            anchors.centerIn: parent
                            spacing: 3
                            readonly property color tint: liveModel.countInOn ? Theme.systemOrange : Theme.alpha("white", 0.3)
                            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "metronome"; color: countInRow.tint; width: 12; height: 12 }
                            VText {
                                objectName: "countInFace"
                                anchors.verticalCenter: parent.verticalCenter
                                text: liveModel.countInFace
                                color: countInRow.tint
                                font.family: TypeScale.mono
                                font.pixelSize: 9
                                font.weight: TypeScale.heavy
                            }
                        }
                    }
                }
                StageButton {
                    objectName: "countInAudio"
                    visible: liveModel.countInOn
                    anchors.verticalCenter: parent.verticalCenter
                    help: liveModel.countInAudioHelp
                    onClicked: liveModel.toggleCountInAudio()
                    SymbolIcon {
                        symbol: AppState.countInAudioEnabled ? "speaker.wave.2.fill" : "speaker.slash.fill"
                        color: AppState.countInAudioEnabled ? Theme.alpha(Theme.systemOrange, 0.7) : Theme.alpha("white", 0.3)
                        width: 12; height: 12
                    }
                }
                StageButton {
                    objectName: "clickButton"
                    anchors.verticalCenter: parent.verticalCenter
                    help: liveModel.clickHelp
                    onClicked: liveModel.toggleClick()
                    SymbolIcon {
                        symbol: "clock.badge.checkmark"
                        color: AppState.clickEnabled ? Theme.systemGreen : Theme.alpha("white", 0.3)
                        width: 13; height: 13
                    }
                }
                Rectangle {
                    objectName: "beatOffsetGroup"
                    visible: liveModel.hasEntry && !liveModel.clickOnly
                    anchors.verticalCenter: parent.verticalCenter
                    width: offsetRow.implicitWidth + 8
                    height: offsetRow.implicitHeight + 4
                    radius: 4
                    color: Theme.alpha("white", 0.03)
                    Row {
                        id: offsetRow
                        anchors.centerIn: parent
                        spacing: 3
                        NudgeFace { objectName: "offsetEarlier"; glyph: "\u25C0"; help: "Click earlier \u221210ms"; onClicked: liveModel.nudgeBeatOffset(-0.01) }
                        StageButton {
                            objectName: "offsetValue"
                            anchors.verticalCenter: parent.verticalCenter
                            help: "Beat offset (tap to reset)"
                            onClicked: liveModel.resetBeatOffset()
                            faceWidth: Math.max(28, offsetText.implicitWidth)
                            faceHeight: offsetText.implicitHeight
                            VText {
                                id: offsetText
                                anchors.centerIn: parent
                                text: liveModel.beatOffsetText
                                color: liveModel.beatOffsetSet ? Theme.systemOrange : Theme.alpha("white", 0.2)
                                font.family: TypeScale.mono
                                font.pixelSize: 8
                                font.weight: Font.Bold
                            }
                        }
                        NudgeFace { objectName: "offsetLater"; glyph: "\u25B6"; help: "Click later +10ms"; onClicked: liveModel.nudgeBeatOffset(0.01) }
                    }
                }
                Rectangle {
                    objectName: "clickTempoGroup"
                    visible: liveModel.hasEntry && !liveModel.clickOnly
                    anchors.verticalCenter: parent.verticalCenter
                    width: tempoRow.implicitWidth + 8
                    height: tempoRow.implicitHeight + 4
                    radius: 4
                    color: Theme.alpha("white", 0.03)
                    Row {
                        id: tempoRow
                        anchors.centerIn: parent
                        spacing: 3
                        NudgeFace { objectName: "tempoSlower"; glyph: "\u2212"; glyphSize: 9; bold: true; help: "Click BPM \u22120.1"; onClicked: liveModel.nudgeClickBpm(-0.1) }
                        StageButton {
                            objectName: "tempoValue"
                            anchors.verticalCenter: parent.verticalCenter
                            help: "Fine-tuned BPM (tap to reset)"
                            onClicked: liveModel.resetClickBpm()
                            faceWidth: Math.max(32, tempoText.implicitWidth)
                            faceHeight: tempoText.implicitHeight
                            VText {
                                id: tempoText
                                objectName: "tempoValueText"
                                anchors.centerIn: parent
                                text: liveModel.clickBpmText
                                color: liveModel.clickBpmDiffers ? Theme.systemCyan : Theme.alpha("white", 0.2)
                                font.family: TypeScale.mono
                                font.pixelSize: 8
                                font.weight: Font.Bold
                            }
                        }
                        NudgeFace { objectName: "tempoFaster"; glyph: "+"; glyphSize: 9; bold: true; help: "Click BPM +0.1"; onClicked: liveModel.nudgeClickBpm(0.1) }
                    }
                }
            }

            VText {
                objectName: "position"
                Layout.leftMargin: 12
                text: liveModel.positionText
                color: Theme.alpha("white", 0.5)
                font.family: TypeScale.mono
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }

        Rectangle {
            id: headerLine
            y: header.y + header.height + 8
            width: parent.width
            height: 1
            color: Theme.alpha("white", 0.1)
        }

        // ------------------------------------------------------------ now playing
        ColumnLayout {
            id: nowPlaying
            objectName: "nowPlaying"
            visible: liveModel.hasEntry
            anchors.top: headerLine.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: view.compact ? 10 : 20

            Item { Layout.fillHeight: true }

            Column {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                VText {
                    objectName: "status"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: liveModel.statusText
                    color: liveModel.problem.length > 0 ? Theme.systemRed
                           : liveModel.clickOnly ? Theme.alpha(Theme.systemOrange, 0.7) : Theme.alpha(Theme.systemGreen, 0.7)
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 4
                }
                VText {
                    objectName: "problemReason"
                    visible: liveModel.problem.length > 0 && text.length > 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, nowPlaying.width - 80)
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: liveModel.problemReason
                    color: Theme.systemRed
                    font.pixelSize: 12
                }
                // A refused play: what was asked and why, for a few seconds.
                Rectangle {
                    objectName: "refusal"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: opacity > 0
                    opacity: liveModel.refusal.length > 0 ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                    width: Math.min(refusalText.implicitWidth + 24, nowPlaying.width - 80)
                    height: refusalText.implicitHeight + 10
                    radius: 6
                    color: Theme.alpha(Theme.systemRed, 0.15)
                    VText {
                        id: refusalText
                        objectName: "refusalText"
                        anchors.centerIn: parent
                        width: parent.width - 24
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        text: liveModel.refusal
                        color: Theme.systemRed
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
            VText {
                objectName: "title"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: nowPlaying.width - 80
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: liveModel.title
                color: "white"
                font.family: TypeScale.sans
                font.pixelSize: view.compact ? 40 : 52
                font.weight: Font.Black
            }
            VText {
                objectName: "artist"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: nowPlaying.width - 80
                elide: Text.ElideRight
                text: liveModel.artist
                color: Theme.alpha("white", 0.5)
                font.family: TypeScale.sans
                font.pixelSize: 20
                font.weight: Font.Medium
            }
            Row {
                objectName: "badges"
                Layout.alignment: Qt.AlignHCenter
                spacing: 24
                LiveBadge { objectName: "bpmBadge"; label: "BPM"; value: liveModel.bpmText; tint: liveModel.bpmOverridden ? Theme.systemOrange : "white" }
                LiveBadge { objectName: "timeBadge"; visible: liveModel.timeSignatureText.length > 0; label: "TIME"; value: liveModel.timeSignatureText; tint: Theme.systemOrange }
                LiveBadge { objectName: "keyBadge"; visible: liveModel.keyText.length > 0; label: "KEY"; value: liveModel.keyText; tint: liveModel.keyFromEntry ? Theme.systemPurple : "white" }
                LiveBadge { objectName: "barBadge"; label: "BAR"; value: liveModel.barText; tint: Theme.systemGreen }
            }
            VisualClickTrack {
                objectName: "visualClick"
                Layout.fillWidth: true
                Layout.topMargin: 4
                beats: liveModel.beatsPerBar
            }
            Item {
                objectName: "progress"
                visible: !liveModel.clickOnly
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                implicitHeight: 6
                Rectangle { anchors.fill: parent; radius: 3; color: Theme.alpha("white", 0.08) }
                Rectangle {
                    // Whole pixels: the bar redraws when it grows by one.
                    width: Math.round(parent.width * Math.max(0, Math.min(1, AppState.playbackProgress)))
                    height: parent.height
                    radius: 3
                    color: Theme.alpha(Theme.systemGreen, 0.6)
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                implicitHeight: 20
                VText {
                    objectName: "elapsed"
                    anchors.left: parent.left
                    text: liveModel.elapsedText
                    color: Theme.alpha("white", 0.5)
                    font.family: TypeScale.mono
                    font.pixelSize: 14
                }
                SymbolIcon {
                    anchors.right: parent.right
                    visible: liveModel.clickOnly
                    symbol: "metronome"
                    color: Theme.alpha(Theme.systemOrange, 0.5)
                    width: 14; height: 14
                }
                VText {
                    objectName: "duration"
                    anchors.right: parent.right
                    visible: !liveModel.clickOnly
                    text: liveModel.durationText
                    color: Theme.alpha("white", 0.3)
                    font.family: TypeScale.mono
                    font.pixelSize: 14
                }
            }
            // As tall as the notes while the screen has room; long notes get
            // what is left above the transport (at least two lines) and scroll.
            // The notes come in pieces, each laid out only while it is in view,
            // one a frame.
            Rectangle {
                objectName: "entryNotes"
                visible: notesList.count > 0
                Layout.fillWidth: true
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                Layout.fillHeight: true
                Layout.preferredHeight: notesList.contentHeight + 16
                Layout.maximumHeight: notesList.contentHeight + 16
                Layout.minimumHeight: Math.min(notesList.contentHeight, 2 * notesMetrics.height) + 16
                radius: 8
                color: Theme.alpha(Theme.systemYellow, 0.08)
                FontMetrics { id: notesMetrics; font.pixelSize: 16; font.weight: Font.Medium }
                ListView {
                    id: notesList
                    objectName: "entryNotesScroll"
                    anchors.fill: parent
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    clip: true
                    // Another entry's notes start at their top (a new model).
                    model: liveModel.entryNotes
                    boundsBehavior: Flickable.StopAtBounds
                    // Off while the notes fit: the list's height follows its
                    // content a frame late, and a bar that came on would fade.
                    ScrollBar.vertical: ScrollBar {
                        policy: notesList.contentHeight > notesList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    // A piece is laid out in its turn (NotesPieces.want()).
                    delegate: VText {
                        required property string piece
                        required property bool shown
                        required property int index
                        x: 40
                        width: notesList.width - 80
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: shown ? piece : ""
                        color: Theme.alpha(Theme.systemYellow, 0.8)
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        Component.onCompleted: liveModel.entryNotes.want(index)
                    }
                }
            }

            Item { Layout.fillHeight: true }

            Column {
                objectName: "gap"
                visible: liveModel.isInGap
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "NEXT IN"
                    color: Theme.alpha(Theme.systemOrange, 0.7)
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 2
                }
                VText {
                    objectName: "gapCount"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: liveModel.gapText
                    color: Theme.systemOrange
                    font.family: TypeScale.mono
                    font.pixelSize: view.compact ? 44 : 64
                    font.weight: Font.Black
                }
            }

            Row {
                objectName: "upNext"
                visible: liveModel.hasNext
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: view.compact ? 0 : 8
                Layout.bottomMargin: view.compact ? 0 : 8
                spacing: 12
                VText {
                    id: nextLabel
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NEXT"
                    color: Theme.alpha("white", 0.3)
                    font.family: TypeScale.mono
                    font.pixelSize: 9
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 2
                }
                // A long title is cut short: the row never grows wider than
                // the screen (the layout would widen everything with it).
                VText {
                    objectName: "nextTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, nowPlaying.width - 80 - nextLabel.width - nextDot.width
                                    - nextBpm.width - 3 * parent.spacing)
                    elide: Text.ElideRight
                    text: liveModel.nextTitle
                    color: Theme.alpha("white", 0.4)
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }
                VText { id: nextDot; anchors.verticalCenter: parent.verticalCenter; text: "\u00B7"; color: Theme.alpha("white", 0.2); font.pixelSize: 14 }
                VText {
                    id: nextBpm
                    anchors.verticalCenter: parent.verticalCenter
                    text: liveModel.nextBpmText
                    color: Theme.alpha("white", 0.3)
                    font.family: TypeScale.mono
                    font.pixelSize: 12
                }
            }

            Row {
                objectName: "transport"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: view.compact ? 14 : 24
                spacing: 20

                StageButton {
                    objectName: "previousButton"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: liveModel.canPrevious
                    face: Theme.alpha("white", 0.06); corner: 30; faceWidth: 60; faceHeight: 60
                    onClicked: liveModel.previousSong()
                    SymbolIcon { anchors.centerIn: parent; symbol: "backward.end.fill"; color: Theme.alpha("white", liveModel.canPrevious ? 0.8 : 0.2); width: 24; height: 24 }
                }
                StageButton {
                    objectName: "stopButton"
                    anchors.verticalCenter: parent.verticalCenter
                    face: Theme.alpha("white", 0.06); corner: 28; faceWidth: 56; faceHeight: 56
                    onClicked: liveModel.stop()
                    SymbolIcon { anchors.centerIn: parent; symbol: "stop.fill"; color: Theme.alpha("white", 0.7); width: 20; height: 20 }
                }
                StageButton {
                    objectName: "playButton"
                    anchors.verticalCenter: parent.verticalCenter
                    face: view.running ? Theme.systemGreen : Theme.alpha(Theme.systemGreen, 0.15)
                    corner: 40; faceWidth: 80; faceHeight: 80
                    onClicked: liveModel.togglePlayback()
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: view.running ? "pause.fill" : "play.fill"
                        color: view.running ? "black" : Theme.systemGreen
                        width: 32; height: 32
                    }
                }
                StageButton {
                    objectName: "nextButton"
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: liveModel.hasNext
                    face: Theme.alpha("white", 0.06); corner: 30; faceWidth: 60; faceHeight: 60
                    onClicked: liveModel.nextSong()
                    SymbolIcon { anchors.centerIn: parent; symbol: "forward.end.fill"; color: Theme.alpha("white", liveModel.hasNext ? 0.8 : 0.2); width: 24; height: 24 }
                }
                Repeater {
                    model: [{ name: "mixerButton", symbol: "slider.horizontal.3", label: "MIXER" },
                            { name: "setButton", symbol: "list.number", label: "SET" }]
                    StageButton {
                        id: navButton
                        required property var modelData
                        objectName: modelData.name
                        anchors.verticalCenter: parent.verticalCenter
                        face: Theme.alpha("white", 0.06); corner: 28; faceWidth: 56; faceHeight: 56
                        onClicked: modelData.label === "MIXER" ? liveModel.openMixer() : liveModel.openSetlists()
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: navButton.modelData.symbol; color: Theme.alpha("white", 0.6); width: 18; height: 18 }
                            VText {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: navButton.modelData.label
                                color: Theme.alpha("white", 0.6)
                                font.family: TypeScale.mono
                                font.pixelSize: 7
                                font.weight: TypeScale.heavy
                            }
                        }
                    }
                }
            }
        }
    }

    // ---------------------------------------------------------------- notes
    Item {
        id: notesArea
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: liveModel.showNotesPanel ? liveModel.notesPanelWidth + 8 : 0
        clip: true
        Behavior on width { enabled: !dividerDrag.active; NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

        Rectangle {
            id: divider
            objectName: "notesDivider"
            width: 8
            height: parent.height
            color: Theme.alpha("white", 0.03)
            Rectangle {
                anchors.centerIn: parent
                width: 3
                height: 40
                radius: 1
                color: Theme.alpha("white", dividerDrag.active ? 0.4 : 0.15)
            }
            HoverHandler { cursorShape: Qt.SizeHorCursor }
            DragHandler {
                id: dividerDrag
                target: null
                xAxis.enabled: true
                yAxis.enabled: false
                dragThreshold: 1
                property real last: 0
                onActiveChanged: last = 0
                onTranslationChanged: {
                    liveModel.dragDivider(translation.x - last)
                    last = translation.x
                }
            }
        }
        BoundLoader {
            objectName: "notesPanelLoader"
            x: 8
            width: liveModel.notesPanelWidth
            height: parent.height
            active: liveModel.showNotesPanel
            sourceComponent: NotesPanel { live: liveModel }
        }
    }

    // ---------------------------------------------------------------- overlays
    CountInOverlay {
        objectName: "countInOverlay"
        anchors.fill: parent
        large: true
    }

    BoundLoader {
        id: shareSheet
        active: liveModel.showCompanionShare
        sourceComponent: CompanionShareView {
            objectName: "shareSheet"
            Component.onCompleted: open()
            onClosed: liveModel.showCompanionShare = false
        }
    }
}
