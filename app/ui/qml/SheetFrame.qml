// The frame of every sheet and dialog: a modal panel centred over the window
// on a dimmed backdrop, with a title row, the content and an optional footer.
//     SheetFrame { id: sheet; title: "NAME YOUR STEMS"; sheetWidth: 480
//                  Column { width: parent.width; ... }  // the content
//                  footer: Row { VButton { text: "Cancel"; onClicked: sheet.close() } } }
import QtQuick
import QtQuick.Controls
import Vellor.Ui

Popup {
    id: sheet

    property string title: ""
    property real sheetWidth: 480
    property real sheetHeight: 0 // 0: as tall as the content
    property Item footer: null
    // Space around the content (0: the content draws its own edges).
    property real margin: 20
    default property alias content: body.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    width: sheetWidth
    height: sheetHeight > 0 ? sheetHeight : implicitHeight

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }

    background: Item {
        // A soft shadow drawn with stacked translucent outlines.
        Repeater {
            model: 6
            Rectangle {
                required property int index
                anchors.fill: parent
                anchors.margins: -(index + 1) * 2
                anchors.topMargin: -(index + 1) * 2 + 6
                radius: 12 + (index + 1) * 2
                color: Qt.rgba(0, 0, 0, 0.07)
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.sheetBg
            border.width: 1
            border.color: Theme.alpha("white", 0.10)
        }
    }

    contentItem: Column {
        id: column
        spacing: 0

        Item {
            visible: sheet.title.length > 0
            width: parent.width
            height: visible ? 44 : 0
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: sheet.title
                font.family: TypeScale.mono
                font.pixelSize: TypeScale.body
                font.weight: TypeScale.heavy
                font.letterSpacing: 2
                color: Theme.primaryText
            }
            Divider { anchors.bottom: parent.bottom; width: parent.width }
        }

        Item { width: 1; height: sheet.margin }
        // The content: a child that anchors to its parent fills the sheet's
        // width within the margin.
        Item {
            id: body
            x: sheet.margin
            width: parent.width - 2 * sheet.margin
            implicitHeight: childrenRect.height
            height: sheet.sheetHeight > 0
                    ? sheet.height - (sheet.title.length > 0 ? 44 : 0) - footerBox.height - 2 * sheet.margin
                    : implicitHeight
        }
        Item { width: 1; height: sheet.margin }

        Item {
            id: footerBox
            visible: sheet.footer !== null
            width: parent.width
            height: visible ? 56 : 0
            Divider { anchors.top: parent.top; width: parent.width }
            Item {
                id: footerSlot
                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 20
            }
        }
    }

    onFooterChanged: if (footer) {
        footer.parent = footerSlot
        footer.anchors.right = footerSlot.right
        footer.anchors.verticalCenter = footerSlot.verticalCenter
    }
}
