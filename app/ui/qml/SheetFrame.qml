// The frame of every sheet and dialog: a modal panel centred over the window
// on a dimmed backdrop, with a title row, the content and an optional footer.
//     SheetFrame { id: sheet; title: "NAME YOUR STEMS"; sheetWidth: 480
//                  Column { width: parent.width; ... }  // the content
//                  footer: Row { VButton { text: "Cancel"; onClicked: sheet.close() } } }
//
// Edits not yet stored: a sheet that holds them sets `hasUnsavedEdits` and
// stores them on `saveRequested` (closing itself when the store worked).
// While it has them, Escape leaves it open, and requestClose() (the window
// closing, Quit) asks "Save Changes?": "Save" stores and closes, "Don't
// Save" closes, "Cancel" keeps the sheet as it is. A sheet's own "Cancel"
// button discards: it calls close(), which stores nothing.
// A sheet words the question for what it holds (`questionTitle`,
// `unsavedMessage`, `saveLabel`, `discardLabel`); an empty `saveLabel` offers
// no store at all, `canSaveEdits` false offers it disabled. A store that
// goes on after saveRequested returns (an import) sets `saving` meanwhile.
pragma ComponentBehavior: Bound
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
    property bool hasUnsavedEdits: false
    property string questionTitle: "Save Changes?"
    property string unsavedMessage: "Your changes have not been saved. Without saving they are lost."
    property string saveLabel: "Save"
    property string discardLabel: "Don't Save"
    property bool canSaveEdits: true
    property bool saving: false
    // The question's "Save": the sheet stores its edits and closes itself.
    signal saveRequested()

    // Closes the sheet, asking first while it holds unsaved edits.
    function requestClose() {
        if (!sheet.hasUnsavedEdits) {
            sheet.close()
            return
        }
        if (!sheet.question) sheet.question = questionComponent.createObject(sheet)
        sheet.question.open()
    }
    // The question, made the first time it is asked.
    property Popup question: null

    parent: Overlay.overlay
    anchors.centerIn: parent
    // Centred, but never under the menu bar.
    topMargin: SheetGuard.topInset > 0 ? SheetGuard.topInset : -1
    // Not modal while another sheet lies over it (see SheetGuard): the top
    // sheet blocks what is under it, and its lists take the wheel.
    property bool covered: false
    modal: !covered
    Connections {
        target: SheetGuard
        function onStackChanged() { sheet.covered = SheetGuard.isCovered(sheet) }
    }
    focus: true
    closePolicy: hasUnsavedEdits ? Popup.NoAutoClose : Popup.CloseOnEscape
    padding: 0
    width: sheetWidth
    height: sheetHeight > 0 ? sheetHeight : implicitHeight

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 140 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }

    onAboutToShow: SheetGuard.opened(sheet)
    onAboutToHide: SheetGuard.closing(sheet)
    onClosed: {
        savingForQuestion = false
        SheetGuard.closed(sheet)
    }
    // The question's Save started a store that goes on: once it has ended
    // with the sheet still open (it failed), whoever waited stops waiting.
    property bool savingForQuestion: false
    onSavingChanged: if (!saving && savingForQuestion) {
        savingForQuestion = false
        if (sheet.opened) SheetGuard.declined(sheet)
    }

    // The sheet's panel: a soft shadow drawn with stacked translucent
    // outlines under a rounded dark card.
    component Panel: Item {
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
    background: Panel {}

    contentItem: Column {
        id: column
        spacing: 0

        Item {
            visible: sheet.title.length > 0
            width: parent.width
            height: visible ? 44 : 0
            VText {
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

    // Asked when the sheet is closed with unsaved edits.
    Component {
        id: questionComponent
        Popup {
            id: question
            objectName: "unsavedQuestion"
            // Over the window, where the sheet itself is.
            parent: sheet.parent
            anchors.centerIn: parent
            modal: true
            focus: true
            closePolicy: Popup.NoAutoClose
            width: 400
            padding: 22
            Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
            background: Panel {}
            // Escape answers "Cancel": the sheet and its edits stay as they are.
            function cancel() {
                question.close()
                SheetGuard.declined(sheet)
            }
            contentItem: Column {
                spacing: 16
                focus: true
                Keys.onEscapePressed: (event) => {
                    event.accepted = true
                    question.cancel()
                }
                VText {
                    objectName: "unsavedTitle"
                    width: parent.width
                    text: sheet.questionTitle
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: TypeScale.title
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                }
                VText {
                    objectName: "unsavedMessage"
                    width: parent.width
                    text: sheet.unsavedMessage
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: TypeScale.body
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    VButton {
                        objectName: "unsavedDontSave"
                        text: sheet.discardLabel
                        bordered: true
                        onClicked: {
                            question.close()
                            sheet.close()
                        }
                    }
                    VButton {
                        objectName: "unsavedCancel"
                        text: "Cancel"
                        bordered: true
                        onClicked: question.cancel()
                    }
                    VButton {
                        objectName: "unsavedSave"
                        visible: sheet.saveLabel.length > 0
                        enabled: sheet.canSaveEdits
                        text: sheet.saveLabel
                        prominent: true
                        tint: Theme.systemGreen
                        onClicked: {
                            question.close()
                            sheet.saveRequested()
                            // A save that failed keeps the sheet, and its edits, open;
                            // one still under way is waited for.
                            if (sheet.opened && sheet.saving) sheet.savingForQuestion = true
                            else if (sheet.opened) SheetGuard.declined(sheet)
                        }
                    }
                }
            }
        }
    }
}
