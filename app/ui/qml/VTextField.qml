// The shared single-line text field: a dark fill with a hairline border that
// turns to the accent colour while the field has focus.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

TextField {
    id: field
    property bool mono: false

    font.family: mono ? TypeScale.mono : TypeScale.sans
    font.pixelSize: TypeScale.title
    color: Theme.primaryText
    placeholderTextColor: Theme.tertiaryText
    selectionColor: Theme.alpha(Theme.systemBlue, 0.6)
    selectedTextColor: "white"
    leftPadding: 10
    rightPadding: 10
    topPadding: 7
    bottomPadding: 7

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 30
        radius: 6
        color: Theme.alpha("white", field.enabled ? 0.06 : 0.03)
        border.width: 1
        border.color: field.activeFocus ? Theme.alpha(Theme.systemBlue, 0.8) : Theme.alpha("white", 0.12)
    }
}
