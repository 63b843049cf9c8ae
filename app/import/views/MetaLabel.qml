// A field's caption, with a green check while its value was detected.
import QtQuick
import Vellor.Ui

Row {
    id: label
    property string text: ""
    property bool detected: false
    spacing: 4
    Caption { text: label.text; anchors.verticalCenter: parent.verticalCenter }
    SymbolIcon {
        objectName: "detectedMark"
        visible: label.detected
        symbol: "checkmark.circle.fill"
        color: Theme.systemGreen
        width: 8
        height: 8
        anchors.verticalCenter: parent.verticalCenter
    }
}
