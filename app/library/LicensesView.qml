// The acknowledgements sheet's content: the header with its close button,
// the thanks line and the list of licence rows, each opening in place to show
// its address and licence text. Rows start closed each time it is built.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Library

Rectangle {
    id: sheet
    signal closeRequested()
    implicitWidth: 560
    implicitHeight: 500
    color: Theme.sheetBg
    radius: 12

    LicensesModel { id: licensesModel }

    Column {
        anchors.fill: parent
        spacing: 0

        Item {
            width: parent.width
            height: 56
            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "doc.text.fill"; color: Theme.systemGreen; width: 16; height: 16 }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "OPEN SOURCE LICENSES"
                    color: Theme.secondaryText
                    font.family: TypeScale.mono; font.pixelSize: 12; font.weight: Font.Black; font.letterSpacing: 2
                }
            }
            VButton {
                objectName: "licensesClose"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark.circle.fill"; symbolSize: 16
                fg: Theme.secondaryText; bg: "transparent"
                onClicked: sheet.closeRequested()
            }
        }
        Divider { width: parent.width }
        VText {
            x: 20
            width: parent.width - 40
            topPadding: 12
            bottomPadding: 12
            wrapMode: Text.WordWrap
            text: "The Vellor uses the following open source software and services. We're grateful to these projects and their contributors."
            color: Theme.secondaryText
            font.family: TypeScale.sans; font.pixelSize: 12
        }
        Divider { width: parent.width }

        ScrollView {
            id: scroller
            objectName: "licensesScroller"
            width: parent.width
            height: sheet.height - y
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            Column {
                width: scroller.availableWidth
                Repeater {
                    objectName: "licenseRows"
                    model: licensesModel.licenses
                    Column {
                        id: licenseSlot
                        required property var modelData
                        width: parent.width
                        LicenseRow { license: licenseSlot.modelData; width: parent.width }
                        Divider { x: 20; width: parent.width - 20 }
                    }
                }
            }
        }
    }
}
