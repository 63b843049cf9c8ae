// The last item of the song page: a wide green-to-teal button to the mixer.
//     OpenMixerButton { transport: transportModel }
import QtQuick
import Vellor.Ui
import Vellor.Song

Rectangle {
    id: button

    property SongTransportModel transport

    implicitHeight: label.implicitHeight + 24
    radius: 10
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.systemGreen }
        GradientStop { position: 1; color: Theme.systemTeal }
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "slider.horizontal.3"
            color: "black"
            width: 14
            height: 14
        }
        VText {
            anchors.verticalCenter: parent.verticalCenter
            text: "Open Mixer"
            color: "black"
            font.family: TypeScale.sans
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    TapHandler { onTapped: button.transport.openMixer() }
}
