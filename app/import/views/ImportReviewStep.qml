// Step 3: what the import will make: the song's card, its planned
// instruments as chips that wrap, and the actions the import will take.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Vellor.Ui
import Vellor.Import

Column {
    id: step
    property ImportSheetModel sheet
    readonly property var m: sheet ? sheet.model : null
    spacing: 16

    Rectangle {
        objectName: "summaryCard"
        width: step.width
        height: summaryRow.implicitHeight + 32
        radius: 12
        color: Theme.controlBg
        RowLayout {
            id: summaryRow
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 20
            Item {
                Layout.preferredWidth: 80
                Layout.preferredHeight: 80
                RoundedShape {
                    anchors.fill: parent
                    radius: 12
                    fillGradient: LinearGradient {
                        x1: 0; y1: 0; x2: 80; y2: 80
                        GradientStop { position: 0; color: Theme.alpha(Theme.systemGreen, 0.5) }
                        GradientStop { position: 1; color: Theme.alpha(Theme.systemTeal, 0.3) }
                    }
                }
                SymbolIcon { anchors.centerIn: parent; symbol: "music.note"; color: Theme.alpha("white", 0.8); width: 28; height: 28 }
            }
            Column {
                Layout.fillWidth: true
                spacing: 4
                VText {
                    objectName: "reviewTitle"
                    width: parent.width
                    text: step.m ? step.m.title : ""
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                }
                VText {
                    width: parent.width
                    text: step.m ? step.m.artist : ""
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
                Row {
                    objectName: "detailsLine"
                    spacing: 12
                    Repeater {
                        model: step.sheet.detailsLine
                        VText {
                            required property string modelData
                            text: modelData
                            color: Theme.secondaryText
                            font.family: TypeScale.mono
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
    }

    SeparationNote {
        objectName: "reviewSeparationNote"
        width: step.width
        sheet: step.sheet
    }

    Column {
        width: step.width
        spacing: 8
        Caption { text: "INSTRUMENTS"; spacing: 2 }
        FlowLayout {
            objectName: "chips"
            width: parent.width
            spacing: 6
            height: implicitHeight
            Repeater {
                model: step.sheet.chips
                Rectangle {
                    id: chip
                    required property int index
                    required property var model
                    objectName: "chip" + index
                    implicitWidth: chipRow.implicitWidth + 20
                    implicitHeight: chipRow.implicitHeight + 10
                    radius: height / 2
                    color: Theme.alpha(model.color, 0.10)
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon { symbol: chip.model.symbol; color: chip.model.color; width: 9; height: 9; anchors.verticalCenter: parent.verticalCenter }
                        VText {
                            objectName: "chipText"
                            text: chip.model.text
                            color: chip.model.color
                            font.family: TypeScale.mono
                            font.pixelSize: 10
                            font.bold: true
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "actionsBox"
        width: step.width
        height: actionsColumn.implicitHeight + 32
        radius: 12
        color: Theme.controlBg
        Column {
            id: actionsColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 6
            Caption { text: "IMPORT ACTIONS"; spacing: 2 }
            Repeater {
                model: step.sheet.actions
                Row {
                    id: action
                    required property int index
                    required property var model
                    objectName: "action" + index
                    spacing: 8
                    Item {
                        width: 20
                        height: 16
                        SymbolIcon { anchors.centerIn: parent; symbol: action.model.symbol; color: action.model.color; width: 11; height: 11 }
                    }
                    VText {
                        objectName: "actionText"
                        text: action.model.text
                        color: Theme.primaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 12
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
