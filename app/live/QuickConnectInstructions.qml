// The four connection steps, and while the local server is off a tip that
// points to the setup guide.
//     QuickConnectInstructions { width: parent.width; isServerRunning: share.isServerRunning }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui
import Vellor.Live

Rectangle {
    id: box

    property bool isServerRunning: false

    implicitHeight: column.implicitHeight + 32
    radius: 10
    color: Theme.alpha(Theme.quaternaryFill, 0.2)

    Column {
        id: column
        x: 16
        y: 16
        width: box.width - 32
        spacing: 8

        VText {
            text: "HOW TO CONNECT"
            color: Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 9
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }
        Repeater {
            model: NetworkGuide.connectSteps
            GuideStepRow {
                required property var modelData
                width: column.width
                step: modelData
            }
        }
        Item {
            objectName: "connectTip"
            visible: !box.isServerRunning
            width: column.width
            height: tip.implicitHeight + 4
            SymbolIcon {
                id: bulb
                y: 4 + (tip.implicitHeight - height) / 2
                width: 10
                height: 10
                symbol: "lightbulb.fill"
                color: Theme.systemYellow
            }
            VText {
                id: tip
                x: bulb.width + 6
                y: 4
                width: parent.width - x
                text: "No WiFi at the venue? See the setup guide for creating your own network."
                color: Theme.alpha(Theme.systemYellow, 0.7)
                font.family: TypeScale.sans
                font.pixelSize: 10
                wrapMode: Text.Wrap
            }
        }
    }
}
