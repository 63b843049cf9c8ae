// "BULK IMPORT CLICK-ONLY SONGS": a child sheet of the setlist editor. The input view
// takes a song list (typed, pasted or loaded from a text file); "Process with AI" turns it
// into rows that are looked up one by one; the results view shows each row's outcome and
// "Add N to Setlist" appends the found ones to the editor's working copy (nothing is
// saved). Every showing starts afresh.
//     BulkImportSheet { editor: editorModel }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property SetlistEditorModel editor
    // The sheet's model while it is shown, else null.
    readonly property BulkImportModel model: content.item ? pageModel : null
    // The model of the page last built (the page sets it; Qt 6.4 cannot cast
    // to an inline component).
    property BulkImportModel pageModel: null

    sheetWidth: 600
    sheetHeight: 500
    margin: 0
    visible: editor !== null && editor.showBulkImport
    // A typed list or looked-up rows are not thrown away unasked; the rows
    // found are "saved" by adding them to the setlist.
    hasUnsavedEdits: model !== null && model.hasUnsavedEdits
    questionTitle: model !== null && model.showResults ? "Add the Songs Found?" : "Discard the Song List?"
    unsavedMessage: model !== null && model.showResults
                    ? "The songs looked up are not in the setlist yet. Without adding them they are lost."
                    : "The songs typed here are lost when the sheet closes."
    saveLabel: model !== null && model.showResults ? model.addText : ""
    discardLabel: model !== null && model.showResults ? "Don't Add" : "Discard"
    canSaveEdits: model !== null && model.canAdd
    onSaveRequested: if (model) model.addAllToSetlist()
    // Closing ends a running pass, at once rather than once the sheet has faded.
    onAboutToHide: if (model) model.cancel()
    onClosed: if (editor) editor.showBulkImport = false

    BoundLoader {
        id: content
        width: parent.width
        height: parent.height
        active: sheet.editor !== null && sheet.editor.showBulkImport
        sourceComponent: Component { BulkImportPage {} }
    }

    // The sheet's pages, made fresh each time the sheet opens.
    component BulkImportPage: Column {
        id: page
        property alias model: m
        width: content.width
        height: content.height

        BulkImportModel {
            id: m
            objectName: "bulkImportModel"
            app: AppState
            editor: sheet.editor
        }
        Binding { target: sheet; property: "pageModel"; value: m }

        // ---- header ----------------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: 56
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "doc.text.fill"
                    color: Theme.systemOrange
                    width: 16
                    height: 16
                }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "BULK IMPORT CLICK-ONLY SONGS"
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 12
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 2
                }
            }
            VButton {
                objectName: "BulkImportSheetCancel"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "Cancel"
                mono: false
                fontSize: TypeScale.title
                fg: Theme.secondaryText
                bg: "transparent"
                onClicked: m.cancel()
            }
        }
        Divider { width: parent.width }

        // ---- input view ------------------------------------------------------------
        Column {
            id: input
            objectName: "inputView"
            visible: !m.showResults
            width: parent.width
            height: parent.height - header.height - 1
            topPadding: 16
            bottomPadding: 16
            spacing: 16

            VText {
                id: instruction
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Enter one song per line. Use | to separate title and artist."
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 12
            }
            Rectangle {
                id: pill
                objectName: "formatPill"
                anchors.horizontalCenter: parent.horizontalCenter
                width: pillText.implicitWidth + 24
                height: pillText.implicitHeight + 12
                radius: 6
                color: Theme.alpha(Theme.systemOrange, 0.08)
                VText {
                    id: pillText
                    anchors.centerIn: parent
                    text: "Format:  Song Title | Artist Name"
                    color: Theme.alpha(Theme.systemOrange, 0.7)
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
            }
            Rectangle {
                x: 20
                width: parent.width - 40
                height: Math.max(200, input.height - input.topPadding - input.bottomPadding - 4 * input.spacing
                                 - instruction.height - pill.height - example.height - buttons.height)
                color: "transparent"
                border.width: 1
                border.color: Theme.alpha(Theme.secondaryText, 0.2)
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 1
                    TextArea {
                        id: listEditor
                        objectName: "songListEditor"
                        wrapMode: TextEdit.NoWrap
                        color: Theme.primaryText
                        selectionColor: Theme.alpha(Theme.systemBlue, 0.6)
                        selectedTextColor: "white"
                        font.family: TypeScale.mono
                        font.pixelSize: 13
                        background: null
                        // Typing, pasting and a loaded file meet in the model's text.
                        Component.onCompleted: text = m.rawText
                        onTextChanged: if (text !== m.rawText) m.rawText = text
                        Connections {
                            target: m
                            function onRawTextChanged() {
                                if (listEditor.text !== m.rawText) listEditor.text = m.rawText
                            }
                        }
                    }
                }
            }
            VText {
                id: example
                x: 20
                text: "Example:\nBohemian Rhapsody | Queen\nHotel California | Eagles\n"
                      + "Superstition | Stevie Wonder\nMy Original Song"
                color: Theme.alpha(Theme.secondaryText, 0.6)
                font.family: TypeScale.mono
                font.pixelSize: 11
                lineHeight: 0.95
            }
            Item {
                id: buttons
                x: 20
                width: parent.width - 40
                height: processButton.height
                VButton {
                    objectName: "loadTextFileButton"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Load .txt File"
                    symbol: "doc.text"
                    bordered: true
                    fontSize: 12
                    font.weight: Font.Medium
                    onClicked: m.loadTextFile()
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    VText {
                        objectName: "lineCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: m.limitText !== "" ? m.lineCountText + " · " + m.limitText : m.lineCountText
                        color: m.limitText !== "" ? Theme.systemOrange : Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 11
                    }
                    VButton {
                        id: processButton
                        objectName: "processButton"
                        text: "Process with AI"
                        symbol: "bolt.fill"
                        prominent: true
                        tint: Theme.systemOrange
                        enabled: m.canProcess
                        onClicked: m.parseAndProcess()
                    }
                }
            }
        }

        // ---- results view ----------------------------------------------------------
        Column {
            id: results
            objectName: "resultsView"
            visible: m.showResults
            width: parent.width
            height: parent.height - header.height - 1

            Column {
                id: progressBlock
                objectName: "progressBlock"
                visible: m.isProcessing
                width: parent.width
                topPadding: 10
                bottomPadding: 10
                spacing: 6
                Rectangle {
                    x: 20
                    width: parent.width - 40
                    height: 4
                    radius: 2
                    color: Theme.alpha("white", 0.1)
                    Rectangle {
                        width: parent.width * m.progress
                        height: parent.height
                        radius: 2
                        color: Theme.systemOrange
                    }
                }
                VText {
                    objectName: "progressText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: m.progressText
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                }
            }

            ListView {
                id: rowList
                objectName: "bulkRows"
                width: parent.width
                height: results.height - (progressBlock.visible ? progressBlock.height : 0) - 1 - bottomBar.height
                topMargin: 6
                bottomMargin: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: m.rows
                ScrollBar.vertical: ScrollBar {}
                delegate: Item {
                    id: songRow
                    required property var row
                    objectName: "bulkRow_" + row.rowId
                    width: rowList.width
                    height: Math.max(28, texts.implicitHeight) + 8

                    Item {
                        id: statusSlot
                        x: 20
                        width: 20
                        height: parent.height
                        SymbolIcon {
                            objectName: "statusIcon"
                            anchors.centerIn: parent
                            visible: songRow.row.status !== "processing"
                            symbol: songRow.row.status === "done" ? "checkmark.circle.fill"
                                  : songRow.row.status === "failed" ? "exclamationmark.circle.fill" : "circle"
                            color: songRow.row.status === "done" ? Theme.systemGreen
                                 : songRow.row.status === "failed" ? Theme.systemRed
                                 : Theme.alpha(Theme.secondaryText, 0.3)
                            width: 15
                            height: 15
                        }
                        VSpinner {
                            objectName: "rowSpinner"
                            anchors.centerIn: parent
                            visible: songRow.row.status === "processing"
                            width: 14
                            height: 14
                        }
                    }
                    Column {
                        id: texts
                        anchors.left: statusSlot.right
                        anchors.leftMargin: 12
                        anchors.right: trailing.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        VText {
                            width: parent.width
                            text: songRow.row.title
                            color: Theme.primaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
                        VText {
                            width: parent.width
                            visible: songRow.row.artist !== ""
                            text: songRow.row.artist
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                        VText {
                            objectName: "rowError"
                            width: parent.width
                            visible: songRow.row.error !== ""
                            text: songRow.row.error
                            color: Theme.alpha(Theme.systemRed, 0.7)
                            font.family: TypeScale.sans
                            font.pixelSize: 10
                            elide: Text.ElideRight
                        }
                    }
                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.rightMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: songRow.row.status === "done"
                            spacing: 8
                            VText {
                                anchors.baseline: bpmLabel.baseline
                                visible: songRow.row.tempoText !== ""
                                text: songRow.row.tempoText
                                color: Theme.systemOrange
                                font.family: TypeScale.mono
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                            VText {
                                id: bpmLabel
                                anchors.verticalCenter: parent.verticalCenter
                                visible: songRow.row.tempoText !== ""
                                text: "BPM"
                                color: Theme.secondaryText
                                font.family: TypeScale.mono
                                font.pixelSize: 9
                            }
                            VText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: songRow.row.keyText !== ""
                                text: songRow.row.keyText
                                color: Theme.systemPurple
                                font.family: TypeScale.mono
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                            VText {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: songRow.row.sectionsText !== ""
                                text: songRow.row.sectionsText
                                color: Theme.secondaryText
                                font.family: TypeScale.mono
                                font.pixelSize: 9
                            }
                        }
                        VButton {
                            objectName: "removeRowButton"
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "xmark"
                            symbolSize: 9
                            fg: Theme.alpha(Theme.systemRed, 0.5)
                            bg: "transparent"
                            onClicked: m.removeRow(songRow.row.rowId)
                        }
                    }
                }
            }
            Divider { width: parent.width }
            Item {
                id: bottomBar
                width: parent.width
                height: addButton.height + 32
                VButton {
                    objectName: "backButton"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Back"
                    mono: false
                    fontSize: TypeScale.title
                    fg: Theme.secondaryText
                    bg: "transparent"
                    enabled: m.canGoBack
                    onClicked: m.back()
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    VText {
                        objectName: "readyText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: m.readyText
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 11
                    }
                    VButton {
                        objectName: "retryButton"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: m.showRetry
                        text: m.retryText
                        symbol: "arrow.clockwise"
                        bordered: true
                        fontSize: 12
                        font.weight: Font.Medium
                        fg: Theme.systemOrange
                        onClicked: m.retryFailed()
                    }
                    VButton {
                        id: addButton
                        objectName: "addAllButton"
                        anchors.verticalCenter: parent.verticalCenter
                        text: m.addText
                        symbol: "plus.circle.fill"
                        prominent: true
                        tint: Theme.systemGreen
                        enabled: m.canAdd
                        onClicked: m.addAllToSetlist()
                    }
                }
            }
        }

        // ---- the open dialog of "Load .txt File" ----------------------------------
        FileChooser {
            id: openDialog
            objectName: "songListDialog"
            kind: "songList"
            filterName: "Text files"
            extensions: ["txt"]
            chooserTitle: "LOAD SONG LIST"
            onChosen: (paths) => m.dialogs.choose(openDialog.pickerModel.fileUrl(paths[0]))
            onCancelled: m.dialogs.cancel()
        }
        Connections {
            target: m.dialogs
            function onRequestChanged() {
                if (m.dialogs.request === "songList") openDialog.begin(false, m.dialogs.folder)
                else openDialog.dismiss() // answered elsewhere
            }
        }
    }
}
