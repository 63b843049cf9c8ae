// A dashed drop target for audio files: files dropped on it arrive as
// `dropped(urls)`; a click asks for the file dialog (`clicked()`).
import QtQuick
import Vellor.Ui

Item {
    id: zone
    property string label: ""
    property string sublabel: ""
    property string symbol: ""
    signal dropped(var urls)
    signal clicked()

    implicitHeight: 120

    RoundedShape {
        anchors.fill: parent
        radius: 12
        fillColor: Theme.controlBg
        strokeColor: Theme.alpha(Theme.secondaryText, 0.3)
        strokeWidth: 2
        // Dashes of 8 and gaps of 4, in units of the stroke width.
        dashPattern: [4, 2]
    }
    Column {
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: zone.symbol
            color: Theme.secondaryText
            width: 28
            height: 28
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: zone.label
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: zone.sublabel
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 11
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: zone.clicked()
    }
    DropArea {
        anchors.fill: parent
        onEntered: (drag) => drag.accept(Qt.CopyAction)
        onDropped: (drop) => {
            drop.accept(Qt.CopyAction)
            zone.dropped(drop.urls)
        }
    }
}
