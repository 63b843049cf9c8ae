// The launch splash: a dark stage with a faint grid, a glowing ring with six
// level bars rising in turn, the title, tagline and version, and the launch
// sound. Reports complete() once, 2.5 s after it comes on screen.
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.State
import Vellor.Ui
import Vellor.Library

Item {
    id: splash
    signal complete()
    implicitWidth: 480
    implicitHeight: 400
    clip: true

    readonly property color accent: Qt.rgba(0.13, 0.77, 0.37, 1)
    property real ringScale: 0.3
    property real ringOpacity: 0
    property bool barsVisible: false
    property real textOpacity: 0
    property real subtitleOpacity: 0
    property bool glowPulse: false

    SplashModel {
        id: clock
        app: AppState
        onComplete: splash.complete()
    }

    Component.onCompleted: {
        clock.start()
        ringScale = 1.0
        ringOpacity = 1.0
        barsVisible = true
        glowPulse = true
        textOpacity = 1
        subtitleOpacity = 1
    }

    Behavior on ringScale { SpringAnimation { spring: 4; damping: 0.35 } }
    Behavior on ringOpacity { NumberAnimation { duration: 600 } }
    Behavior on textOpacity { SequentialAnimation { PauseAnimation { duration: 500 } NumberAnimation { duration: 600; easing.type: Easing.OutQuad } } }
    Behavior on subtitleOpacity { SequentialAnimation { PauseAnimation { duration: 800 } NumberAnimation { duration: 600; easing.type: Easing.OutQuad } } }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0.06, 0.065, 0.075, 1) }
            GradientStop { position: 0.5; color: Qt.rgba(0.08, 0.09, 0.10, 1) }
            GradientStop { position: 1.0; color: Qt.rgba(0.04, 0.04, 0.05, 1) }
        }
    }
    // The grid, drawn once per size.
    Canvas {
        anchors.fill: parent
        opacity: 0.03
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "white"
            ctx.lineWidth = 0.5
            ctx.beginPath()
            for (let x = 0; x <= width; x += 40) { ctx.moveTo(x, 0); ctx.lineTo(x, height) }
            for (let y = 0; y <= height; y += 40) { ctx.moveTo(0, y); ctx.lineTo(width, y) }
            ctx.stroke()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 0
        Item {
            id: logo
            width: 360
            height: 240
            anchors.horizontalCenter: parent.horizontalCenter
            // The glow breathes between two strengths.
            Rectangle {
                id: glow
                anchors.centerIn: parent
                width: 360
                height: 360
                radius: 180
                opacity: 0.53
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 0.5; color: Qt.rgba(0.13, 0.77, 0.37, 0.15) }
                    GradientStop { position: 1.0; color: "transparent" }
                }
                visible: false
            }
            Repeater {
                model: 6
                Rectangle {
                    required property int index
                    anchors.centerIn: parent
                    width: 120 + index * 40
                    height: width
                    radius: width / 2
                    color: Qt.rgba(0.13, 0.77, 0.37, 0.025)
                    opacity: glowLevel.value
                }
            }
            QtObject { id: glowLevel; property real value: 0.55 }
            SequentialAnimation {
                running: splash.glowPulse
                loops: Animation.Infinite
                NumberAnimation { target: glowLevel; property: "value"; to: 1.0; duration: 2000; easing.type: Easing.InOutQuad }
                NumberAnimation { target: glowLevel; property: "value"; to: 0.55; duration: 2000; easing.type: Easing.InOutQuad }
            }
            Canvas {
                id: ring
                anchors.centerIn: parent
                width: 224
                height: 224
                scale: splash.ringScale
                opacity: splash.ringOpacity
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const g = ctx.createConicalGradient(112, 112, 0)
                    g.addColorStop(0.0, splash.accent)
                    g.addColorStop(0.25, Qt.rgba(0.3, 0.9, 0.5, 1))
                    g.addColorStop(0.5, splash.accent)
                    g.addColorStop(0.75, Qt.rgba(0.08, 0.55, 0.25, 1))
                    g.addColorStop(1.0, splash.accent)
                    ctx.shadowColor = Qt.rgba(0.13, 0.77, 0.37, 0.5)
                    ctx.shadowBlur = 12
                    ctx.lineWidth = 6
                    ctx.strokeStyle = g
                    ctx.beginPath()
                    ctx.arc(112, 112, 97, 0, Math.PI * 2)
                    ctx.stroke()
                }
            }
            Row {
                anchors.centerIn: parent
                spacing: 5
                Repeater {
                    model: [
                        { c: Qt.rgba(0.96, 0.77, 0.09, 1), h: 0.28 },
                        { c: Qt.rgba(0.30, 0.84, 0.42, 1), h: 0.42 },
                        { c: Qt.rgba(0.64, 0.40, 0.88, 1), h: 0.55 },
                        { c: Qt.rgba(0.90, 0.36, 0.31, 1), h: 0.48 },
                        { c: Qt.rgba(0.33, 0.47, 0.96, 1), h: 0.35 },
                        { c: Qt.rgba(0.88, 0.53, 0.20, 1), h: 0.22 },
                    ]
                    Item {
                        id: barSlot
                        required property var modelData
                        required property int index
                        width: 12
                        height: 66
                        anchors.verticalCenter: parent.verticalCenter
                        Rectangle {
                            id: bar
                            anchors.centerIn: parent
                            width: 12
                            radius: 3
                            height: 0
                            gradient: Gradient {
                                GradientStop { position: 0; color: barSlot.modelData.c }
                                GradientStop { position: 1; color: Qt.rgba(barSlot.modelData.c.r, barSlot.modelData.c.g, barSlot.modelData.c.b, 0.5) }
                            }
                        }
                        SequentialAnimation {
                            running: splash.barsVisible
                            PauseAnimation { duration: 400 + 80 * barSlot.index }
                            SpringAnimation {
                                target: bar; property: "height"
                                to: barSlot.modelData.h * 120
                                spring: 3; damping: 0.3
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 36 }
        VText {
            objectName: "splashTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "THE VELLOR"
            color: Qt.rgba(0.5, 0.9, 0.6, 1)
            style: Text.Raised
            styleColor: Qt.rgba(0.13, 0.77, 0.37, 0.4)
            font.family: TypeScale.mono
            font.pixelSize: 36
            font.weight: Font.Black
            font.letterSpacing: 8
            opacity: splash.textOpacity
        }
        Item { width: 1; height: 12 }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "AI-POWERED VIRTUAL BAND MEMBER"
            color: Qt.rgba(0.45, 0.48, 0.50, 1)
            font.family: TypeScale.mono
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.letterSpacing: 4
            opacity: splash.subtitleOpacity
        }
        Item { width: 1; height: 8 }
        VText {
            objectName: "splashVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "v1.2.5"
            color: Qt.rgba(0.30, 0.32, 0.34, 1)
            font.family: TypeScale.mono
            font.pixelSize: 10
            font.weight: Font.Medium
            opacity: splash.subtitleOpacity
        }
    }
}
