// "NEW SETLIST": a name field and "Cancel" / "Create". The typed name stays
// with the screen, so "Cancel" keeps it for the next opening.
//     CreateSetlistSheet { screen: screenModel }
import QtQuick
import QtQuick.Controls
import Vellor.Ui
import Vellor.Setlists

SheetFrame {
    id: sheet

    property SetlistScreenModel screen

    sheetWidth: 400
    margin: 24
    visible: screen !== null && screen.showCreateSheet
    onClosed: if (screen) screen.showCreateSheet = false
    onOpened: nameField.forceActiveFocus()

    Column {
        width: parent.width
        spacing: 20

        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "NEW SETLIST"
            color: Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 12
            font.weight: TypeScale.heavy
            font.letterSpacing: 2
        }
        VTextField {
            id: nameField
            objectName: "newSetlistName"
            width: parent.width
            font.pixelSize: 16
            placeholderText: "Setlist name (e.g. Friday Night Set)"
            text: sheet.screen ? sheet.screen.newSetlistName : ""
            onTextEdited: sheet.screen.newSetlistName = text
        }
        // Why "Create" made no setlist; the name stays for another try.
        VText {
            objectName: "createError"
            visible: sheet.screen !== null && sheet.screen.createError.length > 0
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.screen ? sheet.screen.createError : ""
            color: Theme.systemRed
            font.family: TypeScale.sans
            font.pixelSize: 12
        }
        Item {
            width: parent.width
            height: createButton.implicitHeight
            VButton {
                objectName: "createCancel"
                anchors.left: parent.left
                text: "Cancel"
                mono: false
                fontSize: TypeScale.title
                fg: Theme.secondaryText
                bg: "transparent"
                onClicked: sheet.screen.showCreateSheet = false
            }
            VButton {
                id: createButton
                objectName: "createButton"
                anchors.right: parent.right
                text: "Create"
                prominent: true
                tint: Theme.systemGreen
                enabled: sheet.screen !== null && sheet.screen.canCreate
                onClicked: sheet.screen.createSetlist()
            }
        }
    }
}
