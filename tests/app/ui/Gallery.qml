// A gallery of the shared controls laid out like a small console: the
// effects section of one channel beside a row of strips with a lit master
// meter, over a transport bar. Rendered offscreen by the UI tests.
import QtQuick
import Vellor.Ui

Rectangle {
    id: root
    width: 980
    height: 560
    color: Theme.mixerBg

    // The mixer's decibel readout of a strip: 20 log10(gain), one decimal.
    function db(v) { return v <= 0 ? "-inf" : (20 * Math.log(v) / Math.LN10).toFixed(1) }

    // ---- top bar -----------------------------------------------------------
    Rectangle {
        id: topBar
        width: parent.width
        height: 48
        color: Theme.transportBg
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            SymbolIcon { symbol: "music.note"; color: Theme.voxColor; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
            Column {
                Text { text: "Midnight Drive"; color: Theme.labelBright; font.family: TypeScale.sans; font.pixelSize: TypeScale.title; font.weight: Font.DemiBold }
                Text { text: "The Night Shift"; color: Theme.labelDim; font.family: TypeScale.sans; font.pixelSize: TypeScale.small }
            }
        }
        Row {
            anchors.centerIn: parent
            spacing: 14
            Rectangle {
                width: 78; height: 30; radius: 4; color: Theme.meterBg
                Row {
                    anchors.centerIn: parent
                    spacing: 2
                    Text { text: "12."; color: Theme.labelBright; font.family: TypeScale.mono; font.pixelSize: 18; font.weight: Font.Bold }
                    Text { text: "3"; color: Theme.playGreen; font.family: TypeScale.mono; font.pixelSize: 18; font.weight: Font.Bold }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Display.formatTime(125.9) + " / " + Display.formatTime(252.4)
                color: Theme.labelDim; font.family: TypeScale.mono; font.pixelSize: TypeScale.body; font.weight: Font.Medium
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            SectionCaption { text: "SONGS"; anchors.verticalCenter: parent.verticalCenter }
            CountBadge { text: "12"; anchors.verticalCenter: parent.verticalCenter }
            VButton { symbol: "metronome"; text: "120.0 BPM"; fg: Theme.clickOrange; bg: Theme.alpha(Theme.clickOrange, 0.15) }
        }
    }
    Divider { anchors.top: topBar.bottom; width: parent.width; color: Theme.alpha("white", 0.06) }

    // ---- effects section ---------------------------------------------------
    Rectangle {
        id: fx
        x: 14; y: 62
        width: 392
        height: 420
        radius: 6
        color: Theme.neveBg
        border.color: Theme.alpha(Theme.neveBorder, 0.8)
        border.width: 1

        Column {
            anchors.fill: parent
            anchors.margins: 14
            spacing: 12

            Row {
                spacing: 8
                Rectangle { width: 8; height: 8; radius: 4; color: Theme.voxColor; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "VOX"; color: Theme.voxColor; font.family: TypeScale.mono; font.pixelSize: TypeScale.body; font.weight: TypeScale.heavy; font.letterSpacing: 1 }
                Text { text: "CHANNEL EFFECTS"; color: Theme.alpha(Theme.neveCream, 0.5); font.family: TypeScale.mono; font.pixelSize: TypeScale.label; font.weight: TypeScale.heavy; font.letterSpacing: 2; anchors.verticalCenter: parent.verticalCenter }
            }

            NeveSectionHeader { width: parent.width; title: "EQUALISER"; isEnabled: true; color: Theme.neveGold; onToggled: (on) => isEnabled = on }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                NeveKnob { objectName: "lowKnob"; label: "LOW"; value: 0.62; bipolar: true; size: 44; color: Theme.neveGold; valueLabel: "+3.5dB"; onMoved: (v) => value = v }
                NeveKnob { label: "LO-MID"; value: 0.40; bipolar: true; size: 44; color: Theme.neveGold; valueLabel: "-3.0dB"; onMoved: (v) => value = v }
                NeveKnob { label: "HI-MID"; value: 0.5; bipolar: true; size: 44; color: Theme.neveGold; valueLabel: "0.0dB"; onMoved: (v) => value = v }
                NeveKnob { label: "HIGH"; value: 0.78; bipolar: true; size: 44; color: Theme.neveGold; valueLabel: "+8.4dB"; onMoved: (v) => value = v }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 22
                NeveSwitch { label: "HPF"; isOn: true; litColor: Theme.neveGreen; onToggled: (on) => isOn = on }
                NeveSwitch { label: "LPF"; isOn: false; litColor: Theme.neveGreen; onToggled: (on) => isOn = on }
                NeveSwitch { label: "AIR"; isOn: true; litColor: Theme.neveActive; onToggled: (on) => isOn = on }
                NeveSwitch { label: "PHASE"; isOn: false; litColor: Theme.neveRed; onToggled: (on) => isOn = on }
            }

            NeveSectionHeader { width: parent.width; title: "COMPRESSOR"; isEnabled: false; color: Theme.neveRed; onToggled: (on) => isEnabled = on }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 14
                NeveKnob { label: "THRESH"; value: 0.35; size: 40; color: Theme.neveRed; valueLabel: "-20dB"; onMoved: (v) => value = v }
                NeveKnob { label: "RATIO"; value: 0.5; size: 40; color: Theme.neveRed; valueLabel: "4.0:1"; onMoved: (v) => value = v }
                NeveKnob { label: "ATTACK"; value: 0.15; size: 40; color: Theme.neveRed; valueLabel: "10ms"; onMoved: (v) => value = v }
                NeveKnob { label: "RELEASE"; value: 0.6; size: 40; color: Theme.neveRed; valueLabel: "120ms"; onMoved: (v) => value = v }
                NeveKnob { label: "MAKEUP"; value: 0.0; size: 40; color: Theme.neveRed; valueLabel: ""; onMoved: (v) => value = v }
            }
        }
    }

    // ---- strips --------------------------------------------------------------
    component Strip: Rectangle {
        id: strip
        property string name
        property real volume: 0.8
        property bool muted: false
        property bool soloed: false
        property bool active: true
        property int index: 0
        readonly property color stripColor: muted ? Theme.alpha(Theme.labelDim, 0.2) : Display.channelColor(name)
        width: 78
        height: 420
        color: index % 2 ? Theme.stripBgAlt : Theme.stripBg
        Rectangle { width: parent.width; height: 3; color: strip.stripColor }
        Column {
            y: 12
            width: parent.width
            spacing: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 7; height: 7; radius: 3.5
                color: strip.muted ? Theme.alpha(Theme.labelDim, 0.1) : Display.channelColor(strip.name)
                opacity: strip.active ? 1 : 0.35
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Display.stripShortName(strip.name)
                color: strip.muted ? Theme.alpha(Theme.labelDim, 0.4) : Display.channelColor(strip.name)
                font.family: TypeScale.mono; font.pixelSize: TypeScale.small; font.weight: TypeScale.heavy; font.letterSpacing: 1
            }
            ProFader {
                anchors.horizontalCenter: parent.horizontalCenter
                value: strip.volume
                color: Display.channelColor(strip.name)
                trackHeight: 220
                onMoved: (v) => strip.volume = v
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.db(strip.volume)
                color: Theme.labelDim
                font.family: TypeScale.mono; font.pixelSize: TypeScale.label; font.weight: Font.Medium
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                VButton { text: "S"; width: 26; height: 20; padding: 0; fg: strip.soloed ? "black" : Theme.labelDim; bg: strip.soloed ? Theme.soloYellow : Theme.alpha("white", 0.06); radius: 3 }
                VButton { text: "M"; width: 26; height: 20; padding: 0; fg: strip.muted ? "white" : Theme.labelDim; bg: strip.muted ? Theme.muteRed : Theme.alpha("white", 0.06); radius: 3 }
            }
            VButton {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "EQ"; width: 56; height: 20; padding: 0; radius: 3
                fg: strip.name === "vocals" ? "black" : Theme.alpha("white", 0.5)
                bg: strip.name === "vocals" ? Display.channelColor(strip.name) : Theme.alpha("white", 0.06)
                borderColor: strip.name === "vocals" ? "transparent" : Theme.alpha("white", 0.15)
            }
        }
    }

    Row {
        x: fx.x + fx.width + 14
        y: fx.y
        spacing: 1
        Strip { name: "vocals"; volume: 0.8; index: 0 }
        Strip { name: "bass"; volume: 0.65; index: 1 }
        Strip { name: "drums"; volume: 0.72; muted: true; active: false; index: 2 }
        Strip { name: "guitar"; volume: 0.5; soloed: true; index: 3 }
        Strip { name: "synth"; volume: 0.3; index: 4 }

        // Master strip: level bar, the lit meter, fader and gain text.
        Rectangle {
            id: master
            width: 110
            height: 420
            radius: 2
            color: Theme.alpha("white", 0.03)
            border.color: Theme.alpha("white", 0.08)
            property real volume: 1.0
            Rectangle {
                width: parent.width; height: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Theme.systemGreen }
                    GradientStop { position: 0.333; color: Theme.systemYellow }
                    GradientStop { position: 0.667; color: Theme.systemOrange }
                    GradientStop { position: 1.0; color: Theme.systemRed }
                }
            }
            Column {
                x: 6
                width: parent.width - 12
                y: 10
                spacing: 8
                SegmentMeter {
                    objectName: "masterMeter"
                    x: 6
                    width: parent.width - 12
                    height: 5
                    fader: master.volume
                    // -6 dBFS on the meter's scale: ((-6 + 48) / 48) / 3.5.
                    level: 0.25
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "MASTER"; color: Theme.alpha("white", 0.9)
                    font.family: TypeScale.mono; font.pixelSize: TypeScale.label; font.weight: TypeScale.heavy; font.letterSpacing: 2
                }
                ProFader {
                    anchors.horizontalCenter: parent.horizontalCenter
                    value: master.volume
                    color: Theme.alpha("white", 0.9)
                    trackHeight: 220
                    onMoved: (v) => master.volume = v
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: Display.masterGainText(master.volume); color: Theme.alpha("white", 0.5)
                    font.family: TypeScale.mono; font.pixelSize: TypeScale.label; font.weight: Font.Medium
                }
                VButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "EQ"; width: 56; height: 20; padding: 0; radius: 3
                    fg: Theme.alpha("white", 0.5); bg: Theme.alpha("white", 0.06); borderColor: Theme.alpha("white", 0.15)
                }
            }
        }
    }

    // ---- transport bar -----------------------------------------------------
    Rectangle {
        id: transport
        anchors.bottom: parent.bottom
        width: parent.width
        height: 62
        color: Theme.transportBg
        Divider { width: parent.width; color: Theme.alpha("white", 0.06) }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            VButton { symbol: "stop.fill"; symbolSize: 14; width: 40; height: 32; fg: Theme.stopGray; bg: Theme.alpha("white", 0.04) }
            VButton { symbol: "play.fill"; symbolSize: 16; width: 56; height: 32; fg: "black"; bg: Theme.playGreen }
            VButton { symbol: "pause.fill"; symbolSize: 14; width: 40; height: 32; fg: Theme.stopGray; bg: Theme.alpha("white", 0.04) }
            Item { width: 8; height: 1 }
            VButton { symbol: "metronome"; text: "2"; height: 28; fg: Theme.clickOrange; bg: Theme.alpha(Theme.clickOrange, 0.15) }
            VButton { symbol: "speaker.wave.2.fill"; width: 26; height: 28; fg: Theme.clickOrange; bg: Theme.alpha(Theme.clickOrange, 0.10) }
            VButton { symbol: "hand.tap"; text: "TAP"; height: 28; fg: Theme.labelDim; bg: Theme.alpha("white", 0.04) }
            VButton { symbol: "lock.open"; width: 32; height: 28; symbolSize: 12; fg: Theme.labelDim; bg: Theme.alpha("white", 0.04) }
            VButton { symbol: "square.and.arrow.down"; text: "SAVE MIX"; fontSize: TypeScale.caption; height: 28; fg: Theme.playGreen; bg: Theme.alpha(Theme.playGreen, 0.12) }
            VButton { symbol: "rectangle.connected.to.line.below"; width: 32; height: 28; symbolSize: 13; fg: Theme.labelDim; bg: Theme.alpha("white", 0.04) }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            VTextField { width: 200; placeholderText: "Search songs" }
            VButton { symbol: "plus.circle.fill"; text: "Import Song"; prominent: true; tint: Theme.systemGreen }
        }
    }
}
