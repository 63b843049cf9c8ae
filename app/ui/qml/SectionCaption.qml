// A block caption: short capitals in the heavy monospaced face with wide
// letter spacing in the secondary colour ("SONGS", "STRUCTURE", "OUTPUT DEVICE").
import QtQuick
import Vellor.Ui

VText {
    property real size: TypeScale.label
    font.family: TypeScale.mono
    font.pixelSize: size
    font.weight: TypeScale.heavy
    font.letterSpacing: 2
    color: Theme.secondaryText
}
