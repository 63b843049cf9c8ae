// One setlist on the library screen: the badge with the number of entries,
// the name, "N songs", the total time and the transition mode in the editor's words, and a
// play symbol. Clicking opens the editor: until it shows (the setlist's
// file waits its turn on the store's worker) the play symbol gives way to
// "Opening…" with a spinner. A drag moves the card among the others (the
// screen model does the moving); the context menu exports or deletes.
//     SetlistCard { row: <SetlistCardRow>; screen: screenModel }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Setlists

Item {
    id: card

    required property var row
    property SetlistScreenModel screen
    // Where the drag's pointer point lives: outside the cards, which move
    // while the drag goes on.
    property Item dragLayer
    readonly property bool opening: screen !== null && screen.openingSetlistId === row.setlistId

    implicitHeight: 88
    opacity: row.dimmed ? 0.4 : 1.0

    Rectangle {
        id: face
        width: card.width
        height: card.height
        radius: 12
        color: Theme.alpha(Theme.quaternaryFill, 0.3)
        border.width: 1
        border.color: card.opening ? Theme.alpha(Theme.systemGreen, 0.5) : Theme.alpha("white", 0.05)

        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            Rectangle {
                objectName: "cardBadge"
                width: 56
                height: 56
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0.0; color: Theme.alpha(Theme.systemPurple, 0.6) }
                    GradientStop { position: 1.0; color: Theme.alpha(Theme.systemBlue, 0.4) }
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    SymbolIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: "music.note.list"
                        color: "white"
                        width: 18
                        height: 18
                    }
                    VText {
                        objectName: "cardEntryCount"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: card.row.entryCount
                        color: "white"
                        font.family: TypeScale.mono
                        font.pixelSize: 10
                        font.weight: Font.Bold
                    }
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                VText {
                    objectName: "cardName"
                    text: card.row.name
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, card.width - 180)
                }
                Row {
                    spacing: 12
                    Repeater {
                        model: [
                            { symbol: "music.note", text: card.row.songsText, name: "cardSongs" },
                            { symbol: "clock", text: card.row.durationText, name: "cardDuration" },
                            { symbol: "arrow.right.circle", text: card.row.transitionText, name: "cardTransition" }
                        ]
                        Row {
                            id: fact
                            required property var modelData
                            spacing: 4
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: fact.modelData.symbol
                                color: Theme.secondaryText
                                width: 11
                                height: 11
                            }
                            VText {
                                objectName: fact.modelData.name
                                text: fact.modelData.text
                                color: Theme.secondaryText
                                font.family: TypeScale.sans
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }
        }

        SymbolIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: !card.opening
            symbol: "play.circle.fill"
            color: Theme.systemGreen
            width: 28
            height: 28
        }

        Row {
            objectName: "cardOpening"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: card.opening
            spacing: 6
            VSpinner {
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                color: Theme.systemGreen
            }
            VText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Opening…"
                color: Theme.systemGreen
                font.family: TypeScale.sans
                font.pixelSize: 11
                font.weight: Font.Medium
            }
        }

        MouseArea {
            id: mouse
            objectName: "cardMouse"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            drag.target: pointer
            drag.threshold: 6
            onPressed: (m) => {
                const p = mouse.mapToItem(pointer.parent, m.x, m.y)
                pointer.x = p.x
                pointer.y = p.y
            }
            onClicked: (m) => {
                if (m.button === Qt.RightButton) menuComponent.createObject(card).popup()
                else card.screen.openSetlist(card.row.setlistId)
            }
            drag.onActiveChanged: if (drag.active) card.screen.startDrag(card.row.setlistId)
            onReleased: {
                if (!drag.active) return
                // Dropped on a card: that card's drop area saves the order;
                // anywhere else the drag just ends.
                if (pointer.Drag.drop() !== Qt.MoveAction) card.screen.endDrag()
            }
        }
    }

    // The pointer's point while this card is dragged.
    Item {
        id: pointer
        parent: card.dragLayer ? card.dragLayer : card
        width: 1
        height: 1
        Drag.active: mouse.drag.active
        Drag.keys: ["vellor/setlist"]
    }

    DropArea {
        objectName: "cardDropArea"
        anchors.fill: parent
        keys: ["vellor/setlist"]
        onEntered: (d) => { d.accept(Qt.MoveAction); card.screen.dragEntered(card.row.setlistId) }
        onDropped: (d) => { card.screen.drop(); d.accept(Qt.MoveAction) }
    }

    Component {
        id: menuComponent
        VMenu {
            id: menu
            objectName: "cardMenu"
            // Made for one right-click, gone once it has closed.
            onClosed: destroy()
            VMenuItem {
                objectName: "exportItem"
                text: "Export as ZIP"
                symbol: "square.and.arrow.up"
                onTriggered: card.screen.exportSetlist(card.row.setlistId)
            }
            MenuSeparator {
                contentItem: Rectangle { implicitHeight: 1; color: Theme.separator }
            }
            VMenuItem {
                objectName: "deleteItem"
                text: "Delete"
                symbol: "trash"
                destructive: true
                onTriggered: card.screen.requestDelete(card.row.setlistId)
            }
        }
    }
}
