// A trim badge: a small spaced caption over a bold monospaced value in the
// badge's colour.
//     TrimBadge { label: "START"; value: trim.startText; color: Theme.systemGreen }
import QtQuick
import Vellor.Ui

Column {
    id: badge

    property string label: ""
    property string value: ""
    property color color: "white"

    spacing: 2

    VText {
        text: badge.label
        color: Theme.secondaryText
        font.family: TypeScale.mono
        font.pixelSize: 8
        font.weight: TypeScale.heavy
        font.letterSpacing: 1
    }
    VText {
        objectName: "badgeValue"
        text: badge.value
        color: badge.color
        font.family: TypeScale.mono
        font.pixelSize: 14
        font.weight: Font.Bold
    }
}
