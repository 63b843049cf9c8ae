// A short upper-case caption in the heavy monospaced face.
import QtQuick
import Vellor.Ui

VText {
    property real spacing: 1
    color: Theme.secondaryText
    font.family: TypeScale.mono
    font.pixelSize: 9
    font.weight: TypeScale.heavy
    font.letterSpacing: spacing
}
