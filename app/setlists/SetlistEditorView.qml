// The setlist editor sheet over an editor model: the name, the summary line
// ("N songs · m:ss · Transition [· Gap: … sec]"), the Add menu, "Go Live"
// and "Save & Close"; a failed save's reason, with "Cancel" to leave
// without saving; the entries (dragged to reorder) or the empty state; the
// add-songs, click-only and bulk sheets.
//     SetlistEditorView { editor: screenModel.editor }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property SetlistEditorModel editor

    sheetWidth: parent ? Math.max(650, Math.min(parent.width - 80, 780)) : 700
    sheetHeight: parent ? Math.max(500, Math.min(parent.height - 60, 640)) : 560
    margin: 0
    visible: editor !== null
    // Edits end only through "Save & Close", "Go Live" or an answer to "Save
    // Changes?": Escape closes the sheet when nothing was edited and would
    // otherwise throw the working copy away. Once a save has been refused
    // (or overwriting a file changed on disk declined), Escape and "Cancel"
    // ask whether to discard the edits.
    closePolicy: Popup.NoAutoClose

    Column {
        id: body
        width: parent.width
        height: parent.height
        spacing: 0
        focus: true
        Keys.onEscapePressed: (event) => {
            event.accepted = sheet.editor !== null && (sheet.editor.saveRefused || !sheet.editor.hasUnsavedEdits)
            if (event.accepted) sheet.editor.requestClose()
        }

        // ---- header -------------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: titleBlock.implicitHeight + 40
            Column {
                id: titleBlock
                x: 20
                y: 20
                width: parent.width - 40 - buttons.width - 16
                spacing: 2
                TextField {
                    objectName: "nameField"
                    width: parent.width
                    padding: 0
                    placeholderText: "Setlist name"
                    placeholderTextColor: Theme.tertiaryText
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    background: null
                    text: sheet.editor ? sheet.editor.name : ""
                    onTextEdited: sheet.editor.name = text
                }
                Row {
                    spacing: 12
                    height: 26
                    VText {
                        objectName: "summaryCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.editor ? sheet.editor.countText : ""
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 11
                    }
                    VText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "·"
                        color: Theme.secondaryText
                        font.pixelSize: 11
                    }
                    VText {
                        objectName: "summaryDuration"
                        anchors.verticalCenter: parent.verticalCenter
                        text: sheet.editor ? sheet.editor.durationText : ""
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 11
                    }
                    VText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "·"
                        color: Theme.secondaryText
                        font.pixelSize: 11
                    }
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Transition"
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                        }
                        VPicker {
                            compact: true
                            objectName: "transitionPicker"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 160
                            model: sheet.editor ? sheet.editor.transitionLabels : []
                            currentIndex: sheet.editor ? sheet.editor.transitionIndex : 0
                            onActivated: (i) => sheet.editor.transitionIndex = i
                        }
                    }
                    Row {
                        objectName: "gapControl"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: sheet.editor !== null && sheet.editor.showGap
                        spacing: 4
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Gap:"
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                        }
                        VTextField {
                            id: gapField
                            objectName: "gapField"
                            width: 40
                            font.pixelSize: 11
                            leftPadding: 5
                            rightPadding: 5
                            topPadding: 3
                            bottomPadding: 3
                            onTextEdited: sheet.editor.setGapText(text)
                            // Filled each time the control appears.
                            onVisibleChanged: if (visible && sheet.editor) text = sheet.editor.gapText
                            Component.onCompleted: if (sheet.editor) text = sheet.editor.gapText
                            Connections {
                                target: sheet.editor
                                function onGapHeld() { gapField.text = sheet.editor.gapText }
                            }
                        }
                        VText {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "sec"
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                        }
                    }
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 20
                y: 22
                spacing: 8
                VButton {
                    objectName: "cancelButton"
                    visible: sheet.editor !== null && sheet.editor.saveRefused
                    text: "Cancel"
                    bordered: true
                    fontSize: 12
                    onClicked: sheet.editor.requestClose()
                }
                VButton {
                    id: addButton
                    objectName: "addMenuButton"
                    text: "Add"
                    symbol: "plus"
                    bordered: true
                    fontSize: 12
                    onClicked: addMenu.popup(addButton, 0, addButton.height + 4)
                }
                VButton {
                    objectName: "goLiveButton"
                    text: "Go Live"
                    symbol: "play.fill"
                    prominent: true
                    tint: Theme.systemPurple
                    fontSize: 12
                    enabled: sheet.editor !== null && sheet.editor.canGoLive && !sheet.editor.saving
                    onClicked: sheet.editor.goLive()
                }
                VButton {
                    objectName: "saveButton"
                    text: "Save & Close"
                    prominent: true
                    tint: Theme.systemGreen
                    fontSize: 12
                    enabled: sheet.editor !== null && !sheet.editor.saving
                    onClicked: sheet.editor.saveAndClose()
                }
            }
        }

        VText {
            id: saveErrorText
            objectName: "saveError"
            visible: text.length > 0
            x: 20
            width: parent.width - 40
            bottomPadding: 10
            text: sheet.editor ? sheet.editor.saveError : ""
            color: Theme.systemRed
            font.family: TypeScale.sans
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        Divider { width: parent.width }

        // ---- entries ------------------------------------------------------------
        Item {
            width: parent.width
            height: body.height - header.height - 1 - (saveErrorText.visible ? saveErrorText.height : 0)

            Column {
                objectName: "entriesEmpty"
                visible: sheet.editor !== null && sheet.editor.isEmpty
                anchors.centerIn: parent
                spacing: 12
                VText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No songs added yet"
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 16
                }
                VButton {
                    objectName: "emptyAddSongs"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Add Songs"
                    bordered: true
                    onClicked: sheet.editor.openAddSongs()
                }
            }

            ListView {
                id: entryList
                objectName: "entryList"
                visible: sheet.editor !== null && !sheet.editor.isEmpty
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.editor ? sheet.editor.entries : null
                // The row in front of which a dragged row would land (-1: no drag).
                property int dropIndex: -1
                property int dragFrom: -1
                ScrollBar.vertical: ScrollBar {}
                displaced: Transition { NumberAnimation { properties: "y"; duration: 150 } }
                delegate: Column {
                    id: slot
                    required property var row
                    required property int index
                    width: entryList.width
                    SetlistEntryRow {
                        width: parent.width
                        row: slot.row
                        index: slot.index
                        editor: sheet.editor
                        opacity: entryList.dragFrom === slot.index ? 0.4 : 1.0
                        onDragStarted: { entryList.interactive = false; entryList.dragFrom = slot.index }
                        onDragMoved: (p) => {
                            const at = mapToItem(entryList.contentItem, p.x, p.y)
                            const over = entryList.indexAt(10, at.y)
                            if (over < 0) { entryList.dropIndex = at.y < 0 ? 0 : entryList.count; return }
                            const item = entryList.itemAtIndex(over)
                            entryList.dropIndex = at.y - item.y > item.height / 2 ? over + 1 : over
                        }
                        onDragReleased: {
                            if (entryList.dropIndex >= 0) sheet.editor.moveEntry(entryList.dragFrom, entryList.dropIndex)
                            entryList.dropIndex = -1
                            entryList.dragFrom = -1
                            entryList.interactive = true
                        }
                    }
                    Divider { width: parent.width; opacity: 0.6 }
                }
                // Where the dragged row would land.
                Rectangle {
                    visible: entryList.dropIndex >= 0
                    parent: entryList.contentItem
                    width: entryList.width
                    height: 2
                    color: Theme.systemBlue
                    y: {
                        if (entryList.dropIndex < 0) return 0
                        const item = entryList.itemAtIndex(Math.min(entryList.dropIndex, entryList.count - 1))
                        if (!item) return 0
                        return entryList.dropIndex >= entryList.count ? item.y + item.height - 1 : item.y - 1
                    }
                }
            }
        }
    }

    VMenu {
        id: addMenu
        objectName: "addMenu"
        VMenuItem {
            objectName: "addSongsItem"
            text: "Add Songs from Library"
            symbol: "music.note.list"
            onTriggered: sheet.editor.openAddSongs()
        }
        VMenuItem {
            objectName: "createDummyItem"
            text: "Create Click-Only Song"
            symbol: "metronome"
            onTriggered: sheet.editor.showCreateDummy = true
        }
        VMenuItem {
            objectName: "bulkImportItem"
            text: "Import Songs from Text"
            symbol: "doc.text.fill"
            onTriggered: sheet.editor.showBulkImport = true
        }
    }

    AddSongsSheet {
        objectName: "addSongsSheet"
        model: sheet.editor ? sheet.editor.addSongs : null
    }
    CreateDummySongSheet {
        objectName: "createDummySheet"
        editor: sheet.editor
    }
    BulkImportSheet {
        objectName: "bulkImportSheet"
        editor: sheet.editor
    }

    // Asked when the sheet is closed from outside with unsaved edits, and
    // when it is left after a refused save.
    // Escape answers Cancel, as in every other question.
    AlertSheet {
        objectName: "askToSaveAlert"
        visible: sheet.editor !== null && sheet.editor.askToSave
        sheetWidth: 400
        escapeButton: askCancel
        heading: sheet.editor ? sheet.editor.askToSaveTitle : ""
        message: sheet.editor ? sheet.editor.askToSaveMessage : ""
        buttons: [
            VButton {
                objectName: "askDontSave"
                text: sheet.editor !== null && sheet.editor.saveRefused ? "Discard" : "Don't Save"
                bordered: true
                onClicked: sheet.editor.answerDontSave()
            },
            VButton {
                id: askCancel
                objectName: "askCancel"
                text: "Cancel"
                bordered: true
                onClicked: sheet.editor.answerCancel()
            },
            VButton {
                objectName: "askSave"
                visible: sheet.editor !== null && !sheet.editor.saveRefused
                text: "Save"
                prominent: true
                tint: Theme.systemGreen
                onClicked: sheet.editor.answerSave()
            }
        ]
    }

    // Asked before the working copy is written over a setlist file that
    // changed since the sheet opened it.
    AlertSheet {
        objectName: "askOverwriteAlert"
        visible: sheet.editor !== null && sheet.editor.askOverwrite
        sheetWidth: 420
        escapeButton: overwriteCancel
        heading: "Overwrite Setlist?"
        message: sheet.editor ? sheet.editor.askOverwriteMessage : ""
        buttons: [
            VButton {
                id: overwriteCancel
                objectName: "overwriteCancel"
                text: "Cancel"
                bordered: true
                onClicked: sheet.editor.answerKeepEditing()
            },
            VButton {
                objectName: "overwriteConfirm"
                text: "Overwrite"
                prominent: true
                tint: Theme.systemOrange
                onClicked: sheet.editor.answerOverwrite()
            }
        ]
    }
}
