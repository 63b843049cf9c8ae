// The library screen while no song is selected: an invitation to import or,
// once the library lists songs, to pick one of them.
import QtQuick
import Vellor.State
import Vellor.Ui

Rectangle {
    id: root
    // The library lists songs (none of them selected).
    property bool hasSongs: false

    color: Theme.windowBg
    Column {
        anchors.centerIn: parent
        spacing: 16
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "music.note.house"
            color: Theme.secondaryText
            width: 48
            height: 48
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "emptyTitle"
            text: root.hasSongs ? "No Song Selected" : "No Songs Yet"
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: root.hasSongs ? "Pick a song in the sidebar to open it,\nor import another one."
                           : "Import a song to get started. Drop a full mix\nor bring your own pre-separated stems."
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 13
        }
        VButton {
            objectName: "emptyImport"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Import Song"
            prominent: true
            tint: Theme.systemGreen
            fg: "#0b2914"
            onClicked: AppState.showImport = true
        }
    }
}
