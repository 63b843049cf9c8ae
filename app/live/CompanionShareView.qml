// The companion share sheet (460 x 680, scrolling): the online card (a
// session on the hosted relay: join code, QR code, address, bandmates
// online), "OR", the local card (the local companion server: network status,
// QR code, address, phones connected) and the connection steps. The network
// setup guide opens over it from the status card's help button. Closing the
// sheet stops neither the server nor the session.
//     CompanionShareView { }   // reads `AppState`; open() to show
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Live

SheetFrame {
    id: sheet

    readonly property CompanionShareModel share: shareModel

    sheetWidth: 460
    sheetHeight: 680
    margin: 0

    CompanionShareModel {
        id: shareModel
        app: AppState
    }

    // ---- parts shared by both cards -------------------------------------------------

    // A card: a tinted ground and outline, brighter while its way is on.
    component ShareCard: Rectangle {
        id: card
        property color tint
        property bool active: false
        default property alias rows: cardColumn.data
        width: parent ? parent.width : 0
        height: cardColumn.implicitHeight + 32
        radius: 12
        color: Theme.alpha(tint, 0.03)
        border.width: 1
        border.color: Theme.alpha(tint, active ? 0.3 : 0.1)
        Column {
            id: cardColumn
            x: 16
            y: 16
            width: card.width - 32
            spacing: 14
        }
    }

    // A card's header: symbol, caption and, while on, the count.
    component CardHeader: Item {
        id: cardHeader
        property string symbol
        property string caption
        property color tint
        property bool showCount: false
        property string countText
        width: parent ? parent.width : 0
        height: Math.max(captionText.implicitHeight, 14)
        SymbolIcon {
            id: headerIcon
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            symbol: cardHeader.symbol
            color: cardHeader.tint
        }
        VText {
            id: captionText
            anchors.left: headerIcon.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: cardHeader.caption
            color: cardHeader.tint
            font.family: TypeScale.mono
            font.pixelSize: 10
            font.weight: TypeScale.heavy
            font.letterSpacing: 1
        }
        Row {
            visible: cardHeader.showCount
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: cardHeader.tint
            }
            VText {
                objectName: cardHeader.objectName + "Count"
                text: cardHeader.countText
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 10
            }
        }
    }

    component CardText: VText {
        width: parent ? parent.width : 0
        color: Theme.secondaryText
        font.family: TypeScale.sans
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }

    // The on/off switch; it shows `on` and never flips itself: a press asks
    // the model, and the switch follows what the model then publishes.
    component ShareSwitch: Switch {
        id: control
        property bool on: false
        property color tint
        checkable: false
        checked: on
        padding: 0
        implicitWidth: 38
        implicitHeight: 22
        focusPolicy: Qt.NoFocus
        opacity: enabled ? 1.0 : 0.45
        indicator: Rectangle {
            x: 0
            y: 0
            implicitWidth: 38
            implicitHeight: 22
            radius: 11
            color: control.checked ? control.tint : Theme.alpha("white", 0.16)
            Rectangle {
                x: control.checked ? parent.width - width - 2 : 2
                y: 2
                width: 18
                height: 18
                radius: 9
                color: "white"
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }
        contentItem: Item {}
    }

    // The switch row: a dot, the state and the switch.
    component SwitchRow: Item {
        id: switchRow
        property bool on: false
        property color tint
        property string activeText
        property string idleText
        property bool switchEnabled: true
        signal switchClicked()
        width: parent ? parent.width : 0
        height: Math.max(stateText.implicitHeight, rowSwitch.implicitHeight)
        Rectangle {
            id: dot
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: switchRow.on ? switchRow.tint : Theme.alpha(Theme.systemRed, 0.5)
        }
        VText {
            id: stateText
            objectName: switchRow.objectName + "State"
            anchors.left: dot.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: switchRow.on ? switchRow.activeText : switchRow.idleText
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: 13
            font.weight: Font.Medium
        }
        ShareSwitch {
            id: rowSwitch
            objectName: switchRow.objectName + "Switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            on: switchRow.on
            tint: switchRow.tint
            enabled: switchRow.switchEnabled
            onClicked: switchRow.switchClicked()
        }
    }

    // The QR code of an address with its caption; left out when the address
    // cannot be encoded.
    component QrBlock: Column {
        id: qrBlock
        property string text
        property string caption
        readonly property alias encodable: code.encodable
        visible: code.encodable
        spacing: 6
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        QrCodeItem {
            id: code
            objectName: qrBlock.objectName + "Code"
            width: 160
            height: 160
            radius: 10
            text: qrBlock.text
            anchors.horizontalCenter: parent.horizontalCenter
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qrBlock.caption
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: 10
        }
    }

    // "Copy", or "Copied!" in the card's colour for a moment after a press.
    component CopyButton: VButton {
        property bool done: false
        property color tint
        text: done ? "Copied!" : "Copy"
        mono: false
        fontSize: 10
        fg: done ? tint : Theme.secondaryText
        bg: Theme.alpha("white", 0.06)
        horizontalPadding: 10
        verticalPadding: 4
        radius: height / 2
    }

    // ---- the sheet ------------------------------------------------------------------

    ScrollView {
        id: scroll
        objectName: "shareScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: content.implicitHeight + 48
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        clip: true

        Column {
            id: content
            objectName: "shareContent"
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 20

            // Header.
            Column {
                width: parent.width
                spacing: 12
                Item {
                    width: parent.width
                    height: Math.max(sheetTitle.implicitHeight, shareDone.implicitHeight)
                    VText {
                        id: sheetTitle
                        anchors.verticalCenter: parent.verticalCenter
                        text: "COMPANION VIEWER"
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 12
                        font.weight: TypeScale.heavy
                        font.letterSpacing: 2
                    }
                    VButton {
                        id: shareDone
                        objectName: "shareDone"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Done"
                        mono: false
                        fontSize: 13
                        fg: Theme.secondaryText
                        bg: "transparent"
                        onClicked: sheet.close()
                    }
                }
                VText {
                    width: parent.width
                    text: "Bandmates see the setlist, visual click, and notes on their phone or tablet."
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            // Online: a session on the hosted relay.
            ShareCard {
                objectName: "onlineSection"
                tint: Theme.systemGreen
                active: shareModel.hostedActive

                CardHeader {
                    objectName: "onlineHeader"
                    symbol: "globe"
                    caption: "SHARE ONLINE"
                    tint: Theme.systemGreen
                    showCount: shareModel.hostedActive
                    countText: shareModel.onlineCountText
                }
                CardText { text: "Share a code with bandmates — works from anywhere, no WiFi setup needed." }
                SwitchRow {
                    objectName: "online"
                    tint: Theme.systemGreen
                    on: shareModel.hostedActive
                    activeText: "Session Active"
                    idleText: "Session Off"
                    switchEnabled: !shareModel.hostedPending
                    onSwitchClicked: shareModel.setOnlineSwitch(!shareModel.hostedActive)
                }
                CardText {
                    objectName: "hostedError"
                    visible: shareModel.hostedError.length > 0
                    text: shareModel.hostedError
                    color: Theme.systemRed
                }
                Column {
                    objectName: "onlineActive"
                    visible: shareModel.hostedActive
                    width: parent.width
                    spacing: 14

                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: 4
                        bottomPadding: 4
                        spacing: 8
                        VText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "SHARE CODE"
                            color: Theme.secondaryText
                            font.family: TypeScale.mono
                            font.pixelSize: 9
                            font.weight: TypeScale.heavy
                            font.letterSpacing: 1
                        }
                        Row {
                            objectName: "codeBoxes"
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 6
                            Repeater {
                                model: shareModel.shareCodeCharacters
                                Rectangle {
                                    required property string modelData
                                    required property int index
                                    objectName: "codeBox" + index
                                    width: 38
                                    height: 48
                                    radius: 8
                                    color: Theme.alpha("white", 0.08)
                                    VText {
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        color: "white"
                                        font.family: TypeScale.mono
                                        font.pixelSize: 28
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                        }
                        VText {
                            objectName: "codeCaption"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Bandmates enter this at " + shareModel.shareHost
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 10
                        }
                    }
                    QrBlock {
                        objectName: "onlineQr"
                        text: shareModel.shareURL
                        caption: "Scan to join instantly"
                    }
                    Rectangle {
                        objectName: "onlineAddress"
                        width: parent.width
                        height: Math.max(onlineUrl.implicitHeight, onlineCopy.implicitHeight) + 20
                        radius: 8
                        color: Theme.alpha("white", 0.03)
                        TextInput {
                            id: onlineUrl
                            objectName: "onlineUrl"
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 30 - onlineCopy.width
                            text: shareModel.shareURL
                            readOnly: true
                            selectByMouse: true
                            clip: true
                            color: Theme.systemGreen
                            font.family: TypeScale.mono
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                        CopyButton {
                            id: onlineCopy
                            objectName: "onlineCopy"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            tint: Theme.systemGreen
                            done: shareModel.copiedOnline
                            onClicked: shareModel.copyShareURL()
                        }
                    }
                }
            }

            // OR.
            Item {
                width: parent.width
                height: orText.implicitHeight
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - orText.width) / 2 - 8
                    height: 1
                    color: Theme.alpha("white", 0.1)
                }
                VText {
                    id: orText
                    anchors.centerIn: parent
                    text: "OR"
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 9
                    font.weight: Font.Bold
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    width: (parent.width - orText.width) / 2 - 8
                    height: 1
                    color: Theme.alpha("white", 0.1)
                }
            }

            // Local: the companion server on this network.
            ShareCard {
                objectName: "localSection"
                tint: Theme.systemBlue
                active: shareModel.isServerRunning

                CardHeader {
                    objectName: "localHeader"
                    symbol: "wifi"
                    caption: "LOCAL WIFI"
                    tint: Theme.systemBlue
                    showCount: shareModel.isServerRunning
                    countText: shareModel.localCountText
                }
                CardText { text: "Direct connection — no internet needed. All devices must be on the same network." }
                NetworkStatusCard {
                    objectName: "networkStatus"
                    width: parent.width
                    hasWiFi: shareModel.hasWiFi
                    localIP: shareModel.localIP
                    onHelpRequested: shareModel.showNetworkHelp = true
                }
                SwitchRow {
                    objectName: "local"
                    tint: Theme.systemBlue
                    on: shareModel.isServerRunning
                    activeText: "Server Running"
                    idleText: "Server Off"
                    onSwitchClicked: shareModel.setLocalSwitch(!shareModel.isServerRunning)
                }
                CardText {
                    objectName: "serverError"
                    visible: shareModel.serverError.length > 0
                    text: shareModel.serverError
                    color: Theme.systemRed
                }
                Column {
                    objectName: "localActive"
                    visible: shareModel.isServerRunning
                    width: parent.width
                    spacing: 12

                    QrBlock {
                        objectName: "localQr"
                        text: shareModel.serverURL
                        caption: "Scan with phone camera"
                    }
                    Rectangle {
                        objectName: "localAddress"
                        width: parent.width
                        height: Math.max(localUrl.implicitHeight, localCopy.implicitHeight) + 20
                        radius: 8
                        color: Theme.alpha("white", 0.03)
                        TextEdit {
                            id: localUrl
                            objectName: "localUrl"
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 30 - localCopy.width
                            text: shareModel.serverURL
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            color: Theme.systemBlue
                            font.family: TypeScale.mono
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        CopyButton {
                            id: localCopy
                            objectName: "localCopy"
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            tint: Theme.systemBlue
                            done: shareModel.copied
                            onClicked: shareModel.copyServerURL()
                        }
                    }
                    Row {
                        spacing: 6
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            symbol: "iphone.gen3"
                            color: Theme.secondaryText
                        }
                        VText {
                            objectName: "deviceCount"
                            text: shareModel.deviceCountText
                            color: Theme.secondaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 12
                        }
                    }
                }
            }

            QuickConnectInstructions {
                objectName: "connectSteps"
                width: parent.width
                isServerRunning: shareModel.isServerRunning
            }
        }
    }

    NetworkHelpView {
        id: help
        objectName: "networkGuide"
        onClosed: shareModel.showNetworkHelp = false
    }
    Connections {
        target: shareModel
        function onShowNetworkHelpChanged() {
            if (shareModel.showNetworkHelp) help.open()
            else help.close()
        }
    }
}
