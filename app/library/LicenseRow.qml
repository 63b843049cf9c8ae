// One acknowledged component: a header that toggles the row open or closed
// (name, licence badge, description, chevron) and, while open, the address
// (shown, not a link) and the selectable licence text.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Column {
    id: row
    required property var license   // a License
    property bool isExpanded: false

    objectName: "licenseRow_" + license.name
    spacing: 0

    AbstractButton {
        id: header
        objectName: "licenseHeader"
        width: row.width
        implicitHeight: headerContent.implicitHeight + 24
        focusPolicy: Qt.NoFocus
        onClicked: row.isExpanded = !row.isExpanded
        background: Rectangle { color: header.hovered ? Theme.alpha("white", 0.03) : "transparent" }
        contentItem: Item {
            Column {
                id: headerContent
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40 - 22
                spacing: 3
                Row {
                    spacing: 8
                    VText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.license.name
                        color: Theme.primaryText
                        font.family: TypeScale.sans; font.pixelSize: 14; font.weight: Font.DemiBold
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: badgeText.implicitWidth + 12
                        height: badgeText.implicitHeight + 4
                        radius: 3
                        color: Theme.alpha(row.license.licenseColor, 0.12)
                        VText {
                            id: badgeText
                            anchors.centerIn: parent
                            text: row.license.licenseType
                            color: row.license.licenseColor
                            font.family: TypeScale.mono; font.pixelSize: 9; font.weight: Font.Black
                        }
                    }
                }
                VText {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: row.license.description
                    color: Theme.secondaryText
                    font.family: TypeScale.sans; font.pixelSize: 11
                }
            }
            SymbolIcon {
                objectName: "chevron"
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                symbol: row.isExpanded ? "chevron.up" : "chevron.down"
                color: Theme.secondaryText
                width: 10; height: 10
            }
        }
    }

    Item {
        id: body
        objectName: "licenseBody"
        width: row.width
        height: row.isExpanded ? bodyColumn.implicitHeight + 16 : 0
        visible: opacity > 0
        opacity: row.isExpanded ? 1 : 0
        clip: true
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Column {
            id: bodyColumn
            x: 20
            width: parent.width - 40
            spacing: 8
            Row {
                visible: row.license.url !== ""
                spacing: 4
                bottomPadding: 4
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "link"; color: Theme.systemBlue; width: 10; height: 10 }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.license.url
                    color: Theme.systemBlue
                    font.family: TypeScale.sans; font.pixelSize: 10
                }
            }
            TextEdit {
                objectName: "licenseText"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: row.license.licenseText
                color: Theme.secondaryText
                selectionColor: Theme.alpha(Theme.systemBlue, 0.4)
                font.family: TypeScale.mono; font.pixelSize: 11
            }
        }
    }
}
