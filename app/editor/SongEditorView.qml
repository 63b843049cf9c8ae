// The song editor sheet: "EDIT SONG" with Trim, Cancel and Save, then the
// groups "SONG INFO", "TEMPO", "TIME SIGNATURE", "SONG STRUCTURE" and
// "DETAILS" in a scroll area. Edits stay in the sheet until Save.
//     SongEditorView { songId: song.id }   // closes on a save, or on Cancel (which drops the edits)
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Editor

SheetFrame {
    id: sheet

    property string songId: ""
    readonly property SongEditorModel model: editor

    sheetWidth: 560
    // As tall as the window allows, between 640 and 960.
    sheetHeight: Math.max(640, Math.min(960, (parent ? parent.height : 800) - 40))
    margin: 0
    hasUnsavedEdits: editor.hasUnsavedEdits
    onSaveRequested: editor.save()

    SongEditorModel {
        id: editor
        app: AppState
        songId: sheet.songId
        onCloseRequested: sheet.close()
    }

    Column {
        width: parent.width
        height: parent.height
        spacing: 0

        // ---- header ------------------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: 64
            VText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "EDIT SONG"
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
                    objectName: "editorTrim"
                    text: "Trim"
                    symbol: "scissors"
                    bordered: true
                    fontSize: 12
                    onClicked: trimLoader.active = true
                }
                VButton {
                    objectName: "editorCancel"
                    text: "Cancel"
                    mono: false
                    fontSize: TypeScale.title
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: sheet.close()
                }
                VButton {
                    objectName: "editorSave"
                    text: "Save"
                    prominent: true
                    tint: Theme.systemGreen
                    enabled: editor.canSave
                    onClicked: editor.save()
                }
            }
        }
        Divider { width: parent.width }
        // Why the last Save did not go through; the edits stay for a retry.
        VText {
            id: saveErrorLine
            objectName: "editorSaveError"
            visible: editor.saveError.length > 0
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            topPadding: 8
            bottomPadding: 8
            wrapMode: Text.WordWrap
            text: editor.saveError
            color: Theme.systemRed
            font.family: TypeScale.sans
            font.pixelSize: 12
        }

        // ---- groups --------------------------------------------------------------------
        Flickable {
            id: scroll
            objectName: "editorScroll"
            width: parent.width
            height: parent.height - header.height - 1 - (saveErrorLine.visible ? saveErrorLine.height : 0)
            contentWidth: width
            contentHeight: groups.implicitHeight + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

            Column {
                id: groups
                x: 20
                y: 20
                width: scroll.width - 40
                spacing: 24

                EditorSection {
                    objectName: "groupSongInfo"
                    width: parent.width
                    title: "SONG INFO"
                    EditorField {
                        id: titleRow
                        label: "Title"
                        VTextField {
                            objectName: "titleField"
                            width: groups.width - 32 - 88
                            placeholderText: "Song title"
                            text: editor.title
                            onTextEdited: editor.title = text
                        }
                    }
                    EditorField {
                        label: "Artist"
                        VTextField {
                            objectName: "artistField"
                            width: groups.width - 32 - 88
                            placeholderText: "Artist / Band name"
                            text: editor.artist
                            onTextEdited: editor.artist = text
                        }
                    }
                    EditorField {
                        label: "Album"
                        VTextField {
                            objectName: "albumField"
                            width: groups.width - 32 - 88
                            placeholderText: "Album (optional)"
                            text: editor.album
                            onTextEdited: editor.album = text
                        }
                    }
                    EditorField {
                        label: "Key"
                        VPicker {
                            objectName: "keyPicker"
                            width: 120
                            model: editor.keyItems
                            currentIndex: editor.keyIndex
                            onActivated: (i) => editor.keyIndex = i
                        }
                    }
                }

                EditorSection {
                    objectName: "groupTempo"
                    width: parent.width
                    title: "TEMPO"
                    EditorField {
                        label: "BPM"
                        VTextField {
                            id: bpmField
                            objectName: "bpmField"
                            width: 80
                            mono: true
                            Component.onCompleted: text = editor.bpmText
                            onTextEdited: editor.setBpmText(text)
                            onEditingFinished: {
                                editor.finishBpmText()
                                text = editor.bpmText
                            }
                            Connections {
                                target: editor
                                function onTempoChanged() { if (!bpmField.activeFocus) bpmField.text = editor.bpmText }
                            }
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 1
                            VButton {
                                objectName: "bpmDown"
                                symbol: "minus"
                                enabled: editor.canStepDown
                                onClicked: editor.stepDown()
                            }
                            VButton {
                                objectName: "bpmUp"
                                symbol: "plus"
                                enabled: editor.canStepUp
                                onClicked: editor.stepUp()
                            }
                        }
                        Button {
                            objectName: "redetect"
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !editor.isDetecting
                            focusPolicy: Qt.NoFocus
                            leftPadding: 10
                            rightPadding: 10
                            topPadding: 4
                            bottomPadding: 4
                            onClicked: editor.redetect()
                            contentItem: Row {
                                spacing: 4
                                BusyIndicator {
                                    visible: editor.isDetecting
                                    running: visible
                                    width: 12
                                    height: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                SymbolIcon {
                                    visible: !editor.isDetecting
                                    symbol: "arrow.triangle.2.circlepath"
                                    color: Theme.systemOrange
                                    width: 9
                                    height: 9
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                VText {
                                    text: "Re-detect"
                                    color: Theme.systemOrange
                                    font.family: TypeScale.sans
                                    font.pixelSize: 10
                                    font.weight: Font.Medium
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                            }
                            background: Rectangle {
                                radius: height / 2
                                color: Theme.alpha(Theme.systemOrange, 0.10)
                            }
                        }
                    }
                    // What the last Re-detect could not find, and why.
                    VText {
                        objectName: "detectionStatus"
                        visible: editor.detectionStatus.length > 0
                        x: 88
                        width: parent.width - 88
                        text: editor.detectionStatus
                        color: Theme.systemRed
                        font.family: TypeScale.sans
                        font.pixelSize: 10
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    EditorField {
                        label: "Fine Tune"
                        Column {
                            spacing: 4
                            Row {
                                spacing: 8
                                VText {
                                    objectName: "fineTuneText"
                                    width: 40
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: editor.fineTuneText
                                    color: Theme.secondaryText
                                    font.family: TypeScale.mono
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                }
                                Slider {
                                    id: fineTune
                                    objectName: "fineTuneSlider"
                                    width: groups.width - 32 - 88 - 40 - 8 - 8 - resetFine.width
                                    anchors.verticalCenter: parent.verticalCenter
                                    from: -5
                                    to: 5
                                    stepSize: 0.1
                                    snapMode: Slider.SnapAlways
                                    value: editor.bpmFraction
                                    onMoved: editor.bpmFraction = value
                                    background: Rectangle {
                                        x: fineTune.leftPadding
                                        y: fineTune.topPadding + fineTune.availableHeight / 2 - height / 2
                                        width: fineTune.availableWidth
                                        height: 4
                                        radius: 2
                                        color: Theme.alpha("white", 0.12)
                                        Rectangle {
                                            width: fineTune.visualPosition * parent.width
                                            height: parent.height
                                            radius: 2
                                            color: Theme.systemBlue
                                        }
                                    }
                                    handle: Rectangle {
                                        x: fineTune.leftPadding + fineTune.visualPosition * (fineTune.availableWidth - width)
                                        y: fineTune.topPadding + fineTune.availableHeight / 2 - height / 2
                                        width: 16
                                        height: 16
                                        radius: 8
                                        color: fineTune.pressed ? Theme.primaryText : "white"
                                    }
                                }
                                VButton {
                                    id: resetFine
                                    objectName: "fineTuneReset"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Reset"
                                    mono: false
                                    fontSize: 10
                                    fg: Theme.secondaryText
                                    bg: "transparent"
                                    onClicked: editor.resetFineTune()
                                }
                            }
                            VText {
                                objectName: "effectiveText"
                                text: editor.effectiveText
                                color: Theme.systemGreen
                                font.family: TypeScale.mono
                                font.pixelSize: 10
                            }
                        }
                    }
                }

                EditorSection {
                    objectName: "groupTimeSignature"
                    width: parent.width
                    title: "TIME SIGNATURE"
                    EditorField {
                        label: "Beats / Bar"
                        VPicker {
                            objectName: "beatsPicker"
                            width: 70
                            model: editor.beatChoices
                            currentIndex: editor.beatsIndex
                            onActivated: (i) => editor.beatsIndex = i
                        }
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "/"
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 18
                            font.weight: Font.Light
                        }
                        VPicker {
                            objectName: "noteValuePicker"
                            width: 70
                            model: editor.noteValueChoices
                            currentIndex: editor.noteValueIndex
                            onActivated: (i) => editor.noteValueIndex = i
                        }
                    }
                }

                EditorSection {
                    objectName: "groupStructure"
                    width: parent.width
                    title: "SONG STRUCTURE"
                    SectionEditor {
                        objectName: "sectionEditor"
                        width: groups.width - 32
                        editor: editor
                        viewport: scroll
                    }
                }

                EditorSection {
                    objectName: "groupDetails"
                    width: parent.width
                    title: "DETAILS"
                    Row {
                        spacing: 24
                        StatBadge { objectName: "badgeDuration"; label: "Duration"; value: editor.durationText }
                        StatBadge { objectName: "badgeStems"; label: "Stems"; value: editor.stemsText }
                        StatBadge { objectName: "badgeSections"; label: "Sections"; value: editor.sectionsText }
                    }
                }
            }
        }
    }

    // The trim editor, a sheet over this one, built fresh for every opening
    // with the song as it was opened here.
    BoundLoader {
        id: trimLoader
        active: false
        sourceComponent: AudioTrimView {
            objectName: "trimSheet"
            songId: sheet.songId
            onClosed: trimLoader.active = false
        }
        onLoaded: (item as AudioTrimView).open()
    }

}
