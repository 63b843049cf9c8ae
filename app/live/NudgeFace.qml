// A small nudge button of the click controls: a glyph centred in an 18 x 18
// square.
import QtQuick
import Vellor.Ui

StageButton {
    id: nudge
    property string glyph: ""
    property real glyphSize: 8
    property bool bold: false
    face: Theme.alpha("white", 0.06)
    corner: 3
    faceWidth: 18
    faceHeight: 18
    VText {
        anchors.centerIn: parent
        text: nudge.glyph
        color: Theme.alpha("white", 0.5)
        font.pixelSize: nudge.glyphSize
        font.weight: nudge.bold ? Font.Bold : Font.Normal
    }
}
