// A pop-up menu of the sheet on the dark fill, its items optionally with a
// symbol (symbolRole) in the item's colour (the "color" role).
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ComboBox {
    id: menu
    property string symbolRole: ""

    implicitHeight: 26
    font.family: TypeScale.sans
    font.pixelSize: 12
    focusPolicy: Qt.NoFocus

    contentItem: VText {
        leftPadding: 10
        rightPadding: 20
        text: menu.displayText
        color: Theme.primaryText
        font: menu.font
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    indicator: SymbolIcon {
        x: menu.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.down"
        color: Theme.secondaryText
        width: 10
        height: 10
    }
    background: Rectangle {
        radius: 5
        color: Theme.alpha("white", menu.hovered ? 0.10 : 0.06)
        border.width: 1
        border.color: Theme.alpha("white", 0.10)
    }
    delegate: ItemDelegate {
        id: item
        required property int index
        required property var model
        width: menu.popup.width
        height: 26
        highlighted: menu.highlightedIndex === index
        contentItem: Row {
            spacing: 6
            SymbolIcon {
                visible: menu.symbolRole.length > 0
                anchors.verticalCenter: parent.verticalCenter
                symbol: visible ? item.model[menu.symbolRole] : ""
                color: visible ? item.model["color"] : "transparent"
                width: 12
                height: 12
            }
            VText {
                anchors.verticalCenter: parent.verticalCenter
                text: menu.textRole.length > 0 ? item.model[menu.textRole] : item.model.modelData
                color: Theme.primaryText
                font: menu.font
            }
        }
        background: Rectangle { color: item.highlighted ? Theme.alpha(Theme.systemBlue, 0.5) : "transparent" }
    }
    popup.background: Rectangle {
        color: Theme.sheetBg
        radius: 6
        border.width: 1
        border.color: Theme.alpha("white", 0.12)
    }
}
