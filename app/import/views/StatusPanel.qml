// What is going on: the model reading a file or downloading, else the tool
// service's download, conversion, separation, result, error or tool check.
// The sheet's model chooses the row; the panel only draws it.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Rectangle {
    id: panel
    property ImportSheetModel sheet
    readonly property string kind: sheet ? sheet.statusKind : ""
    readonly property bool spinner: kind === "analyzing" || kind === "converting"
    readonly property bool bar: kind === "downloading" || kind === "separating"

    visible: kind.length > 0
    implicitHeight: content.implicitHeight + 20
    radius: 8
    color: Theme.alpha(Theme.systemGreen, 0.04)

    Column {
        id: content
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 6

        Row {
            visible: panel.spinner
            spacing: 8
            BusyIndicator {
                width: 28 * 0.6
                height: 28 * 0.6
                running: panel.spinner
                palette.dark: panel.sheet.statusColor
                anchors.verticalCenter: parent.verticalCenter
            }
            VText {
                objectName: "statusSpinnerText"
                text: panel.sheet.statusText
                color: panel.sheet.statusColor
                font.family: TypeScale.sans
                font.pixelSize: 11
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        RowLayout {
            visible: !panel.spinner
            width: parent.width
            spacing: 8
            SymbolIcon {
                symbol: panel.sheet.statusSymbol
                color: panel.sheet.statusColor
                Layout.preferredWidth: 12
                Layout.preferredHeight: 12
            }
            VText {
                objectName: "statusText"
                Layout.fillWidth: true
                text: panel.sheet.statusText
                color: panel.sheet.statusColor
                font.family: TypeScale.sans
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            AbstractButton {
                objectName: "statusCancel"
                visible: panel.sheet.showCancel
                focusPolicy: Qt.NoFocus
                leftPadding: 8
                rightPadding: 8
                topPadding: 3
                bottomPadding: 3
                contentItem: VText {
                    text: "Cancel"
                    color: Theme.systemRed
                    font.family: TypeScale.sans
                    font.pixelSize: 10
                }
                background: Rectangle { radius: 4; color: Theme.alpha("white", 0.10) }
                onClicked: panel.sheet.service.cancel()
            }
        }

        ProgressBar {
            id: progress
            objectName: "statusProgress"
            visible: panel.bar
            width: parent.width
            from: 0
            to: 1
            value: panel.sheet.statusProgress
            background: Rectangle { implicitHeight: 4; radius: 2; color: Theme.alpha("white", 0.10) }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: panel.sheet.statusColor
                }
            }
        }
    }
}
