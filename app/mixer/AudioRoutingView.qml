// The output-routing sheet (520 x 500): the output devices, with the one the
// output plays on checked and multi-output devices badged; for a
// multi-output device the stereo pair of the click and of every routed stem;
// and an information box. Everything shown lives in the audio graph's
// router, so choices take effect at once and stay while the app runs.
//     AudioRoutingView { screen: screenModel }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Mixer

SheetFrame {
    id: sheet

    property MixerScreenModel screen
    readonly property RoutingSheetModel routing: routingModel

    sheetWidth: 520
    sheetHeight: 500
    margin: 0
    visible: screen !== null && screen.showRoutingSheet
    onClosed: if (screen) screen.showRoutingSheet = false

    RoutingSheetModel {
        id: routingModel
        app: AppState
    }

    component Heading: VText {
        color: Theme.secondaryText
        font.family: TypeScale.mono
        font.pixelSize: 10
        font.weight: TypeScale.heavy
        font.letterSpacing: 1
    }

    Column {
        anchors.fill: parent
        spacing: 0

        // ---- header ----------------------------------------------------------------
        Item {
            id: header
            width: parent.width
            height: titles.implicitHeight + 40
            Column {
                id: titles
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                VText {
                    text: "Audio Routing"
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                VText {
                    text: "Route stems to individual outputs on your audio interface"
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                }
            }
            VButton {
                objectName: "routingClose"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark.circle.fill"
                symbolSize: 20
                padding: 0
                fg: Theme.secondaryText
                bg: "transparent"
                onClicked: sheet.screen.showRoutingSheet = false
            }
        }
        Divider { width: parent.width }

        // ---- devices, routing, information -----------------------------------------------
        ScrollView {
            id: scroll
            width: parent.width
            height: parent.height - header.height - footer.height - 2
            contentWidth: availableWidth
            contentHeight: sections.implicitHeight + 40
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Column {
                id: sections
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 20

                // Devices.
                Column {
                    width: parent.width
                    spacing: 10
                    Heading { text: "OUTPUT DEVICE" }

                    Row {
                        visible: routingModel.devices.length === 0
                        spacing: 6
                        topPadding: 8
                        bottomPadding: 8
                        SymbolIcon { symbol: "speaker.slash"; color: Theme.secondaryText; width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter }
                        VText {
                            text: "No output devices found"
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 13
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }

                    Repeater {
                        model: sheet.routing.devices
                        delegate: Rectangle {
                            id: deviceRow
                            required property var modelData // a RoutingDevice
                            required property int index
                            objectName: "device_" + modelData.name
                            width: sections.width
                            height: deviceContent.implicitHeight + 16
                            radius: 8
                            color: modelData.selected ? Theme.alpha(Theme.systemTeal, 0.08)
                                 : deviceMouse.containsMouse ? Theme.alpha("white", 0.03) : "transparent"
                            border.width: 1
                            border.color: modelData.selected ? Theme.alpha(Theme.systemTeal, 0.3)
                                                             : Theme.alpha(Theme.secondaryText, 0.1)
                            Row {
                                id: deviceContent
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                SymbolIcon {
                                    symbol: deviceRow.modelData.selected ? "checkmark.circle.fill" : "circle"
                                    color: deviceRow.modelData.selected ? Theme.systemTeal : Theme.secondaryText
                                    width: 16; height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    spacing: 2
                                    anchors.verticalCenter: parent.verticalCenter
                                    VText {
                                        text: deviceRow.modelData.name
                                        color: Theme.primaryText
                                        font.family: TypeScale.sans
                                        font.pixelSize: 13
                                        font.weight: deviceRow.modelData.selected ? Font.DemiBold : Font.Normal
                                    }
                                    VText {
                                        text: deviceRow.modelData.caption
                                        color: Theme.secondaryText
                                        font.family: TypeScale.mono
                                        font.pixelSize: 11
                                    }
                                }
                            }
                            Rectangle {
                                visible: deviceRow.modelData.multi
                                anchors.right: parent.right
                                anchors.rightMargin: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: badgeText.implicitWidth + 12
                                height: badgeText.implicitHeight + 4
                                radius: 3
                                color: Theme.alpha(Theme.systemTeal, 0.1)
                                VText {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "MULTI-OUT"
                                    color: Theme.systemTeal
                                    font.family: TypeScale.mono
                                    font.pixelSize: 8
                                    font.weight: TypeScale.heavy
                                }
                            }
                            MouseArea {
                                id: deviceMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: sheet.routing.selectDevice(deviceRow.index)
                            }
                        }
                    }

                    VText {
                        objectName: "routingError"
                        visible: text.length > 0
                        width: parent.width
                        text: routingModel.error
                        wrapMode: Text.WordWrap
                        color: Theme.systemRed
                        font.family: TypeScale.sans
                        font.pixelSize: 12
                    }
                }

                // Channel routing, for a multi-output device.
                Column {
                    objectName: "channelRouting"
                    visible: routingModel.multiChannel
                    width: parent.width
                    spacing: 10
                    Heading { text: "CHANNEL ROUTING" }
                    Repeater {
                        model: sheet.routing.rows
                        delegate: Rectangle {
                            id: routeRow
                            required property var modelData // a RoutingRow
                            objectName: "route_" + modelData.name
                            width: sections.width
                            height: picker.height + 12
                            radius: 6
                            color: Theme.alpha(Theme.secondaryText, 0.03)
                            Row {
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                Row {
                                    width: 100
                                    spacing: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    Rectangle {
                                        width: 8; height: 8; radius: 4
                                        color: routeRow.modelData.color
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                    VText {
                                        text: routeRow.modelData.label
                                        color: routeRow.modelData.color
                                        font.family: TypeScale.mono
                                        font.pixelSize: 11
                                        font.weight: Font.Bold
                                        anchors.verticalCenter: parent.verticalCenter
                                    }
                                }
                                ComboBox {
                                    id: picker
                                    objectName: "picker_" + routeRow.modelData.name
                                    width: 140
                                    height: 26
                                    model: sheet.routing.pairLabels
                                    currentIndex: routeRow.modelData.pair
                                    onActivated: (i) => sheet.routing.routeRow(routeRow.modelData.name, i)
                                    font.family: TypeScale.mono
                                    font.pixelSize: 11
                                    contentItem: VText {
                                        leftPadding: 10
                                        text: picker.displayText
                                        color: Theme.primaryText
                                        font: picker.font
                                        verticalAlignment: Text.AlignVCenter
                                    }
                                    indicator: SymbolIcon {
                                        x: picker.width - width - 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: "chevron.down"
                                        color: Theme.secondaryText
                                        width: 10; height: 10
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
                                        id: option
                                        required property string modelData
                                        required property int index
                                        width: picker.width
                                        height: 26
                                        highlighted: picker.highlightedIndex === index
                                        contentItem: VText {
                                            text: option.modelData
                                            color: Theme.primaryText
                                            font: picker.font
                                            verticalAlignment: Text.AlignVCenter
                                        }
                                        background: Rectangle {
                                            color: option.highlighted ? Theme.alpha(Theme.systemTeal, 0.25) : "transparent"
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Information.
                Rectangle {
                    objectName: "routingInfo"
                    width: parent.width
                    height: info.implicitHeight + 24
                    radius: 8
                    color: Theme.alpha(Theme.secondaryText, 0.05)
                    Column {
                        id: info
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Row {
                            spacing: 6
                            SymbolIcon {
                                symbol: routingModel.multiChannel ? "checkmark.circle.fill" : "info.circle"
                                color: routingModel.multiChannel ? Theme.systemGreen : Theme.secondaryText
                                width: 13; height: 13
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            VText {
                                objectName: "routingInfoTitle"
                                width: info.width - 19
                                text: routingModel.multiChannel ? "Multi-channel output ready"
                                    : "Connect a multi-output USB interface (Focusrite, MOTU, Behringer) for stem routing"
                                wrapMode: Text.WordWrap
                                color: routingModel.multiChannel ? Theme.primaryText : Theme.secondaryText
                                font.family: TypeScale.sans
                                font.pixelSize: routingModel.multiChannel ? 12 : 11
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        VText {
                            visible: routingModel.multiChannel
                            width: parent.width
                            text: "Each stem routes to a separate output pair. Your sound engineer mixes each instrument on the board."
                            wrapMode: Text.WordWrap
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }

        Divider { width: parent.width }

        // ---- footer --------------------------------------------------------------------
        Item {
            id: footer
            width: parent.width
            height: 68
            VButton {
                objectName: "refreshDevices"
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "Refresh Devices"
                mono: false
                fontSize: TypeScale.title
                fg: Theme.secondaryText
                bg: "transparent"
                onClicked: sheet.routing.refreshDevices()
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                VButton {
                    objectName: "autoRoute"
                    visible: routingModel.multiChannel
                    text: "Auto-Route"
                    prominent: true
                    tint: Theme.systemTeal
                    onClicked: sheet.routing.autoRoute()
                }
                VButton {
                    objectName: "routingDone"
                    text: "Done"
                    prominent: true
                    onClicked: sheet.screen.showRoutingSheet = false
                }
            }
        }
    }
}
