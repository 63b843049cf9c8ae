// The round play button of a screen: play, pause or resume by the one rule
// of the transport (pause while playing, resume while paused, else play).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui

Button {
    id: button
    readonly property bool running: AppState.isPlaying && !AppState.isPaused
    property real size: 52
    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    onClicked: AppState.togglePlayback()

    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: button.running ? 0 : 2
            symbol: button.running ? "pause.fill" : "play.fill"
            color: "#0b2914"
            width: button.size * 0.42
            height: width
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? Qt.darker(Theme.playGreen, 1.2)
             : button.hovered ? Qt.lighter(Theme.playGreen, 1.08) : Theme.playGreen
        // A soft halo of stacked rings.
        Repeater {
            model: 3
            Rectangle {
                required property int index
                z: -1
                anchors.centerIn: parent
                width: parent.width + (index + 1) * 6
                height: width
                radius: width / 2
                color: Theme.alpha(Theme.playGreen, button.running ? 0.10 : 0.05)
            }
        }
    }
}
