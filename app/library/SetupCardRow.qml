// One tool of the setup wizard: the state's icon tile, the title with its
// badge, the description (and the reason of a failure, with what the
// installer said in its tooltip and behind "Details"), and the state's
// control at the right end ("Install", "Retry", a check mark or "Skipped").
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Rectangle {
    id: row
    required property var card      // a SetupCard
    signal actionRequested()

    objectName: "card_" + card.id
    // The installer's own words, shown below the reason on request.
    property bool detailsShown: false
    height: Math.max(64, texts.implicitHeight + 20)
    radius: 12
    color: Theme.controlBg

    // Icon tile.
    Rectangle {
        id: tile
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 10
        color: Theme.alpha(row.card.tint, 0.12)
        SymbolIcon {
            anchors.centerIn: parent
            visible: row.card.state !== "installing"
            symbol: row.card.symbol
            color: row.card.tint
            width: 18; height: 18
        }
        VSpinner {
            anchors.centerIn: parent
            visible: row.card.state === "installing"
            color: row.card.tint
            width: 40 * 0.6
            height: 40 * 0.6
        }
    }

    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 12
        anchors.right: control.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 6
            VText {
                anchors.verticalCenter: parent.verticalCenter
                text: row.card.title
                color: Theme.primaryText
                font.family: TypeScale.sans; font.pixelSize: 13; font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "badge"
                visible: row.card.badge !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 10
                height: badgeText.implicitHeight + 4
                radius: height / 2
                color: Theme.alpha(row.card.tint, 0.10)
                VText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: row.card.badge
                    color: row.card.tint
                    font.family: TypeScale.mono; font.pixelSize: 7; font.weight: Font.Black
                }
            }
        }
        VText {
            width: parent.width
            elide: Text.ElideRight
            text: row.card.description
            color: Theme.secondaryText
            font.family: TypeScale.sans; font.pixelSize: 11
        }
        VText {
            objectName: "message"
            visible: row.card.state === "error"
            width: parent.width
            wrapMode: Text.WordWrap
            text: row.card.message
            color: Theme.systemRed
            font.family: TypeScale.sans; font.pixelSize: 10
            HoverHandler { id: messageHover }
            VToolTip { visible: messageHover.hovered && row.card.details !== ""; delay: 400; text: row.card.details }
        }
        VText {
            objectName: "detailsToggle"
            visible: row.card.state === "error" && row.card.details !== ""
            text: row.detailsShown ? "Hide details" : "Details"
            color: Theme.secondaryText
            font.family: TypeScale.sans; font.pixelSize: 10; font.underline: true
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: row.detailsShown = !row.detailsShown
            }
        }
        VText {
            objectName: "details"
            visible: row.detailsShown && row.card.state === "error"
            width: parent.width
            wrapMode: Text.WrapAnywhere
            text: row.card.details
            color: Theme.secondaryText
            font.family: TypeScale.mono; font.pixelSize: 9
        }
    }

    // The state's control.
    Item {
        id: control
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(action.implicitWidth, 24)
        height: 28
        AbstractButton {
            id: action
            objectName: "cardAction"
            readonly property color tint: row.card.state === "error" ? Theme.systemOrange : Theme.systemGreen
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.card.state === "notInstalled" || row.card.state === "error"
            enabled: row.card.actionEnabled
            opacity: enabled ? 1 : 0.4
            focusPolicy: Qt.NoFocus
            implicitWidth: actionText.implicitWidth + 24
            implicitHeight: 24
            text: row.card.state === "error" ? "Retry" : "Install"
            onClicked: row.actionRequested()
            contentItem: VText {
                id: actionText
                text: action.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: action.tint
                font.family: TypeScale.sans; font.pixelSize: 11; font.weight: Font.Medium
            }
            background: Rectangle { radius: height / 2; color: Theme.alpha(action.tint, action.down ? 0.25 : 0.15) }
        }
        SymbolIcon {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.card.state === "installed"
            symbol: "checkmark.circle.fill"
            color: Theme.systemGreen
            width: 18; height: 18
        }
        VText {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.card.state === "skipped"
            text: "Skipped"
            color: Theme.secondaryText
            font.family: TypeScale.sans; font.pixelSize: 11
        }
    }
}
