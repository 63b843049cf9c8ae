// The address of a web page to take the audio from: the field, its clear
// button, Download, and the hint of the sites that work.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Column {
    id: entry
    property ImportSheetModel sheet
    readonly property var m: sheet ? sheet.model : null
    readonly property bool hasText: m !== null && m.urlText.length > 0
    spacing: 8

    Caption { text: "PASTE URL" }

    Rectangle {
        width: entry.width
        height: row.implicitHeight + 24
        radius: 8
        color: Theme.alpha(Theme.quaternaryFill, 0.3)
        RowLayout {
            id: row
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            SymbolIcon { symbol: "link"; color: Theme.secondaryText; Layout.preferredWidth: 12; Layout.preferredHeight: 12 }
            TextField {
                id: field
                objectName: "urlField"
                Layout.fillWidth: true
                text: entry.m ? entry.m.urlText : ""
                onTextEdited: entry.m.urlText = text
                onAccepted: entry.m.downloadFromURL()
                placeholderText: "https://www.youtube.com/watch?v=..."
                placeholderTextColor: Theme.tertiaryText
                color: Theme.primaryText
                selectionColor: Theme.alpha(Theme.systemBlue, 0.6)
                font.family: TypeScale.sans
                font.pixelSize: 13
                padding: 0
                background: null
            }
            AbstractButtonIcon {
                objectName: "urlClear"
                visible: entry.hasText
                symbol: "xmark.circle.fill"
                size: 12
                onClicked: entry.m.urlText = ""
            }
            AbstractButton {
                id: download
                objectName: "urlDownload"
                enabled: entry.hasText
                focusPolicy: Qt.NoFocus
                leftPadding: 14
                rightPadding: 14
                topPadding: 6
                bottomPadding: 6
                contentItem: VText {
                    text: "Download"
                    color: entry.hasText ? Theme.systemGreen : Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                background: Rectangle {
                    radius: height / 2
                    color: entry.hasText ? Theme.alpha(Theme.systemGreen, 0.15) : Theme.alpha("white", 0.05)
                }
                onClicked: entry.m.downloadFromURL()
            }
        }
    }

    Row {
        spacing: 4
        opacity: 0.5
        SymbolIcon { symbol: "info.circle"; color: Theme.secondaryText; width: 9; height: 9; anchors.verticalCenter: parent.verticalCenter }
        VText {
            text: "Supports YouTube, SoundCloud, Bandcamp, Vimeo, and 1000+ more sites"
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 9
        }
    }
}
