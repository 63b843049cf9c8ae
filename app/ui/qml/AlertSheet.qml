// An alert: a heading, a message and its buttons. Escape and clicks outside
// leave it open; one of its buttons answers it.
//     AlertSheet { heading: "Delete Setlist"; message: "..."; buttons: [VButton {...}, VButton {...}] }
import QtQuick
import QtQuick.Controls
import Vellor.Ui

SheetFrame {
    id: alert
    property string heading: ""
    property string message: ""
    property alias buttons: buttonRow.data
    sheetWidth: 360
    margin: 22
    closePolicy: Popup.NoAutoClose

    Column {
        width: parent.width
        spacing: 16
        VText {
            objectName: "alertHeading"
            width: parent.width
            text: alert.heading
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
        }
        VText {
            objectName: "alertMessage"
            width: parent.width
            text: alert.message
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.body
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            id: buttonRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
        }
    }
}
