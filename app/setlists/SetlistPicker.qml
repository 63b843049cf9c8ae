// A dark pop-up picker of the setlist sheets over a list of labels.
//     SetlistPicker { model: ["Off", "1 bar"]; currentIndex: 1; onActivated: (i) => ... }
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ComboBox {
    id: picker
    height: 24
    font.family: TypeScale.sans
    font.pixelSize: 11
    contentItem: Text {
        leftPadding: 8
        rightPadding: 20
        text: picker.displayText
        color: Theme.primaryText
        font: picker.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    indicator: SymbolIcon {
        x: picker.width - width - 7
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.down"
        color: Theme.secondaryText
        width: 9
        height: 9
    }
    background: Rectangle {
        radius: 5
        color: Theme.alpha("white", picker.hovered ? 0.10 : 0.06)
        border.width: 1
        border.color: Theme.alpha("white", 0.10)
    }
    popup.background: Rectangle {
        radius: 6
        color: Theme.sheetBg
        border.width: 1
        border.color: Theme.alpha("white", 0.12)
    }
    delegate: ItemDelegate {
        required property string modelData
        required property int index
        width: picker.width
        height: 24
        highlighted: picker.highlightedIndex === index
        contentItem: Text {
            text: parent.modelData
            color: Theme.primaryText
            font: picker.font
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: parent.highlighted ? Theme.alpha(Theme.systemBlue, 0.35) : "transparent" }
    }
}
