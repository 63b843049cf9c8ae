// The shared pop-up picker over a list of labels: a dark field with a chevron
// and a sheet-coloured list. Regular (default) is the editors' size; compact
// is the smaller one of the setlist sheets.
//     VPicker { model: editor.keyItems; currentIndex: editor.keyIndex
//               onActivated: (i) => editor.keyIndex = i }
//     VPicker { compact: true; model: ["Off", "1 bar"]; currentIndex: 1 }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ComboBox {
    id: picker

    property bool compact: false

    implicitHeight: compact ? 24 : 28
    font.family: TypeScale.sans
    font.pixelSize: compact ? 11 : 12
    contentItem: VText {
        leftPadding: 8
        rightPadding: picker.compact ? 20 : 22
        text: picker.currentIndex >= 0 ? picker.displayText : ""
        color: Theme.primaryText
        font: picker.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    indicator: SymbolIcon {
        x: picker.width - width - (picker.compact ? 7 : 8)
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.down"
        color: Theme.secondaryText
        width: 9
        height: 9
    }
    background: Rectangle {
        radius: picker.compact ? 5 : 6
        color: Theme.alpha("white", picker.hovered ? 0.10 : 0.06)
        border.width: 1
        border.color: Theme.alpha("white", picker.compact ? 0.10 : 0.12)
    }
    popup.background: Rectangle {
        radius: 6
        color: Theme.sheetBg
        border.width: 1
        border.color: Theme.alpha("white", 0.12)
    }
    delegate: ItemDelegate {
        id: option
        required property var modelData
        required property int index
        width: picker.width
        height: picker.compact ? 24 : 26
        highlighted: picker.highlightedIndex === index
        contentItem: VText {
            text: option.modelData
            color: Theme.primaryText
            font: picker.font
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: option.highlighted ? Theme.alpha(Theme.systemBlue, 0.35) : "transparent" }
    }
}
