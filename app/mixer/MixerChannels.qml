// The mixer's channel row: one strip per stem in the order the user gave
// them (drag a strip by its body onto another to move it; not while the
// mixer is locked), a hairline, the click strip and the master strip, all
// max(W / (n + 2), 64) wide; a right-click on a stem strip offers to delete
// the stem. While a click-only entry plays without a song, only the click
// and master strips stand, centred and wider.
//     MixerChannels { host: screen.host; width: ...; height: ... }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

Rectangle {
    id: root

    property MixerHost host
    readonly property MixerChannelsModel viewModel: row

    color: Theme.mixerBg
    clip: true

    MixerChannelsModel {
        id: row
        app: AppState
        rowWidth: root.width
    }

    // The faders fill the strips, all of one length with their tops in
    // line: the height the tallest set of other controls leaves (the click
    // strip's tempo controls included while folded out), at least 120.
    // Each strip reports the height of its controls besides the fader.
    property real stemChrome: 0
    property real clickChrome: 0
    property real masterChrome: 0
    readonly property real clickFold: Math.max(songClick.syncFoldHeight,
                                               clickOnlyLoader.item ? clickOnlyFold : 0)
    // The fold of the click-only row's click strip (the row sets it; Qt 6.4
    // cannot cast to an inline component).
    property real clickOnlyFold: 0
    readonly property real faderHeight: Math.max(120, height - 14 - Math.max(stemChrome, clickChrome + clickFold, masterChrome))

    component StripDivider: Rectangle {
        width: 1
        height: root.height
        color: Theme.alpha("white", 0.04)
    }

    // ---- a song: stems, click, master ----------------------------------------
    Flickable {
        id: songRow
        objectName: "songRow"
        anchors.fill: parent
        visible: row.layout === "song"
        contentWidth: stems.width + 1 + 2 * row.stripWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentWidth > width && row.draggedItem === ""
        clip: true

        Item {
            id: stems
            objectName: "stems"
            width: row.orderedKeys.length * row.stripWidth
            height: root.height

            Repeater {
                model: row.stemNames
                delegate: Item {
                    id: slot
                    required property string modelData
                    readonly property int place: Array.from(row.orderedKeys).indexOf(modelData)
                    objectName: "slot_" + modelData
                    x: place * row.stripWidth
                    width: row.stripWidth
                    height: root.height
                    opacity: row.draggedItem === modelData ? 0.4 : 1.0
                    z: row.draggedItem === modelData ? 1 : 0
                    Behavior on x {
                        enabled: row.draggedItem !== ""
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }

                    // Presses on the strip's body (not its controls) drag it or open its menu.
                    MouseArea {
                        id: grab
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        drag.target: AppState.mixerLocked ? null : ghost
                        drag.threshold: 6
                        onPressed: (m) => {
                            if (m.button === Qt.RightButton) {
                                stripMenu.stem = slot.modelData
                                stripMenu.popup()
                                return
                            }
                            const p = mapToItem(root, m.x, m.y)
                            ghost.x = p.x - ghost.width / 2
                            ghost.y = p.y - ghost.height / 2
                            ghost.name = slot.modelData
                        }
                        drag.onActiveChanged: {
                            if (drag.active) {
                                if (!row.startDrag(slot.modelData)) return
                                ghost.Drag.active = true
                            }
                        }
                        onReleased: {
                            if (!ghost.Drag.active) return
                            const accepted = ghost.Drag.target !== null
                            if (accepted) ghost.Drag.drop()
                            ghost.Drag.active = false
                            if (!accepted) row.dragEnded()
                        }
                        onCanceled: {
                            ghost.Drag.active = false
                            row.dragEnded()
                        }
                    }

                    ChannelStrip {
                        objectName: "strip_" + slot.modelData
                        onImplicitHeightChanged: root.stemChrome = Math.max(root.stemChrome, implicitHeight - faderHeight)
                        faderHeight: root.faderHeight
                        anchors.fill: parent
                        host: root.host
                        instrumentName: slot.modelData
                        isAlt: slot.place % 2 === 1
                    }

                    // A strip takes drops of plain text: the dragged strip's name.
                    DropArea {
                        anchors.fill: parent
                        keys: ["text/plain"]
                        onEntered: row.dragEntered(slot.modelData)
                        onDropped: (drop) => {
                            row.performDrop()
                            drop.accept(Qt.MoveAction)
                        }
                    }
                }
            }
        }

        StripDivider { x: stems.width }

        ClickStrip {
            id: songClick
            objectName: "clickStrip"
            onImplicitHeightChanged: root.clickChrome = Math.max(root.clickChrome, implicitHeight - faderHeight - syncFoldHeight)
            faderHeight: root.faderHeight
            x: stems.width + 1
            width: row.stripWidth
            height: root.height
            host: root.host
        }
        MasterStrip {
            objectName: "masterStrip"
            onImplicitHeightChanged: root.masterChrome = Math.max(root.masterChrome, implicitHeight - faderHeight)
            faderHeight: root.faderHeight
            x: stems.width + 1 + row.stripWidth
            width: row.stripWidth
            height: root.height
            host: root.host
        }
    }

    // ---- a click-only entry: click and master, centred -------------------------
    BoundLoader {
        id: clickOnlyLoader
        objectName: "clickOnlyRow"
        anchors.fill: parent
        // A fresh click strip whenever this layout comes back.
        active: row.layout === "clickOnly"
        sourceComponent: Component { ClickOnlyRow {} }
    }

    // The click-only layout: its click strip and the master.
    component ClickOnlyRow: Item {
        Binding { target: root; property: "clickOnlyFold"; value: clickOnlyClick.syncFoldHeight }
        Row {
            anchors.centerIn: parent
            height: root.height
            ClickStrip {
                id: clickOnlyClick
                objectName: "clickOnlyClickStrip"
                onImplicitHeightChanged: root.clickChrome = Math.max(root.clickChrome, implicitHeight - faderHeight - syncFoldHeight)
                faderHeight: root.faderHeight
                width: row.clickOnlyStripWidth
                height: root.height
                host: root.host
            }
            StripDivider {}
            MasterStrip {
                objectName: "clickOnlyMasterStrip"
                onImplicitHeightChanged: root.masterChrome = Math.max(root.masterChrome, implicitHeight - faderHeight)
                faderHeight: root.faderHeight
                width: row.clickOnlyStripWidth
                height: root.height
                host: root.host
            }
        }
    }

    // ---- the strip under the pointer while it is dragged -------------------------
    Rectangle {
        id: ghost
        objectName: "dragGhost"
        property string name: ""
        visible: Drag.active
        width: Math.max(64, ghostText.implicitWidth + 24)
        height: 34
        radius: 6
        color: Theme.alpha(Theme.stripBg, 0.95)
        border.width: 1
        border.color: Display.channelColor(name)
        Drag.keys: ["text/plain"]
        Drag.mimeData: { "text/plain": ghost.name }
        Drag.supportedActions: Qt.MoveAction
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        VText {
            id: ghostText
            anchors.centerIn: parent
            text: Display.stripShortName(ghost.name)
            color: Display.channelColor(ghost.name)
            font.family: TypeScale.mono
            font.pixelSize: TypeScale.small
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }
    }

    // ---- deleting a stem ---------------------------------------------------------
    Menu {
        id: stripMenu
        objectName: "stripMenu"
        property string stem: ""
        padding: 4
        background: Rectangle {
            implicitWidth: 180
            radius: 6
            color: Theme.sheetBg
            border.width: 1
            border.color: Theme.alpha("white", 0.10)
        }
        MenuItem {
            id: deleteItem
            objectName: "deleteStem"
            text: "Delete " + stripMenu.stem
            onTriggered: row.askDelete(stripMenu.stem)
            contentItem: Row {
                spacing: 8
                leftPadding: 6
                SymbolIcon { symbol: "trash"; color: Theme.systemRed; width: 13; height: 13; anchors.verticalCenter: parent.verticalCenter }
                VText {
                    text: deleteItem.text
                    color: Theme.systemRed
                    font.family: TypeScale.sans
                    font.pixelSize: TypeScale.body
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: 4
                color: deleteItem.highlighted ? Theme.alpha("white", 0.08) : "transparent"
            }
        }
    }

    SheetFrame {
        id: deleteAlert
        objectName: "deleteAlert"
        title: "Delete Stem"
        sheetWidth: 380
        visible: row.showDeleteConfirm
        onClosed: if (row.showDeleteConfirm) row.cancelDelete()

        VText {
            width: parent.width
            text: row.deleteMessage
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
                onClicked: row.cancelDelete()
            }
            VButton {
                objectName: "deleteConfirm"
                text: "Delete"
                prominent: true
                tint: Theme.systemRed
                onClicked: row.confirmDelete()
            }
        }
    }
}
