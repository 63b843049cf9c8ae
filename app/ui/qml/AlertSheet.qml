// An alert: a heading, a message and its buttons. Clicks outside leave it
// open; one of its buttons answers it. Escape presses `escapeButton` (its
// Cancel), and without one leaves it open too. However long the message, the
// alert keeps within the window: the message scrolls and the buttons show.
//     AlertSheet { heading: "Delete Setlist"; message: "..."; buttons: [VButton {...}, VButton {...}] }
import QtQuick
import QtQuick.Controls
import Vellor.Ui

SheetFrame {
    id: alert
    property string heading: ""
    property string message: ""
    property alias buttons: buttonRow.data
    property VButton escapeButton: null
    sheetWidth: 360
    margin: 22
    closePolicy: Popup.NoAutoClose

    // Each time it opens, the message shows from its start.
    onAboutToShow: messageView.contentY = 0
    // The height the alert may take: centred, clear of the bands at the
    // window's top (the menu bar) and foot (the save banner), with a gap.
    readonly property real roomHeight: (parent ? parent.height : 600)
                                       - 2 * Math.max(SheetGuard.topInset, SheetGuard.bottomInset, 0) - 40

    Column {
        id: layout
        width: parent.width
        spacing: 16
        focus: true
        Keys.onEscapePressed: (event) => {
            event.accepted = alert.escapeButton !== null
            if (alert.escapeButton) alert.escapeButton.clicked()
        }
        VText {
            id: headingText
            objectName: "alertHeading"
            width: parent.width
            text: alert.heading
            color: Theme.primaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
            font.weight: Font.Bold
            horizontalAlignment: Text.AlignHCenter
        }
        Flickable {
            id: messageView
            objectName: "alertMessageView"
            width: parent.width
            height: Math.min(messageText.implicitHeight,
                             Math.max(3 * TypeScale.body, alert.roomHeight - 2 * alert.margin - headingText.height
                                                          - buttonRow.height - 2 * layout.spacing))
            contentWidth: width
            contentHeight: messageText.implicitHeight
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                objectName: "alertScrollBar"
                policy: messageView.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            VText {
                id: messageText
                objectName: "alertMessage"
                // Clear of the scroll bar, should there be one.
                x: 12
                width: messageView.width - 2 * x
                text: alert.message
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: TypeScale.body
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }
        Row {
            id: buttonRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
        }
    }
}
