// A small segmented control in the dark appearance, one segment per option
// of a choice control; the stored choice is lit, none when the stored value
// is not one of the options. Laid out at its width and drawn scaled (the
// scale does not change the space it takes).
//     ConsoleSegments { control: panel.control("eq.lowMidFreq"); width: 80; scale: 0.75 }
import QtQuick
import Vellor.Ui

Item {
    id: root
    property var control: null
    readonly property var options: control ? control.options : []
    readonly property int selected: control ? control.index : -1
    implicitWidth: 100
    implicitHeight: 22
    objectName: control ? "segments:" + control.key : ""

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.alpha("white", 0.07)
        border.width: 1
        border.color: Theme.alpha("white", 0.10)
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.margins: 2
        Repeater {
            model: root.options
            Item {
                id: segment
                required property int index
                required property string modelData
                readonly property bool isSelected: index === root.selected
                objectName: root.control ? root.control.key + ".option." + index : ""
                width: row.width / Math.max(1, root.options.length)
                height: row.height

                // Hairlines between unselected neighbours.
                Rectangle {
                    visible: segment.index > 0 && !segment.isSelected && segment.index - 1 !== root.selected
                    x: 0; width: 1
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height * 0.55
                    color: Theme.alpha("white", 0.14)
                }
                Rectangle {
                    anchors.fill: parent
                    visible: segment.isSelected
                    radius: 4
                    color: Theme.alpha("white", 0.26)
                    border.width: 1
                    border.color: Theme.alpha("white", 0.12)
                }
                Text {
                    anchors.centerIn: parent
                    text: segment.modelData
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                    font.weight: segment.isSelected ? Font.DemiBold : Font.Normal
                    color: segment.isSelected ? Theme.primaryText : Theme.secondaryText
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (root.control) root.control.choose(segment.index)
                }
            }
        }
    }
}
