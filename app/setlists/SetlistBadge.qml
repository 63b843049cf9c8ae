// The small orange badge of the setlist sheets ("CLICK-ONLY", "IN SET").
import QtQuick
import Vellor.Ui

Rectangle {
    property alias text: label.text
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 4
    radius: 3
    color: Theme.alpha(Theme.systemOrange, 0.15)
    VText {
        id: label
        anchors.centerIn: parent
        font.family: TypeScale.mono
        font.pixelSize: 8
        font.weight: TypeScale.heavy
        color: Theme.systemOrange
    }
}
