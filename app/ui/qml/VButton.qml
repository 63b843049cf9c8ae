// The shared button. Plain (default): the whole face is its label, a heavy
// monospaced caption and/or a symbol on a flat fill, as the mixer's controls
// are drawn. Prominent: a filled, tinted button for a sheet's main action;
// bordered: the same size on a neutral fill for the other actions.
//     VButton { text: "EQ"; fg: Theme.labelDim; bg: Theme.alpha("white", 0.06) }
//     VButton { text: "Import Song"; prominent: true; tint: Theme.systemGreen }
//     VButton { text: "Cancel"; bordered: true }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Button {
    id: control

    property string symbol: ""
    property real symbolSize: fontSize + 2
    property color fg: prominent ? "white" : Theme.primaryText
    property color bg: prominent ? tint : Theme.alpha("white", bordered ? 0.10 : 0.06)
    property color borderColor: bordered ? Theme.alpha("white", 0.08) : "transparent"
    property real radius: large ? 6 : 4
    property real fontSize: large ? TypeScale.title : TypeScale.label
    property bool mono: !large
    property real letterSpacing: 0
    property bool prominent: false
    property bool bordered: false
    readonly property bool large: prominent || bordered
    property color tint: Theme.systemBlue
    property string toolTipText: ""

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    horizontalPadding: large ? 14 : 8
    verticalPadding: large ? 7 : 5
    opacity: enabled ? 1.0 : 0.4

    font.family: mono ? TypeScale.mono : TypeScale.sans
    font.pixelSize: fontSize
    font.weight: mono ? TypeScale.heavy : Font.DemiBold
    font.letterSpacing: letterSpacing

    // The help text while hovered; a tool tip is made only for a button that has one.
    BoundLoader {
        active: control.toolTipText.length > 0
        sourceComponent: VToolTip { parent: control; visible: control.hovered; delay: 600; text: control.toolTipText }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: control.symbol.length > 0 && control.text.length > 0 ? 4 : 0
            SymbolIcon {
                visible: control.symbol.length > 0
                symbol: control.symbol
                color: control.fg
                width: visible ? control.symbolSize : 0
                height: control.symbolSize
                anchors.verticalCenter: parent.verticalCenter
            }
            VText {
                visible: control.text.length > 0
                text: control.text
                font: control.font
                color: control.fg
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        implicitHeight: 20
        radius: control.radius
        color: control.bg
        border.width: 1
        border.color: control.borderColor
        // Hover and press shade the face without changing its colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.down ? Qt.rgba(0, 0, 0, 0.25)
                 : control.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
        }
    }
}
