// Step 2: the song's details as the earlier steps left them, to correct
// before the review: title, artist, tempo, key and metre; the length shown.
import QtQuick
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Column {
    id: step
    property ImportSheetModel sheet
    readonly property var m: sheet ? sheet.model : null
    spacing: 16

    Rectangle {
        objectName: "lookupBadge"
        visible: step.m ? step.m.aiLookupDone : false
        width: step.width
        height: lookupRow.implicitHeight + 20
        radius: 8
        color: Theme.alpha(Theme.systemGreen, 0.06)
        Row {
            id: lookupRow
            x: 10
            y: 10
            spacing: 6
            SymbolIcon { symbol: "sparkles"; color: Theme.systemGreen; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter }
            VText {
                text: "Metadata auto-filled from web lookup"
                color: Theme.systemGreen
                font.family: TypeScale.sans
                font.pixelSize: 11
                font.weight: Font.Medium
            }
            VText {
                visible: text.length > 0
                text: step.sheet.genreText
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
        }
    }

    Column {
        width: step.width
        spacing: 4
        MetaLabel { text: "TITLE" }
        VTextField {
            objectName: "titleField"
            width: parent.width
            text: step.m ? step.m.title : ""
            onTextEdited: step.m.title = text
        }
    }
    Column {
        width: step.width
        spacing: 4
        MetaLabel { text: "ARTIST" }
        VTextField {
            objectName: "artistField"
            width: parent.width
            text: step.m ? step.m.artist : ""
            onTextEdited: step.m.artist = text
        }
    }

    RowLayout {
        width: step.width
        spacing: 12
        Column {
            spacing: 4
            Layout.preferredWidth: 100
            MetaLabel { objectName: "bpmCaption"; text: "BPM"; detected: step.m ? step.m.detectedBPM > 0 : false }
            VTextField {
                id: bpmField
                objectName: "bpmField"
                width: parent.width
                placeholderText: "120"
                // Usable tempos are taken as they are typed (Next may come
                // straight after); when the field is left it shows the tempo
                // kept, so an entry that was refused goes away.
                Component.onCompleted: text = step.sheet.bpmText
                onTextEdited: step.sheet.setBpmText(text)
                onEditingFinished: text = step.sheet.bpmText
                Connections {
                    target: step.sheet
                    function onChanged() { if (!bpmField.activeFocus) bpmField.text = step.sheet.bpmText }
                }
            }
        }
        Column {
            spacing: 4
            MetaLabel { objectName: "keyCaption"; text: "KEY"; detected: step.m ? step.m.detectedKey.length > 0 : false }
            ImportMenu {
                objectName: "keyMenu"
                width: 110
                implicitHeight: 30
                model: step.sheet.keyChoices
                currentIndex: step.sheet.keyIndex
                // A detected key that is not one of the choices shows as found.
                displayText: currentIndex < 0 ? (step.m ? step.m.key : "") : currentText
                onActivated: (index) => step.sheet.keyIndex = index
            }
        }
        Column {
            spacing: 4
            MetaLabel { text: "TIME SIG" }
            Row {
                spacing: 4
                ImportMenu {
                    objectName: "beatsMenu"
                    width: 60
                    implicitHeight: 30
                    model: step.sheet.beatChoices
                    currentIndex: step.sheet.beatIndex
                    onActivated: (index) => step.sheet.beatIndex = index
                }
                VText {
                    text: "/"
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 13
                    anchors.verticalCenter: parent.verticalCenter
                }
                ImportMenu {
                    objectName: "noteMenu"
                    width: 60
                    implicitHeight: 30
                    model: step.sheet.noteChoices
                    currentIndex: step.sheet.noteIndex
                    onActivated: (index) => step.sheet.noteIndex = index
                }
            }
        }
        Column {
            spacing: 4
            Layout.fillWidth: true
            MetaLabel { objectName: "durationCaption"; text: "DURATION"; detected: step.m ? step.m.duration > 0 : false }
            VText {
                objectName: "durationText"
                width: parent.width
                topPadding: 4
                bottomPadding: 4
                text: step.sheet.durationText
                color: Theme.primaryText
                font.family: TypeScale.mono
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
    }
}
