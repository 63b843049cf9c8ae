// The song page's stems: "INSTRUMENTS" with the counter, a grid of three
// columns of cards (drag one onto another to reorder; right-click for its
// menu), the hint line and the delete confirmation.
//     InstrumentsSection { stems: pageModel.stems }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Song

Column {
    id: section

    property InstrumentsSectionModel stems

    spacing: 12

    Item {
        width: parent.width
        height: caption.implicitHeight
        SectionCaption {
            id: caption
            text: "INSTRUMENTS"
            size: 10
        }
        VText {
            objectName: "stemCounter"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: section.stems ? section.stems.counterText : ""
            color: section.stems && section.stems.atLimit ? Theme.systemRed : Theme.secondaryText
            font.family: TypeScale.mono
            font.pixelSize: 9
            font.weight: Font.Medium
        }
    }

    Grid {
        id: grid
        objectName: "stemGrid"
        width: parent.width
        columns: 3
        columnSpacing: 8
        rowSpacing: 8
        readonly property real cellWidth: Math.max(10, (width - 2 * columnSpacing) / 3)

        // Cards a drag passes over slide aside; other changes lay out at once.
        move: Transition {
            enabled: section.stems !== null && section.stems.draggedItem !== ""
            NumberAnimation { properties: "x,y"; duration: 200; easing.type: Easing.InOutQuad }
        }

        Repeater {
            model: section.stems
            delegate: InstrumentCard {
                id: cardItem
                required property var model
                key: model.key
                title: model.title
                mode: model.mode
                symbol: model.symbol
                tint: model.tint
                objectName: "card_" + model.key
                width: grid.cellWidth
                opacity: section.stems.draggedItem === model.key ? 0.4 : 1

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    property bool dragging: false
                    property point start
                    // The key whose place in the grid is under the pointer
                    // (places, not the sliding cards, so a card on its way
                    // is never taken for its old place); "" outside.
                    function keyAt(mouse) {
                        const p = mapToItem(grid, mouse.x, mouse.y)
                        if (p.x < 0 || p.y < 0 || p.x >= grid.width || p.y >= grid.height) return ""
                        const col = Math.floor(p.x / (grid.cellWidth + grid.columnSpacing))
                        const row = Math.floor(p.y / (cardItem.height + grid.rowSpacing))
                        const keys = section.stems.orderedKeys
                        const i = row * grid.columns + col
                        return col < grid.columns && i < keys.length ? keys[i] : ""
                    }
                    onPressed: (mouse) => {
                        start = Qt.point(mouse.x, mouse.y)
                        if (mouse.button === Qt.RightButton) {
                            cardMenu.key = cardItem.key
                            cardMenu.first = cardItem.model.first
                            cardMenu.last = cardItem.model.last
                            cardMenu.popup()
                        }
                    }
                    onPositionChanged: (mouse) => {
                        if (!(mouse.buttons & Qt.LeftButton)) return
                        if (!dragging) {
                            if (Math.abs(mouse.x - start.x) + Math.abs(mouse.y - start.y) < 4) return
                            dragging = true
                            section.stems.startDrag(cardItem.key)
                        }
                        const target = keyAt(mouse)
                        if (target !== "") section.stems.dragEntered(target)
                    }
                    onReleased: (mouse) => {
                        if (!dragging) return
                        dragging = false
                        if (keyAt(mouse) !== "") section.stems.performDrop()
                        else section.stems.dragEnded()
                    }
                }
            }
        }
    }

    Row {
        objectName: "stemHint"
        topPadding: 4
        spacing: 6
        readonly property color tint: section.stems && section.stems.atLimit
                                      ? Theme.alpha(Theme.systemOrange, 0.7)
                                      : Theme.alpha(Theme.secondaryText, 0.6)
        SymbolIcon {
            anchors.verticalCenter: hintText.verticalCenter
            symbol: section.stems ? section.stems.hintSymbol : ""
            color: parent.tint
            width: 10
            height: 10
        }
        VText {
            id: hintText
            objectName: "stemHintText"
            text: section.stems ? section.stems.hintText : ""
            color: parent.tint
            font.family: TypeScale.sans
            font.pixelSize: 10
        }
    }

    // ---- a card's menu ----------------------------------------------------------------
    VMenu {
        id: cardMenu
        objectName: "cardMenu"
        property string key: ""
        property bool first: false
        property bool last: false
        VMenuItem {
            objectName: "deleteStem"
            text: "Delete " + cardMenu.key
            symbol: "trash"
            destructive: true
            onTriggered: section.stems.askDelete(cardMenu.key)
        }
        MenuSeparator {}
        VMenuItem {
            objectName: "moveLeft"
            text: "Move Left"
            symbol: "arrow.left"
            visible: !cardMenu.first
            height: visible ? implicitHeight : 0
            onTriggered: section.stems.moveItem(cardMenu.key, -1)
        }
        VMenuItem {
            objectName: "moveRight"
            text: "Move Right"
            symbol: "arrow.right"
            visible: !cardMenu.last
            height: visible ? implicitHeight : 0
            onTriggered: section.stems.moveItem(cardMenu.key, 1)
        }
    }

    // ---- deleting a stem ---------------------------------------------------------------
    SheetFrame {
        objectName: "deleteAlert"
        title: "Delete Stem"
        sheetWidth: 380
        visible: section.stems !== null && section.stems.showDeleteConfirm
        onClosed: if (section.stems.showDeleteConfirm) section.stems.cancelDelete()

        VText {
            width: parent.width
            text: section.stems ? section.stems.deleteMessage : ""
            wrapMode: Text.WordWrap
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
        }

        footer: Row {
            spacing: 8
            VButton {
                objectName: "deleteCancel"
                text: "Cancel"
                bordered: true
                onClicked: section.stems.cancelDelete()
            }
            VButton {
                objectName: "deleteConfirm"
                text: "Delete"
                prominent: true
                tint: Theme.systemRed
                onClicked: section.stems.confirmDelete()
            }
        }
    }
}
