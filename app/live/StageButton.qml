// A plain button of the stage screen: its content is all that is drawn, on
// an optional face (a circle or a rounded rectangle), with a help text on
// hover.
//     StageButton { help: "Exit live mode"; SymbolIcon { ... } }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Button {
    id: control

    property string help: ""
    property color face: "transparent"
    property real corner: 0
    property real faceWidth: 0  // 0: as wide as the content
    property real faceHeight: 0 // 0: as tall as the content
    default property alias content: holder.data

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    padding: 0


    contentItem: Item {
        id: holder
        implicitWidth: control.faceWidth > 0 ? control.faceWidth
                       : (holder.children.length > 0 ? holder.children[0].implicitWidth : 0)
        implicitHeight: control.faceHeight > 0 ? control.faceHeight
                        : (holder.children.length > 0 ? holder.children[0].implicitHeight : 0)
    }
    background: Rectangle {
        color: control.face
        radius: control.corner
        // The help text while hovered (here: the button's own children are its content).
        BoundLoader {
            active: control.help.length > 0
            sourceComponent: VToolTip { parent: control; visible: control.hovered; delay: 500; text: control.help }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.down ? Qt.rgba(0, 0, 0, 0.25) : control.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"
        }
    }
}
