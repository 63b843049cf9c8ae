// The launch splash (first form): the mark and the name over a dark stage,
// for two and a half seconds; then it reports `complete` once.
import QtQuick
import Vellor.Ui

Rectangle {
    id: splash
    signal complete()

    gradient: Gradient {
        GradientStop { position: 0.0; color: "#16171a" }
        GradientStop { position: 1.0; color: "#070708" }
    }

    // A soft green light behind the mark, drawn with stacked translucent discs.
    Repeater {
        model: 8
        Rectangle {
            required property int index
            anchors.centerIn: mark
            width: 150 + index * 46
            height: width
            radius: width / 2
            color: Theme.alpha(Theme.systemGreen, 0.022)
            opacity: intro.progress
        }
    }

    Image {
        id: mark
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -44
        source: "qrc:/vellor/ui/vellor.svg"
        sourceSize: Qt.size(256, 256)
        width: 128
        height: 128
        opacity: intro.progress
        scale: 0.92 + 0.08 * intro.progress
    }

    Column {
        anchors.top: mark.bottom
        anchors.topMargin: 26
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        opacity: intro.progress
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "VELLOR"
            color: Theme.primaryText
            font.family: TypeScale.mono
            font.pixelSize: 34
            font.weight: TypeScale.heavy
            font.letterSpacing: 12
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "STEMS  ·  CLICK  ·  SETLISTS  ·  STAGE"
            color: Theme.tertiaryText
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.small
            font.weight: Font.Bold
            font.letterSpacing: 3
        }
    }

    QtObject {
        id: intro
        property real progress: 0
    }
    SequentialAnimation {
        running: true
        NumberAnimation { target: intro; property: "progress"; from: 0; to: 1; duration: 700; easing.type: Easing.OutCubic }
        PauseAnimation { duration: 1800 }
        ScriptAction { script: splash.complete() }
    }
}
