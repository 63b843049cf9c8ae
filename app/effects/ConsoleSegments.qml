// A small segmented control in the dark appearance, one segment per option
// of a choice control; the stored choice is lit, none when the stored value
// is not one of the options. Laid out at layoutWidth (wider only when the
// captions would not fit) and drawn scaled; the scale does not change the
// space it takes.
//     ConsoleSegments { control: panel.control("eq.lowMidFreq"); layoutWidth: 80; scale: 0.75 }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui

Item {
    id: root
    property var control: null
    property real layoutWidth: 100
    readonly property var options: control ? control.options : []
    readonly property int selected: control ? control.index : -1
    readonly property real padding: 3
    // Room each caption needs, and what is left to share out.
    readonly property real naturalWidth: {
        let w = 2
        for (let i = 0; i < options.length; ++i) w += metrics.advance(options[i]) + 2 * padding
        return w
    }
    readonly property real extra: Math.max(0, layoutWidth - naturalWidth) / Math.max(1, options.length)
    objectName: control ? "segments:" + control.key : ""
    width: Math.max(layoutWidth, naturalWidth)
    height: 22

    FontMetrics {
        id: metrics
        font.family: TypeScale.sans
        font.pixelSize: 10
        font.weight: Font.Medium
        function advance(text) { return Math.ceil(metrics.boundingRect(text).width) }
    }

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: Theme.alpha("white", 0.07)
        border.width: 1
        border.color: Theme.alpha("white", 0.10)
    }

    Row {
        id: row
        x: 1
        y: 1
        height: parent.height - 2
        Repeater {
            model: root.options
            Item {
                id: segment
                required property int index
                required property string modelData
                readonly property bool isSelected: index === root.selected
                objectName: root.control ? root.control.key + ".option." + index : ""
                width: metrics.advance(modelData) + 2 * root.padding + root.extra
                height: row.height

                // Hairlines between unselected neighbours.
                Rectangle {
                    visible: segment.index > 0 && !segment.isSelected && segment.index - 1 !== root.selected
                    width: 1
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
                VText {
                    anchors.centerIn: parent
                    text: segment.modelData
                    font: metrics.font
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
