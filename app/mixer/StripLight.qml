// A strip's beat light: a 7-point circle that glows and grows with the beat.
// It takes its look from its strip's model; each flip of the beat pulse
// eases the light to its new look over the model's pulse time, every other
// change (mute, start, stop) shows at once. Everything eased is a transform
// or an opacity (the glow's width too, see BeatLight), so a pulse paints
// nothing.
import QtQuick
import Vellor.Mixer

Item {
    id: root

    // A ChannelStripModel or ClickStripModel.
    property QtObject lightModel
    property color fill
    // The glow's colour at full strength.
    property color glow
    property alias glowAlpha: light.glowOpacity
    property bool animating: false

    implicitWidth: 7
    implicitHeight: 7

    function apply(animated) {
        if (!lightModel) return
        animating = animated
        scale = lightModel.lightScale
        opacity = lightModel.lightOpacity
        glowAlpha = lightModel.glowAlpha
        light.glowRadius = lightModel.glowRadius
        animating = false
    }

    Connections {
        target: root.lightModel
        function onLightChanged(animated) { root.apply(animated) }
    }
    Component.onCompleted: apply(false)
    onLightModelChanged: apply(false)

    BeatLight {
        id: light
        anchors.fill: parent
        color: root.fill
        glowColor: root.glow
        glowOpacity: 0
        Behavior on glowRadius {
            enabled: root.animating
            NumberAnimation { duration: root.lightModel ? root.lightModel.pulseSeconds * 1000 : 0; easing.type: Easing.OutQuad }
        }
        Behavior on glowOpacity {
            enabled: root.animating
            NumberAnimation { duration: root.lightModel ? root.lightModel.pulseSeconds * 1000 : 0; easing.type: Easing.OutQuad }
        }
    }

    Behavior on scale {
        enabled: root.animating
        NumberAnimation { duration: root.lightModel ? root.lightModel.pulseSeconds * 1000 : 0; easing.type: Easing.OutQuad }
    }
    Behavior on opacity {
        enabled: root.animating
        NumberAnimation { duration: root.lightModel ? root.lightModel.pulseSeconds * 1000 : 0; easing.type: Easing.OutQuad }
    }
}
