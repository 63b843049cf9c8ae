// The console equaliser: switchable high-pass with a stepped frequency,
// switchable low-pass, and four bands (LO at 60Hz, LO-MID and HI-MID with
// stepped frequencies, HI at 12kHz), one bipolar gain knob each.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vellor.Ui

Column {
    id: section
    required property var panel
    spacing: 16

    component Caption: VText {
        font.family: TypeScale.mono
        font.pixelSize: 7
        color: Theme.alpha(Theme.neveCream, 0.4)
        horizontalAlignment: Text.AlignHCenter
    }

    // One band: the frequency caption above its gain knob.
    component BandColumn: Column {
        id: band
        property string label
        property string sublabel
        property var control
        property color color
        spacing: 4
        Caption { anchors.horizontalCenter: parent.horizontalCenter; text: band.sublabel }
        ControlKnob {
            anchors.horizontalCenter: parent.horizontalCenter
            control: parent.control
            label: parent.label
            color: parent.color
            size: 40
            bipolar: true
        }
    }

    component BandDivider: Rectangle {
        Layout.preferredWidth: 1
        Layout.fillHeight: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        color: Theme.alpha(Theme.neveBorder, 0.4)
    }

    // ---- switches and title ----------------------------------------------
    RowLayout {
        width: parent.width
        spacing: 16
        Column {
            Layout.leftMargin: 4
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            ControlSwitch {
                anchors.horizontalCenter: parent.horizontalCenter
                control: section.panel.control("eq.hpfEnabled")
                label: "HPF"
                litColor: Theme.neveGreen
            }
            ConsoleMenu {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: section.panel.control("eq.hpfEnabled").isOn
                control: section.panel.control("eq.hpfFreq")
                width: 60
                fontSize: 9
                monoFace: true
            }
        }
        Item { Layout.fillWidth: true }
        Column {
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "eqCaptionSeries"
                text: "80 Series"
                font.family: TypeScale.mono; font.pixelSize: 10; font.weight: TypeScale.heavy; font.letterSpacing: 2
                color: Theme.neveGold
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "eqCaptionModule"
                text: "EQ MODULE"
                font.family: TypeScale.mono; font.pixelSize: 9; font.weight: Font.Medium; font.letterSpacing: 3
                color: Theme.neveCream
            }
        }
        Item { Layout.fillWidth: true }
        Column {
            Layout.rightMargin: 4
            Layout.alignment: Qt.AlignVCenter
            spacing: 6
            ControlSwitch {
                control: section.panel.control("eq.lpfEnabled")
                label: "LPF"
                litColor: Theme.neveGreen
            }
        }
    }

    // ---- bands ------------------------------------------------------------
    RowLayout {
        width: parent.width
        spacing: 0
        BandColumn {
            Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.alignment: Qt.AlignTop
            label: "LO"; sublabel: "60Hz"; color: Theme.neveGreen
            control: section.panel.control("eq.lowGain")
        }
        BandDivider {}
        Column {
            Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.alignment: Qt.AlignTop
            spacing: 8
            BandColumn {
                anchors.horizontalCenter: parent.horizontalCenter
                label: "LO-MID"; sublabel: section.panel.control("eq.lowMidFreq").text; color: Theme.neveGold
                control: section.panel.control("eq.lowMidGain")
            }
            ConsoleSegments {
                anchors.horizontalCenter: parent.horizontalCenter
                control: section.panel.control("eq.lowMidFreq")
                layoutWidth: 80
                scale: 0.75
            }
        }
        BandDivider {}
        Column {
            Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.alignment: Qt.AlignTop
            spacing: 8
            BandColumn {
                anchors.horizontalCenter: parent.horizontalCenter
                label: "HI-MID"; sublabel: section.panel.control("eq.highMidFreq").text; color: Theme.neveGold
                control: section.panel.control("eq.highMidGain")
            }
            ConsoleSegments {
                anchors.horizontalCenter: parent.horizontalCenter
                control: section.panel.control("eq.highMidFreq")
                layoutWidth: 100
                scale: 0.75
            }
        }
        BandDivider {}
        BandColumn {
            Layout.fillWidth: true; Layout.preferredWidth: 1; Layout.alignment: Qt.AlignTop
            label: "HI"; sublabel: "12kHz"; color: Theme.neveActive
            control: section.panel.control("eq.highGain")
        }
    }
}
