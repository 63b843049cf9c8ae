// One pre-separated stem: its kind's tile, the file name, the kind menu and
// the remove button. The row names its stem by id, so it edits that stem
// whatever its place in the list is by then.
import QtQuick
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Rectangle {
    id: row
    property ImportSheetModel sheet
    property string stemId: ""
    property string fileName: ""
    property string symbol: ""
    property color tint: Theme.systemOrange
    property int choice: 0
    // What is wrong with the file ("" when nothing).
    property string flag: ""

    implicitHeight: layout.implicitHeight + 16
    radius: 8
    color: flag.length > 0 ? Theme.alpha(Theme.systemRed, 0.10) : Theme.controlBg

    RowLayout {
        id: layout
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            radius: 5
            color: Theme.alpha(row.tint, 0.15)
            SymbolIcon { anchors.centerIn: parent; symbol: row.symbol; color: row.tint; width: 12; height: 12 }
        }
        Column {
            Layout.fillWidth: true
            spacing: 1
            VText {
                objectName: "stemName"
                width: parent.width
                text: row.fileName
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
                font.weight: Font.Medium
                elide: Text.ElideMiddle
            }
            VText {
                objectName: "stemFlag"
                visible: row.flag.length > 0
                text: row.flag
                color: Theme.systemRed
                font.family: TypeScale.sans
                font.pixelSize: 10
            }
        }
        ImportMenu {
            objectName: "stemType"
            Layout.preferredWidth: 130
            model: row.sheet.stemTypes
            textRole: "text"
            symbolRole: "symbol"
            currentIndex: row.choice
            onActivated: (index) => row.sheet.setStemType(row.stemId, index)
        }
        AbstractButtonIcon {
            objectName: "stemRemove"
            symbol: "xmark"
            tint: Theme.systemRed
            size: 10
            onClicked: row.sheet.removeStem(row.stemId)
        }
    }
}
