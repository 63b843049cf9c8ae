// A small indeterminate progress spinner: eight ticks round a centre, fading
// from faint to full, the wheel turning while it runs (a transform only).
//     VSpinner { visible: busy; width: 16; height: 16; color: Theme.secondaryText }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui

Item {
    id: spinner

    property color color: Theme.secondaryText
    property bool running: visible

    implicitWidth: 16
    implicitHeight: 16

    Item {
        id: wheel
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                id: tick
                required property int index
                x: (wheel.width - width) / 2
                width: Math.max(1.5, wheel.width * 0.12)
                height: wheel.height * 0.3
                radius: width / 2
                color: spinner.color
                opacity: 0.25 + 0.75 * index / 7
                transform: Rotation { origin.x: tick.width / 2; origin.y: wheel.height / 2; angle: tick.index * 45 }
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running
        }
    }
}
