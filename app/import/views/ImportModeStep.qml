// Step 0: how the song comes in (four cards), the number of stems to
// separate into, auto-separation after a conversion, and the cloud note.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Column {
    id: step
    property ImportSheetModel sheet
    readonly property var m: sheet ? sheet.model : null
    spacing: 16

    component CardRow: Row {
        id: cardRow
        width: step.width
        spacing: 12
        readonly property real cardWidth: (width - spacing) / 2
    }

    CardRow {
        id: firstRow
        ModeCard {
            id: fullMixCard
            objectName: "modeFullMix"
            width: firstRow.cardWidth
            height: Math.max(implicitHeight, stemsCard.implicitHeight)
            symbol: "waveform.path"; title: "Full Mix"
            tag: step.sheet.separationAvailable ? "AI SEPARATION" : "SEPARATION NOT SET UP"
            desc: step.sheet.separationAvailable ? "Upload a WAV/MP3 and separate into stems using AI"
                                                 : "No separation tool here: set it up, or keep the mix as one stem"
            selected: step.m ? step.m.mode === "fullMix" : false
            onClicked: step.m.mode = "fullMix"
        }
        ModeCard {
            id: stemsCard
            objectName: "modeStems"
            width: firstRow.cardWidth
            height: Math.max(implicitHeight, fullMixCard.implicitHeight)
            symbol: "square.stack.3d.up"; tag: "DIRECT IMPORT"; title: "Pre-Separated Stems"
            desc: "Import individual stem files from your DAW"
            selected: step.m ? step.m.mode === "stems" : false
            onClicked: step.m.mode = "stems"
        }
    }
    CardRow {
        id: secondRow
        ModeCard {
            id: convertCard
            objectName: "modeConvert"
            width: secondRow.cardWidth
            height: Math.max(implicitHeight, urlCard.implicitHeight)
            symbol: "arrow.triangle.2.circlepath"; tag: "FILE CONVERSION"; title: "Convert Audio File"
            desc: "Convert MP3, M4A, AAC, FLAC, OGG, WMA to WAV"
            selected: step.m ? step.m.mode === "convert" : false
            onClicked: step.m.mode = "convert"
        }
        ModeCard {
            id: urlCard
            objectName: "modeYoutube"
            width: secondRow.cardWidth
            height: Math.max(implicitHeight, convertCard.implicitHeight)
            symbol: "play.rectangle"; tag: "URL DOWNLOAD"; title: "Download from URL"
            desc: "YouTube, SoundCloud, Bandcamp and more"
            selected: step.m ? step.m.mode === "youtube" : false
            onClicked: step.m.mode = "youtube"
        }
    }

    // Stem count (and, for conversions and downloads, auto-separation).
    Item {
        objectName: "stemCountRow"
        visible: step.sheet.showStemCount
        width: step.width
        height: countRow.implicitHeight + 8
        RowLayout {
            id: countRow
            y: 8
            width: parent.width
            spacing: 8
            Caption { text: "STEM COUNT" }
            Rectangle {
                Layout.preferredWidth: 200
                implicitHeight: 24
                radius: 6
                color: Theme.alpha("white", 0.06)
                Row {
                    anchors.fill: parent
                    anchors.margins: 2
                    Repeater {
                        model: [4, 6]
                        Rectangle {
                            required property int modelData
                            objectName: "stems" + modelData
                            readonly property bool chosen: step.m ? step.m.stemCount === modelData : false
                            width: parent.width / 2
                            height: parent.height
                            radius: 5
                            color: chosen ? Theme.alpha("white", 0.16) : "transparent"
                            VText {
                                anchors.centerIn: parent
                                text: parent.modelData + " stems"
                                color: parent.chosen ? Theme.primaryText : Theme.secondaryText
                                font.family: TypeScale.sans
                                font.pixelSize: 11
                                font.weight: parent.chosen ? Font.DemiBold : Font.Normal
                            }
                            MouseArea { anchors.fill: parent; onClicked: step.m.stemCount = parent.modelData }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            VSwitch {
                objectName: "autoSeparate"
                visible: step.sheet.showAutoSeparate
                checked: step.m ? step.m.autoSeparateAfterConvert : false
                onToggled: step.m.autoSeparateAfterConvert = checked
                text: "Auto-separate stems"
            }
        }
    }

    // Separation was asked for but nothing here can do it.
    SeparationNote {
        objectName: "modeSeparationNote"
        width: step.width
        sheet: step.sheet
        offerWholeMix: false
    }

    // What the cloud does, while an analysis server is set up.
    Rectangle {
        objectName: "cloudNote"
        visible: step.sheet.showCloudNote
        width: step.width
        height: noteRow.implicitHeight + 24
        radius: 10
        color: Theme.alpha(Theme.systemGreen, 0.06)
        border.width: 1
        border.color: Theme.alpha(Theme.systemGreen, 0.2)
        RowLayout {
            id: noteRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            SymbolIcon { symbol: "cloud.fill"; color: Theme.systemGreen; Layout.preferredWidth: 14; Layout.preferredHeight: 14 }
            Column {
                Layout.fillWidth: true
                spacing: 2
                VText {
                    text: "Powered by cloud processing"
                    color: Theme.systemGreen
                    font.family: TypeScale.sans
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                VText {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Audio conversion, stem separation, and BPM detection are handled by The Vellor's cloud API."
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 10
                }
            }
        }
    }
}
