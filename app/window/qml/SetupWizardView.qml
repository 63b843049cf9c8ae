// The setup sheet (first form): installs the tools the import needs.
import QtQuick
import Vellor.Ui

SheetFrame {
    id: sheet
    title: "SET UP VELLOR"
    sheetWidth: 520

    Text {
        width: parent.width
        wrapMode: Text.WordWrap
        text: "Vellor uses a few free tools to split songs into stems and to find their tempo and key."
        color: Theme.primaryText
        font.family: TypeScale.sans
        font.pixelSize: TypeScale.title
    }

    footer: VButton {
        text: "Close"
        bordered: true
        onClicked: sheet.close()
    }
}
