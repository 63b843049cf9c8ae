// A walkthrough page (white texts for a dark backdrop): the icon on its
// tinted tile, the title, the subtitle and the bullets with check marks,
// wrapped within 40-point side margins, at the top of the space given.
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui

Item {
    id: view
    required property var page   // a WalkthroughPage

    Column {
        width: view.width
        topPadding: 10
        spacing: 20

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 70
            height: 70
            radius: 16
            color: Theme.alpha(view.page.iconColor, 0.1)
            SymbolIcon {
                anchors.centerIn: parent
                width: 40
                height: 40
                symbol: view.page.icon
                color: view.page.iconColor
                endColor: Theme.alpha(view.page.iconColor, 0.6)
            }
        }
        VText {
            objectName: "walkthroughTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.page.title
            color: "white"
            font.family: TypeScale.sans; font.pixelSize: 22; font.weight: Font.Bold
        }
        VText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.page.subtitle
            color: Qt.rgba(1, 1, 1, 0.5)
            font.family: TypeScale.sans; font.pixelSize: 13; font.weight: Font.Medium
        }
        Column {
            objectName: "walkthroughBullets"
            visible: view.page.bullets.length > 0
            x: 40
            width: parent.width - 80
            spacing: 10
            Repeater {
                model: view.page.bullets
                Row {
                    id: bullet
                    required property string modelData
                    width: parent.width
                    spacing: 10
                    SymbolIcon {
                        y: 2
                        width: 12; height: 12
                        symbol: "checkmark.circle.fill"
                        color: Theme.alpha(view.page.iconColor, 0.7)
                    }
                    VText {
                        objectName: "bulletText"
                        width: parent.width - 22
                        wrapMode: Text.WordWrap
                        text: bullet.modelData
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.family: TypeScale.sans; font.pixelSize: 13
                    }
                }
            }
        }
    }
}
