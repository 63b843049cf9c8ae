// The channel effects panel: 420 wide at the right-hand edge of the mixer,
// a header with the channel's name and colour, the EQ / COMP / FX tabs,
// RESET (after a confirmation) and close, over a scroll area with the
// visible tab's sections. Everything it shows and edits comes from its
// panel model (ChannelEffectsPanelModel).
//     ChannelEffectsPanel { panel: container.panel; anchors.right: parent.right; height: parent.height }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui

Item {
    id: root
    required property var panel
    width: 420
    implicitWidth: 420
    implicitHeight: 640

    component Caption: VText {
        font.family: TypeScale.mono
        font.pixelSize: 8
        font.weight: TypeScale.heavy
        font.letterSpacing: 2
        color: Theme.neveGoldDim
    }
    component HLine: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        property real strength: 0.4
        color: Theme.alpha(Theme.neveBorder, strength)
    }
    // The header row above a tab's section (EQ, COMP).
    component TabHeaderRow: Rectangle {
        default property alias items: row.data
        width: parent ? parent.width : 0
        height: row.implicitHeight + 24
        color: Theme.nevePanel
        RowLayout {
            id: row
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.neveBg
    }

    Column {
        anchors.fill: parent
        spacing: 0

        // ---- header ---------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: titleBlock.height
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Theme.nevePanel }
                    GradientStop { position: 1.0; color: Theme.neveBg }
                }
            }
            RowLayout {
                anchors.fill: parent
                spacing: 0

                Rectangle {
                    id: titleBlock
                    color: Theme.nevePanel
                    implicitWidth: titleRow.implicitWidth + 28
                    implicitHeight: titleRow.implicitHeight + 20
                    Layout.fillHeight: true
                    Row {
                        id: titleRow
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle {
                            width: 4; height: 22; radius: 2
                            color: root.panel.channelColor
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            spacing: 1
                            anchors.verticalCenter: parent.verticalCenter
                            VText {
                                objectName: "channelTitle"
                                text: root.panel.channelTitle
                                font.family: TypeScale.mono; font.pixelSize: 12; font.weight: Font.Black; font.letterSpacing: 2
                                color: Theme.neveCream
                            }
                            VText {
                                text: "CHANNEL STRIP"
                                font.family: TypeScale.mono; font.pixelSize: 7; font.letterSpacing: 3
                                color: Theme.neveGoldDim
                            }
                        }
                    }
                }

                Item { Layout.fillWidth: true }

                // Tabs.
                Item {
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    implicitWidth: tabRow.implicitWidth
                    implicitHeight: tabRow.implicitHeight
                    Row {
                        id: tabRow
                        spacing: 1
                        Repeater {
                            model: root.panel.tabs
                            Rectangle {
                                id: tab
                                required property string modelData
                                readonly property bool selected: root.panel.activeTab === modelData
                                objectName: "tab:" + modelData
                                implicitWidth: tabText.implicitWidth + 28
                                implicitHeight: tabText.implicitHeight + 16
                                color: selected ? root.panel.channelColor : Qt.rgba(0, 0, 0, 0.3)
                                VText {
                                    id: tabText
                                    anchors.centerIn: parent
                                    text: tab.modelData
                                    font.family: TypeScale.mono; font.pixelSize: 9; font.weight: TypeScale.heavy
                                    color: tab.selected ? "black" : Theme.neveGoldDim
                                }
                                MouseArea { anchors.fill: parent; onClicked: root.panel.activeTab = tab.modelData }
                            }
                        }
                    }
                    Rectangle {
                        anchors.fill: tabRow
                        radius: 3
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.alpha(Theme.neveBorder, 0.5)
                    }
                }

                // RESET.
                Rectangle {
                    objectName: "resetButton"
                    implicitWidth: resetRow.implicitWidth + 16
                    implicitHeight: 28
                    radius: 4
                    color: resetArea.pressed ? Theme.alpha(Theme.neveRed, 0.18) : Theme.alpha(Theme.neveRed, 0.08)
                    border.width: 1
                    border.color: Theme.alpha(Theme.neveRed, 0.2)
                    Row {
                        id: resetRow
                        anchors.centerIn: parent
                        spacing: 3
                        SymbolIcon {
                            symbol: "arrow.counterclockwise"
                            color: Theme.alpha(Theme.neveRed, 0.8)
                            width: 9; height: 9
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        VText {
                            text: "RESET"
                            font.family: TypeScale.mono; font.pixelSize: 8; font.weight: TypeScale.heavy
                            color: Theme.alpha(Theme.neveRed, 0.8)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    MouseArea { id: resetArea; anchors.fill: parent; onClicked: root.panel.showResetConfirm = true }
                }

                // Close.
                Rectangle {
                    objectName: "closeButton"
                    Layout.leftMargin: 8
                    Layout.rightMargin: 10
                    implicitWidth: 28
                    implicitHeight: 28
                    radius: 4
                    color: closeArea.pressed ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.3)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "xmark"
                        color: Theme.neveGoldDim
                        width: 10; height: 10
                    }
                    MouseArea { id: closeArea; anchors.fill: parent; onClicked: root.panel.close() }
                }
            }
            // The channel's colour along the top edge.
            Rectangle {
                width: parent.width
                height: 2
                color: Theme.alpha(root.panel.channelColor, 0.6)
            }
        }
        HLine { strength: 0.5 }

        // ---- the visible tab ------------------------------------------------
        Flickable {
            id: scroller
            objectName: "scroller"
            width: parent.width
            height: parent.height - header.height - 1
            contentWidth: width
            contentHeight: content.height + 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The scroll indicator, shown whenever there is more to scroll to.
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                policy: ScrollBar.AlwaysOn
                width: 8
                padding: 2
                contentItem: Rectangle {
                    implicitWidth: 4
                    radius: 2
                    visible: scroller.contentHeight > scroller.height
                    color: Theme.alpha(Theme.neveBorder, scrollBar.pressed ? 0.9 : 0.6)
                }
                background: Item {}
            }

            Column {
                id: content
                width: scroller.width
                spacing: 0

                // EQ.
                Column {
                    id: eqTab
                    visible: root.panel.activeTab === "EQ"
                    width: parent.width
                    readonly property bool eqOn: root.panel.control("eq.isEnabled").isOn
                    readonly property bool parametric: root.panel.control("eq.mode").index === 1
                    TabHeaderRow {
                        Caption { text: "EQ MODE" }
                        Item { Layout.fillWidth: true }
                        // NEVE / PARAM: the chain's own equaliser mode.
                        Item {
                            implicitWidth: modeRow.implicitWidth
                            implicitHeight: modeRow.implicitHeight
                            Row {
                                id: modeRow
                                spacing: 1
                                Repeater {
                                    model: root.panel.control("eq.mode").options
                                    Rectangle {
                                        id: modeButton
                                        required property int index
                                        required property string modelData
                                        readonly property bool selected: root.panel.control("eq.mode").index === index
                                        objectName: "mode:" + modelData
                                        implicitWidth: modeText.implicitWidth + 20
                                        implicitHeight: modeText.implicitHeight + 10
                                        color: selected ? Theme.neveGold : Qt.rgba(0, 0, 0, 0.3)
                                        VText {
                                            id: modeText
                                            anchors.centerIn: parent
                                            text: modeButton.modelData
                                            font.family: TypeScale.mono; font.pixelSize: 8; font.weight: TypeScale.heavy
                                            color: modeButton.selected ? "black" : Theme.neveGoldDim
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            onClicked: root.panel.control("eq.mode").choose(modeButton.index)
                                        }
                                    }
                                }
                            }
                            Rectangle {
                                anchors.fill: modeRow
                                radius: 2
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.neveBorder
                            }
                        }
                        Item { Layout.fillWidth: true }
                        ControlSwitch { control: root.panel.control("eq.isEnabled"); label: "EQ IN"; litColor: Theme.neveGold }
                    }
                    HLine {}
                    Item {
                        objectName: "eqBody"
                        width: parent.width
                        height: (eqTab.parametric ? paramEq.implicitHeight : neveEq.implicitHeight) + 32
                        opacity: eqTab.eqOn ? 1.0 : 0.4
                        NeveEQSection {
                            id: neveEq
                            objectName: "neveEQ"
                            visible: !eqTab.parametric
                            panel: root.panel
                            x: 16; y: 16
                            width: parent.width - 32
                        }
                        ParametricEQSection {
                            id: paramEq
                            objectName: "parametricEQ"
                            visible: eqTab.parametric
                            panel: root.panel
                            x: 16; y: 16
                            width: parent.width - 32
                        }
                    }
                }

                // COMP.
                Column {
                    visible: root.panel.activeTab === "COMP"
                    width: parent.width
                    TabHeaderRow {
                        Caption { text: "COMPRESSOR / LIMITER" }
                        Item { Layout.fillWidth: true }
                        ControlSwitch { control: root.panel.control("compressor.isEnabled"); label: "COMP IN"; litColor: Theme.neveGreen }
                    }
                    HLine {}
                    Item {
                        objectName: "compBody"
                        width: parent.width
                        height: comp.implicitHeight + 32
                        opacity: root.panel.control("compressor.isEnabled").isOn ? 1.0 : 0.4
                        CompressorSection {
                            id: comp
                            panel: root.panel
                            x: 16; y: 16
                            width: parent.width - 32
                        }
                    }
                }

                // FX.
                FXSection {
                    visible: root.panel.activeTab === "FX"
                    panel: root.panel
                    width: parent.width
                }
            }
        }
    }

    // A hairline along the left edge, over the content.
    Rectangle {
        width: 1
        height: parent.height
        color: Theme.alpha(Theme.neveBorder, 0.5)
        z: 10
    }

    // ---- reset confirmation ---------------------------------------------------
    Connections {
        target: root.panel
        function onShowResetConfirmChanged() {
            if (root.panel.showResetConfirm) resetDialog.open()
            else resetDialog.close()
        }
    }
    SheetFrame {
        id: resetDialog
        objectName: "resetDialog"
        title: root.panel.resetTitle
        sheetWidth: 360
        onClosed: root.panel.showResetConfirm = false
        VText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.panel.resetMessage
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
            color: Theme.secondaryText
        }
        footer: Row {
            spacing: 8
            VButton {
                objectName: "resetCancel"
                text: "Cancel"
                bordered: true
                onClicked: resetDialog.close()
            }
            VButton {
                objectName: "resetConfirm"
                text: root.panel.resetAction
                prominent: true
                tint: Theme.systemRed
                onClicked: { root.panel.resetCurrentTab(); resetDialog.close() }
            }
        }
    }
}
