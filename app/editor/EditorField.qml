// A labelled row of the song editor: the label right-aligned in a column 80
// wide, then the field's controls; the label stays at the top of a tall row.
//     EditorField { label: "Title"; VTextField { ... } }
import QtQuick
import Vellor.Ui

Row {
    id: field

    property string label: ""
    default property alias content: slot.data

    spacing: 8

    VText {
        width: 80
        topPadding: 7
        horizontalAlignment: Text.AlignRight
        text: field.label
        color: Theme.secondaryText
        font.family: TypeScale.mono
        font.pixelSize: 11
        font.weight: Font.Medium
    }
    Row {
        id: slot
        spacing: 12
    }
}
