// Step 1: the audio. A drop zone for one file (full mix, conversion) with the
// chosen file's card and the conversion note; the address entry (URL mode);
// or the stems zone with one row per stem. The status panel comes last.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Column {
    id: step
    property ImportSheetModel sheet
    readonly property var m: sheet ? sheet.model : null
    readonly property string mode: m ? m.mode : ""
    readonly property bool singleFile: mode === "fullMix" || mode === "convert"
    spacing: 16

    DropZone {
        objectName: "fileZone"
        visible: step.singleFile
        width: step.width
        label: step.mode === "convert" ? "Drop audio file to convert" : "Drop your audio file here"
        sublabel: "WAV, MP3, FLAC, M4A, AAC, OGG, WMA, AIFF"
        symbol: step.mode === "convert" ? "arrow.triangle.2.circlepath" : "doc.badge.plus"
        onDropped: (urls) => step.sheet.dropFiles(urls)
        onClicked: step.sheet.chooseFiles()
    }

    UrlEntry {
        objectName: "urlEntry"
        visible: step.mode === "youtube"
        width: step.width
        sheet: step.sheet
    }

    // The chosen file: name, size, length, and what was detected; or, for a
    // file that is no audio, its name and that.
    Rectangle {
        id: card
        objectName: "fileCard"
        readonly property bool flagged: step.sheet.fileFlag.length > 0
        readonly property color tint: flagged ? Theme.systemRed : Theme.systemGreen
        visible: step.sheet.hasFile && step.mode !== "stems"
        width: step.width
        height: cardRow.implicitHeight + 24
        radius: 10
        color: Theme.alpha(card.tint, 0.06)
        border.width: 1
        border.color: Theme.alpha(card.tint, 0.2)
        RowLayout {
            id: cardRow
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            SymbolIcon {
                objectName: "fileMark"
                symbol: card.flagged ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
                color: card.tint
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Column {
                Layout.fillWidth: true
                spacing: 2
                VText {
                    objectName: "fileName"
                    width: parent.width
                    text: step.sheet.fileName
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    elide: Text.ElideMiddle
                }
                VText {
                    objectName: "fileFlag"
                    visible: card.flagged
                    text: step.sheet.fileFlag
                    color: Theme.systemRed
                    font.family: TypeScale.sans
                    font.pixelSize: 10
                    font.weight: Font.Medium
                }
                Row {
                    visible: !card.flagged
                    spacing: 8
                    Repeater {
                        model: [step.m ? step.m.fullMixSize : "", "\u00B7", step.sheet.durationText]
                        VText {
                            required property string modelData
                            text: modelData
                            color: Theme.secondaryText
                            font.family: TypeScale.mono
                            font.pixelSize: 10
                        }
                    }
                }
            }
            ImportBadge { objectName: "tempoBadge"; visible: text.length > 0; text: step.sheet.tempoBadge; tint: Theme.systemGreen }
            ImportBadge { objectName: "keyBadge"; visible: text.length > 0; text: step.sheet.keyBadge; tint: Theme.systemPurple }
        }
    }

    Rectangle {
        objectName: "conversionNote"
        visible: step.singleFile && step.sheet.conversionNote.length > 0
        width: step.width
        height: noteRow.implicitHeight + 16
        radius: 6
        color: Theme.alpha(Theme.systemBlue, 0.06)
        Row {
            id: noteRow
            x: 8
            y: 8
            spacing: 6
            SymbolIcon { symbol: "arrow.triangle.2.circlepath"; color: Theme.systemBlue; width: 10; height: 10; anchors.verticalCenter: parent.verticalCenter }
            VText {
                objectName: "conversionNoteText"
                text: step.sheet.conversionNote
                color: Theme.systemBlue
                font.family: TypeScale.sans
                font.pixelSize: 10
            }
        }
    }

    DropZone {
        objectName: "stemsZone"
        visible: step.mode === "stems"
        width: step.width
        label: "Drop stem files here"
        sublabel: "Select multiple WAV/MP3/FLAC files"
        symbol: "square.stack.3d.up.badge.a"
        onDropped: (urls) => step.sheet.dropFiles(urls)
        onClicked: step.sheet.chooseFiles()
    }

    Repeater {
        model: step.mode === "stems" ? step.sheet.stemRows : null
        StemRow {
            required property int index
            required property var model
            objectName: "stemRow" + index
            width: step.width
            sheet: step.sheet
            stemId: model.key
            fileName: model.text
            symbol: model.symbol
            tint: model.color
            choice: model.choice
            flag: model.flag
        }
    }

    StatusPanel {
        objectName: "statusPanel"
        width: step.width
        sheet: step.sheet
    }
}
