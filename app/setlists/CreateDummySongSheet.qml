// "CREATE CLICK-ONLY SONG": a child sheet of the setlist editor that appends entries to
// the editor's working copy and saves nothing. Its form is still to come; it offers "Cancel".
//     CreateDummySongSheet { editor: editorModel }
import QtQuick
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property SetlistEditorModel editor

    sheetWidth: 480
    margin: 0
    visible: editor !== null && editor.showCreateDummy
    onClosed: if (editor) editor.showCreateDummy = false

    Item {
        width: parent.width
        height: 64
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "CREATE CLICK-ONLY SONG"
            color: Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 12
            font.weight: TypeScale.heavy
            font.letterSpacing: 2
        }
        VButton {
            objectName: "CreateDummySongSheetCancel"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Cancel"
            mono: false
            fontSize: TypeScale.title
            fg: Theme.secondaryText
            bg: "transparent"
            onClicked: sheet.editor.showCreateDummy = false
        }
    }
}
