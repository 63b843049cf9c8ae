// A strip's beat light: a 7-point circle that glows and grows with the beat.
// It takes its look from its strip's model; each flip of the beat pulse
// eases the light to its new look over the model's pulse time, every other
// change (mute, start, stop) shows at once. Everything eased is a transform
// or an opacity (the glow's width too, see BeatLight), so a pulse paints
// nothing.
//
// The ease moves a step on each tick of the playback position (20 a
// second, enough for the eye to follow a light fading), on the frames that
// the position and the meter draw anyway: an animation would draw a frame
// per display refresh, for every strip, on every beat.
import QtQuick
import Vellor.Mixer

Item {
    id: root

    // A ChannelStripModel or ClickStripModel.
    property LitStripModel lightModel
    property color fill
    // The glow's colour at full strength.
    property color glow
    property alias glowAlpha: light.glowOpacity

    implicitWidth: 7
    implicitHeight: 7

    // The ease under way: from one look to another, started at `easeStart`.
    property var easeFrom: null
    property var easeTo: null
    property real easeStart: 0
    property bool easing: false
    // The position's tick, in milliseconds.
    readonly property real stepMs: 50

    function targetLook() {
        return { scale: lightModel.lightScale, opacity: lightModel.lightOpacity,
                 glow: lightModel.glowAlpha, radius: lightModel.glowRadius }
    }
    function shownLook() {
        return { scale: root.scale, opacity: root.opacity, glow: light.glowOpacity, radius: light.glowRadius }
    }
    function show(look) {
        scale = look.scale
        opacity = look.opacity
        light.glowOpacity = look.glow
        light.glowRadius = look.radius
    }
    function step() {
        // One step ahead: the first step shows on the beat's own frame.
        const t = Math.min(1, (Date.now() - easeStart + stepMs) / (lightModel.pulseSeconds * 1000))
        if (t >= 1) {
            easing = false
            show(easeTo)
            return
        }
        const e = 1 - (1 - t) * (1 - t) // out-quad
        const mix = (a, b) => a + (b - a) * e
        show({ scale: mix(easeFrom.scale, easeTo.scale), opacity: mix(easeFrom.opacity, easeTo.opacity),
               glow: mix(easeFrom.glow, easeTo.glow), radius: mix(easeFrom.radius, easeTo.radius) })
    }
    function apply(animated) {
        if (!lightModel) return
        if (!animated || !(lightModel.pulseSeconds > 0)) {
            easing = false
            show(targetLook())
            return
        }
        easeFrom = shownLook()
        easeTo = targetLook()
        easeStart = Date.now()
        easing = true
        step()
    }

    Connections {
        target: root.lightModel
        function onLightChanged(animated) { root.apply(animated) }
        function onPositionTick() { if (root.easing) root.step() }
    }
    Component.onCompleted: apply(false)
    onLightModelChanged: apply(false)

    BeatLight {
        id: light
        anchors.fill: parent
        color: root.fill
        glowColor: root.glow
        glowOpacity: 0
    }
}
