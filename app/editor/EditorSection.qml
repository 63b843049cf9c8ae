// A titled group of the song editor: the caption above a rounded box on the
// quaternary fill that stacks the group's content.
//     EditorSection { title: "TEMPO"; EditorField { label: "BPM"; ... } }
import QtQuick
import Vellor.Ui

Column {
    id: group

    property string title: ""
    default property alias content: box.data

    spacing: 12

    VText {
        text: group.title
        color: Theme.secondaryText
        font.family: TypeScale.mono
        font.pixelSize: 10
        font.weight: TypeScale.heavy
        font.letterSpacing: 2
    }
    Rectangle {
        width: group.width
        height: box.implicitHeight + 32
        radius: 10
        color: Theme.alpha(Theme.quaternaryFill, 0.3)
        Column {
            id: box
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
        }
    }
}
