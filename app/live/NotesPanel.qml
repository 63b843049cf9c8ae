// The notes panel beside the stage screen: "NOTES" with the size control, the
// text/PDF toggle, the import menu and the delete button; an error row; then
// the chart, the text, or an empty state with two import buttons.
//     NotesPanel { live: liveModel; width: liveModel.notesPanelWidth }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Live

Rectangle {
    id: panel
    property LivePerformanceModel live: null
    readonly property NotesPanelModel notes: notesModel

    color: Qt.rgba(0.06, 0.06, 0.06, 1)

    NotesPanelModel {
        id: notesModel
        app: AppState
        live: panel.live
    }

    component StepButton: StageButton {
        id: step
        property string symbol: ""
        face: Theme.alpha("white", 0.06)
        corner: 4
        faceWidth: 24
        faceHeight: 24
        SymbolIcon { anchors.centerIn: parent; symbol: step.symbol; color: Theme.alpha("white", 0.5); width: 10; height: 10 }
    }

    Column {
        anchors.fill: parent

        Rectangle {
            id: header
            width: parent.width
            height: 44
            color: Theme.alpha("white", 0.03)
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                VText {
                    text: "NOTES"
                    color: Theme.alpha("white", 0.5)
                    font.family: TypeScale.mono
                    font.pixelSize: 10
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 2
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Row {
                    spacing: 2
                    anchors.verticalCenter: parent.verticalCenter
                    StepButton { objectName: "notesMinus"; symbol: "minus"; onClicked: notesModel.minus() }
                    VText {
                        objectName: "notesSize"
                        width: 38
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: notesModel.sizeLabel
                        color: Theme.alpha("white", 0.4)
                        font.family: TypeScale.mono
                        font.pixelSize: 9
                        font.weight: Font.Bold
                    }
                    StepButton { objectName: "notesPlus"; symbol: "plus"; onClicked: notesModel.plus() }
                }
                StageButton {
                    objectName: "notesViewToggle"
                    visible: notesModel.hasPdf
                    anchors.verticalCenter: parent.verticalCenter
                    help: notesModel.showPdf ? "Show text notes" : "Show PDF"
                    onClicked: notesModel.toggleView()
                    SymbolIcon {
                        symbol: notesModel.showPdf ? "doc.text" : "doc.richtext"
                        color: notesModel.showPdf ? Theme.systemOrange : Theme.alpha("white", 0.4)
                        width: 13; height: 13
                    }
                }
                StageButton {
                    objectName: "notesImportMenu"
                    anchors.verticalCenter: parent.verticalCenter
                    faceWidth: 20
                    faceHeight: 20
                    onClicked: importMenu.popup()
                    SymbolIcon { anchors.centerIn: parent; symbol: "plus.circle"; color: Theme.alpha("white", 0.4); width: 14; height: 14 }
                    VMenu {
                        id: importMenu
                        VMenuItem { text: "Import Lyrics (.txt)"; symbol: "doc.text"; onTriggered: textPicker.begin(false) }
                        VMenuItem { text: "Import PDF (chart/sheet)"; symbol: "doc.richtext"; onTriggered: pdfPicker.begin(false) }
                    }
                }
                StageButton {
                    objectName: "notesDelete"
                    visible: notesModel.canDelete
                    anchors.verticalCenter: parent.verticalCenter
                    help: "Delete notes for this song"
                    face: Theme.alpha(Theme.systemRed, 0.06)
                    corner: 4
                    faceWidth: 24
                    faceHeight: 24
                    onClicked: deleteConfirm.open()
                    SymbolIcon { anchors.centerIn: parent; symbol: "trash"; color: Theme.alpha(Theme.systemRed, 0.5); width: 12; height: 12 }
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.alpha("white", 0.08) }

        Rectangle {
            objectName: "notesError"
            visible: notesModel.importError.length > 0
            width: parent.width
            height: visible ? errorRow.implicitHeight + 12 : 0
            color: Theme.alpha(Theme.systemRed, 0.1)
            Row {
                id: errorRow
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon { symbol: "exclamationmark.triangle.fill"; color: Theme.systemRed; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
                VText {
                    objectName: "notesErrorText"
                    width: parent.width - 90
                    anchors.verticalCenter: parent.verticalCenter
                    text: notesModel.importError
                    color: Theme.systemRed
                    font.pixelSize: 10
                    wrapMode: Text.Wrap
                }
                StageButton {
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: notesModel.dismissError()
                    VText { text: "Dismiss"; color: Theme.alpha(Theme.systemRed, 0.7); font.pixelSize: 9 }
                }
            }
        }

        Item {
            id: body
            width: parent.width
            height: panel.height - header.height - 1 - (notesModel.importError.length > 0 ? errorRow.implicitHeight + 12 : 0)

            BoundLoader {
                anchors.fill: parent
                active: notesModel.content === "pdf"
                sourceComponent: PdfChartView { chart: panel.live ? panel.live.chart : null; zoom: notesModel.pdfScale }
            }

            // The text in pieces, each laid out only while it is in view, one
            // a frame (NotesPieces.want()); the whole text can be selected
            // and copied.
            ListView {
                id: notesText
                objectName: "notesText"
                anchors.fill: parent
                visible: notesModel.content === "text"
                clip: true
                model: notesModel.pieces
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                topMargin: 16
                bottomMargin: 16
                delegate: TextEdit {
                    id: pieceText
                    required property string piece
                    required property bool shown
                    required property int index
                    required property int selectedFrom
                    required property int selectedTo
                    width: notesText.width
                    leftPadding: 16
                    rightPadding: 16
                    readOnly: true
                    // Selected across the pieces by the pointer over the list.
                    selectByMouse: false
                    selectedTextColor: "white"
                    selectionColor: Theme.alpha(Theme.systemBlue, 0.5)
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: shown ? piece : ""
                    color: Theme.alpha("white", 0.85)
                    font.family: TypeScale.mono
                    font.pixelSize: notesModel.fontSize
                    function showSelection() { pieceText.select(selectedFrom, selectedTo) }
                    onSelectedFromChanged: showSelection()
                    onSelectedToChanged: showSelection()
                    onTextChanged: showSelection()
                    Component.onCompleted: notesModel.pieces.want(index)
                }
            }

            // A press starts a selection in the piece under it, a drag
            // carries it on into the pieces it reaches.
            MouseArea {
                objectName: "notesSelect"
                anchors.fill: notesText
                anchors.rightMargin: 14 // the scroll bar
                visible: notesText.visible
                cursorShape: Qt.IBeamCursor
                function reach(x: real, y: real, pressed: bool) {
                    const row = notesText.indexAt(x + notesText.contentX, y + notesText.contentY)
                    const item = notesText.itemAtIndex(row) as TextEdit
                    if (!item) return
                    const at = mapToItem(item, x, y)
                    if (pressed) notesModel.pieces.press(row, item.positionAt(at.x, at.y))
                    else notesModel.pieces.drag(row, item.positionAt(at.x, at.y))
                }
                onPressed: (mouse) => reach(mouse.x, mouse.y, true)
                onPositionChanged: (mouse) => reach(mouse.x, mouse.y, false)
            }
            Shortcut {
                sequence: "Ctrl+A"
                enabled: notesText.visible
                onActivated: notesModel.pieces.selectAll()
            }
            Shortcut {
                sequence: "Ctrl+C"
                enabled: notesText.visible
                onActivated: notesModel.pieces.copy()
            }

            Column {
                objectName: "notesEmpty"
                anchors.centerIn: parent
                visible: notesModel.content === "empty"
                spacing: 12
                SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "doc.text"; color: Theme.alpha("white", 0.15); width: 32; height: 32 }
                VText { anchors.horizontalCenter: parent.horizontalCenter; text: "No notes or lyrics"; color: Theme.alpha("white", 0.25); font.pixelSize: 13 }
                VText { anchors.horizontalCenter: parent.horizontalCenter; text: "Import a .txt or .pdf file"; color: Theme.alpha("white", 0.15); font.pixelSize: 11 }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    VButton { text: "Import Text"; bordered: true; fontSize: 11; onClicked: textPicker.begin(false) }
                    VButton { text: "Import PDF"; bordered: true; fontSize: 11; onClicked: pdfPicker.begin(false) }
                }
            }
        }
    }

    FileChooser {
        id: textPicker
        objectName: "lyricsChooser"
        kind: "lyrics"
        filterName: "Text files"
        // Any text file, whatever its ending (.txt, .md, .lrc, none...).
        extensions: []
        mimeType: "text/plain"
        chooserTitle: "IMPORT LYRICS"
        onChosen: (paths) => notesModel.importLyrics(textPicker.pickerModel.fileUrl(paths[0]))
    }
    FileChooser {
        id: pdfPicker
        objectName: "pdfChooser"
        kind: "pdf"
        filterName: "PDF files"
        extensions: ["pdf"]
        chooserTitle: "IMPORT PDF"
        onChosen: (paths) => notesModel.importPdf(pdfPicker.pickerModel.fileUrl(paths[0]))
    }

    SheetFrame {
        id: deleteConfirm
        title: "Delete Notes"
        sheetWidth: 360
        VText {
            width: parent.width
            text: "Remove all notes and PDFs for this song?"
            color: Theme.primaryText
            wrapMode: Text.Wrap
            font.pixelSize: 13
        }
        footer: Row {
            spacing: 8
            VButton { text: "Cancel"; bordered: true; onClicked: deleteConfirm.close() }
            VButton {
                objectName: "notesDeleteConfirm"
                text: "Delete"
                prominent: true
                tint: Theme.systemRed
                onClicked: { notesModel.clearNotes(); deleteConfirm.close() }
            }
        }
    }
}
