// The import sheet (first form). It opens from "Import Song..." (Ctrl+I), the
// sidebar and the empty library, and clears the request when it closes.
import QtQuick
import Vellor.Ui

SheetFrame {
    id: sheet
    title: "IMPORT SONG"
    sheetWidth: 520

    Column {
        width: parent.width
        spacing: 10
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "Bring in a full mix to split into stems, a folder of stems, or a link to a video page."
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
            lineHeight: 1.2
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "The import wizard is not available in this build yet."
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
        }
    }

    footer: VButton {
        objectName: "importClose"
        text: "Close"
        bordered: true
        onClicked: sheet.close()
    }
}
