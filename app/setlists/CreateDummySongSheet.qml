// "CREATE CLICK-ONLY SONG": a child sheet of the setlist editor with the form of a
// click-only song, the metadata lookup when a key is configured, and "Add to
// Setlist", which appends the entry to the editor's working copy (nothing is saved).
// Every showing starts from a fresh form.
//     CreateDummySongSheet { editor: editorModel }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property SetlistEditorModel editor
    // The form's model while the sheet is shown, else null.
    readonly property CreateDummySongModel model: form.item ? pageModel : null
    // The model of the form last built (the form sets it; Qt 6.4 cannot cast
    // to an inline component).
    property CreateDummySongModel pageModel: null

    sheetWidth: 500
    margin: 0
    visible: editor !== null && editor.showCreateDummy
    onClosed: if (editor) editor.showCreateDummy = false
    hasUnsavedEdits: sheet.model !== null && sheet.model.hasUnsavedEdits
    onSaveRequested: if (sheet.model && sheet.model.canAdd) sheet.model.createDummy()

    BoundLoader {
        id: form
        width: parent.width
        active: sheet.editor !== null && sheet.editor.showCreateDummy
        sourceComponent: Component { CreateDummySongPage {} }
    }

    readonly property int formLabelWidth: 80
    component FormLabel: VText {
        width: sheet.formLabelWidth
        horizontalAlignment: Text.AlignRight
        color: Theme.secondaryText
        font.family: TypeScale.mono
        font.pixelSize: 11
        font.weight: Font.Medium
    }

    // The sheet's form, made fresh each time the sheet opens.
    component CreateDummySongPage: Column {
        id: page
        property alias model: m
        width: form.width
        padding: 24
        spacing: 20

        CreateDummySongModel {
            id: m
            objectName: "createDummyModel"
            app: AppState
            editor: sheet.editor
        }
        Binding { target: sheet; property: "pageModel"; value: m }

        readonly property real inner: width - 48
        readonly property int labelWidth: sheet.formLabelWidth

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "metronome"
                color: Theme.systemOrange
                width: 16
                height: 16
            }
            VText {
                anchors.verticalCenter: parent.verticalCenter
                text: "CREATE CLICK-ONLY SONG"
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 12
                font.weight: TypeScale.heavy
                font.letterSpacing: 2
            }
        }
        VText {
            width: page.inner
            text: "Add a song to the setlist with just a click track — no stems or audio files needed."
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Divider { width: page.inner }

        Column {
            width: page.inner
            spacing: 12

            Row {
                width: parent.width
                spacing: 12
                FormLabel { anchors.verticalCenter: parent.verticalCenter; text: "Title" }
                VTextField {
                    objectName: "titleField"
                    width: parent.width - page.labelWidth - 12
                    placeholderText: "Song title (e.g. Bohemian Rhapsody)"
                    text: m.title
                    onTextEdited: m.title = text
                }
            }
            Row {
                width: parent.width
                spacing: 12
                FormLabel { anchors.verticalCenter: parent.verticalCenter; text: "Artist" }
                VTextField {
                    objectName: "artistField"
                    width: parent.width - page.labelWidth - 12
                    placeholderText: "Artist (optional)"
                    text: m.artist
                    onTextEdited: m.artist = text
                }
            }
            Row {
                objectName: "lookupRow"
                visible: m.isConfigured
                width: parent.width
                spacing: 12
                Item { width: page.labelWidth; height: 1 }
                Rectangle {
                    id: lookupButton
                    objectName: "lookupButton"
                    readonly property bool usable: m.canLookUp
                    width: lookupLabel.implicitWidth + 24
                    height: lookupLabel.implicitHeight + 12
                    radius: 6
                    color: Theme.alpha(Theme.systemBlue, 0.1)
                    opacity: usable ? 1 : 0.5
                    Row {
                        id: lookupLabel
                        anchors.centerIn: parent
                        spacing: 6
                        VSpinner {
                            visible: m.isSearching
                            width: 11
                            height: 11
                            color: Theme.systemBlue
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        SymbolIcon {
                            visible: !m.isSearching
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "magnifyingglass"
                            color: Theme.systemBlue
                            width: 11
                            height: 11
                        }
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Look Up BPM & Key"
                            color: Theme.systemBlue
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: lookupButton.usable
                        onClicked: m.performLookup()
                    }
                }
                VText {
                    objectName: "lookupError"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - page.labelWidth - lookupButton.width - 24
                    visible: m.errorMessage !== ""
                    text: m.errorMessage
                    color: Theme.systemRed
                    opacity: 0.7
                    font.family: TypeScale.sans
                    font.pixelSize: 10
                    elide: Text.ElideRight
                }
            }
            // Two or more lookup results: the user picks one.
            Column {
                objectName: "resultsBlock"
                visible: m.showResults
                x: page.labelWidth + 12
                width: parent.width - x
                spacing: 4
                VText {
                    text: "RESULTS"
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 9
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 1
                }
                ListView {
                    id: resultsList
                    objectName: "resultsList"
                    width: parent.width
                    height: Math.min(contentHeight, 140)
                    clip: true
                    spacing: 2
                    boundsBehavior: Flickable.StopAtBounds
                    model: m.showResults ? m.results : []
                    ScrollBar.vertical: ScrollBar { policy: resultsList.contentHeight > resultsList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                    delegate: Rectangle {
                        id: resultRow
                        required property int index
                        required property var modelData
                        objectName: "result" + index
                        // Clear of the scroll bar.
                        width: ListView.view.width - 10
                        height: resultCells.implicitHeight + 12
                        radius: 6
                        color: Theme.alpha(Theme.primaryText, resultTap.pressed ? 0.08 : 0.03)
                        Row {
                            id: resultCells
                            x: 10
                            width: parent.width - 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Column {
                                width: parent.width - tempoCell.width - keyCell.width - 20
                                spacing: 1
                                VText {
                                    objectName: "resultTitle"
                                    width: parent.width
                                    text: resultRow.modelData.title
                                    color: Theme.primaryText
                                    font.family: TypeScale.sans
                                    font.pixelSize: 12
                                    font.weight: Font.Medium
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                VText {
                                    objectName: "resultArtist"
                                    width: parent.width
                                    text: resultRow.modelData.artist
                                    color: Theme.secondaryText
                                    font.family: TypeScale.sans
                                    font.pixelSize: 10
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                            Row {
                                id: tempoCell
                                anchors.verticalCenter: parent.verticalCenter
                                visible: resultRow.modelData.tempoText !== ""
                                width: visible ? implicitWidth : 0
                                spacing: 10
                                VText {
                                    objectName: "resultTempo"
                                    anchors.baseline: bpmUnit.baseline
                                    text: resultRow.modelData.tempoText
                                    color: Theme.systemOrange
                                    font.family: TypeScale.mono
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                                VText {
                                    id: bpmUnit
                                    text: "BPM"
                                    color: Theme.secondaryText
                                    font.family: TypeScale.mono
                                    font.pixelSize: 9
                                }
                            }
                            VText {
                                id: keyCell
                                objectName: "resultKey"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: resultRow.modelData.key !== ""
                                width: visible ? implicitWidth : 0
                                text: resultRow.modelData.key
                                color: Theme.systemPurple
                                font.family: TypeScale.mono
                                font.pixelSize: 11
                                font.bold: true
                            }
                        }
                        MouseArea {
                            id: resultTap
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: m.applyResultAt(resultRow.index)
                        }
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 12
                FormLabel { anchors.verticalCenter: parent.verticalCenter; text: "BPM" }
                VTextField {
                    objectName: "bpmField"
                    width: 80
                    placeholderText: "120"
                    text: m.bpmText
                    onTextEdited: m.bpmText = text
                }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Key"
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                VTextField {
                    objectName: "keyField"
                    width: 80
                    placeholderText: "e.g. Am"
                    text: m.keyText
                    onTextEdited: m.keyText = text
                }
            }
            Row {
                width: parent.width
                spacing: 12
                FormLabel { anchors.verticalCenter: parent.verticalCenter; text: "Time Sig" }
                VPicker {
                    compact: true
                    objectName: "beatsPicker"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    model: ["2", "3", "4", "5", "6", "7"]
                    currentIndex: m.beats >= 2 && m.beats <= 7 ? m.beats - 2 : -1
                    onActivated: (i) => m.beats = i + 2
                }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "/"
                    color: Theme.secondaryText
                    font.pixelSize: 13
                }
                VPicker {
                    compact: true
                    objectName: "noteValuePicker"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 60
                    model: ["4", "8"]
                    currentIndex: m.noteValue === 4 ? 0 : m.noteValue === 8 ? 1 : -1
                    onActivated: (i) => m.noteValue = i === 0 ? 4 : 8
                }
            }
            Row {
                width: parent.width
                spacing: 12
                FormLabel { anchors.verticalCenter: parent.verticalCenter; text: "Click" }
                VSwitch {
                    objectName: "clickSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: m.clickEnabled
                    onToggled: m.clickEnabled = checked
                    text: "Enable click track"
                    font.pixelSize: 12
                }
            }
            Row {
                width: parent.width
                spacing: 12
                FormLabel { topPadding: 4 + 7; text: "Notes" }
                TextArea {
                    id: notesField
                    objectName: "notesField"
                    width: parent.width - page.labelWidth - 12
                    height: Math.max(3 * 16 + 14, Math.min(contentHeight + 14, 5 * 16 + 14))
                    wrapMode: TextEdit.Wrap
                    placeholderText: "Performance notes (optional)"
                    placeholderTextColor: Theme.tertiaryText
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                    Component.onCompleted: text = m.notes
                    onTextChanged: if (text !== m.notes) m.notes = text
                    Connections {
                        target: m
                        function onFormChanged() { if (notesField.text !== m.notes) notesField.text = m.notes }
                    }
                    background: Rectangle {
                        radius: 6
                        color: Theme.alpha("white", 0.06)
                        border.width: 1
                        border.color: Theme.alpha("white", 0.12)
                    }
                }
            }
        }

        Divider { width: page.inner }

        Item {
            width: page.inner
            height: addButton.height
            VButton {
                objectName: "CreateDummySongSheetCancel"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                mono: false
                fontSize: TypeScale.title
                fg: Theme.secondaryText
                bg: "transparent"
                onClicked: sheet.close()
            }
            VButton {
                id: addButton
                objectName: "addToSetlistButton"
                anchors.right: parent.right
                text: "Add to Setlist"
                symbol: "plus.circle.fill"
                prominent: true
                tint: Theme.systemOrange
                enabled: m.canAdd
                onClicked: m.createDummy()
            }
        }
    }
}
