// A trim marker: its label on a tinted tag above a glowing line 140 high.
//     TrimMarker { color: Theme.systemGreen; label: "IN" }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui

Column {
    id: marker

    property color color: Theme.systemGreen
    property string label: ""

    spacing: 2

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: tag.implicitWidth + 8
        height: tag.implicitHeight + 4
        radius: 3
        color: Theme.alpha(marker.color, 0.2)
        VText {
            id: tag
            anchors.centerIn: parent
            text: marker.label
            color: marker.color
            font.family: TypeScale.mono
            font.pixelSize: 8
            font.weight: TypeScale.heavy
        }
    }
    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 10
        height: 140
        // The glow: the colour at half strength, fading out to 4 either side.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                anchors.horizontalCenter: parent.horizontalCenter
                width: 2 + 2 * (index + 1)
                height: parent.height
                radius: width / 2
                color: Theme.alpha(marker.color, 0.5 / 4)
            }
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 2
            height: parent.height
            color: marker.color
        }
    }
}
