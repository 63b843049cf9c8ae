// The application's file chooser sheet: the folder's path with "Up", its
// subfolders and the files of the kind asked for, the filter in words, the
// selection and the Cancel / Add buttons. A click picks a file; where
// several may be picked, Ctrl+click (or Space) adds or removes one and
// Shift+click picks a run of them. A double-click on a file takes it at
// once; Enter picks the file the keyboard is on, and on a picked file takes
// the picks. The keyboard walks the list: arrows, Page Up/Down, Home/End
// (with Shift: picking the run), Enter opens a folder, Backspace goes up.
//     FileChooser { kind: "lyrics"; filterName: "Text files"; extensions: ["txt"]
//                   onChosen: (paths) => ... }
//     chooser.begin(false, suggestedFolder)
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui

SheetFrame {
    id: picker

    // What is picked: the kind (its last folder is remembered), the
    // extensions or the type offered and their name.
    property alias kind: pm.kind
    property alias extensions: pm.extensions
    property alias mimeType: pm.mimeType
    property alias filterName: pm.filterName
    // The sheet's title; by default after the files wanted.
    property string chooserTitle: ""
    title: chooserTitle.length > 0 ? chooserTitle
                                   : (pm.multiple ? "CHOOSE " + pm.filterName.toUpperCase()
                                                  : "CHOOSE A FILE")
    sheetWidth: 560
    sheetHeight: Math.min(460, (parent ? parent.height : 460) - 40)
    margin: 16

    // The chosen paths; or nothing was chosen.
    signal chosen(var paths)
    signal cancelled()

    readonly property FileChooserModel pickerModel: pm
    FileChooserModel {
        id: pm
        onAccepted: (paths) => {
            picker.answered = true
            picker.chosen(paths)
            picker.close()
        }
    }
    property bool answered: false
    onClosed: if (!answered) cancelled()

    // Closes the sheet without an answer of its own (the question was
    // answered elsewhere).
    function dismiss() {
        if (!visible) return
        answered = true
        close()
    }

    function begin(multiple, suggested) {
        answered = false
        pm.begin(multiple, suggested === undefined ? "" : suggested)
        open()
        list.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VButton {
                objectName: "pickerUp"
                text: "Up"
                symbol: "chevron.left"
                bordered: true
                enabled: pm.canGoUp
                onClicked: pm.goUp()
            }
            VText {
                objectName: "pickerFolder"
                Layout.fillWidth: true
                text: pm.folder
                elide: Text.ElideLeft
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 11
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 80
            radius: 8
            color: Theme.controlBg
            border.width: list.activeFocus ? 1 : 0
            border.color: Theme.alpha(Theme.systemBlue, 0.6)
            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                focus: true
                model: pm.rowModel
                currentIndex: pm.current
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                // Always in sight while the folder holds more than the list shows.
                ScrollBar.vertical: ScrollBar {
                    objectName: "pickerScrollBar"
                    policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    minimumSize: 0.08
                }
                // Whole rows a page holds.
                readonly property int page: Math.max(1, Math.floor(height / 26) - 1)
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                Keys.onPressed: (event) => {
                    const moves = event.key === Qt.Key_Down || event.key === Qt.Key_Up || event.key === Qt.Key_PageDown
                                  || event.key === Qt.Key_PageUp || event.key === Qt.Key_Home || event.key === Qt.Key_End
                    switch (event.key) {
                    case Qt.Key_Down: pm.moveCurrent(1); break
                    case Qt.Key_Up: pm.moveCurrent(-1); break
                    case Qt.Key_PageDown: pm.moveCurrent(list.page); break
                    case Qt.Key_PageUp: pm.moveCurrent(-list.page); break
                    case Qt.Key_Home: pm.current = 0; break
                    case Qt.Key_End: pm.current = list.count - 1; break
                    case Qt.Key_Return:
                    case Qt.Key_Enter: pm.enter(); break
                    case Qt.Key_Space: pm.toggle(pm.current); break
                    case Qt.Key_Backspace: pm.goUp(); break
                    default: return
                    }
                    // Shift with a move picks the run it covers.
                    if (moves && (event.modifiers & Qt.ShiftModifier) && pm.multiple) pm.extendTo(pm.current)
                    event.accepted = true
                }
                delegate: Rectangle {
                    id: entryRow
                    required property int index
                    required property string name
                    required property bool folder
                    required property bool selected
                    objectName: "pickerEntry" + index
                    width: ListView.view.width
                    height: 26
                    radius: 5
                    color: entryRow.selected ? Theme.alpha(Theme.systemGreen, 0.18)
                                              : rowTap.containsMouse ? Theme.alpha("white", 0.05) : "transparent"
                    border.width: index === pm.current && list.activeFocus ? 1 : 0
                    border.color: Theme.alpha(Theme.systemBlue, 0.8)
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        SymbolIcon {
                            symbol: entryRow.folder ? "folder.fill" : (pm.kind === "audio" ? "music.note" : "doc.text")
                            color: entryRow.folder ? Theme.systemBlue : Theme.secondaryText
                            Layout.preferredWidth: 13
                            Layout.preferredHeight: 13
                        }
                        VText {
                            objectName: "pickerName"
                            Layout.fillWidth: true
                            text: entryRow.name
                            elide: Text.ElideMiddle
                            color: Theme.primaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 12
                        }
                        SymbolIcon {
                            visible: entryRow.selected
                            symbol: "checkmark.circle.fill"
                            color: Theme.systemGreen
                            Layout.preferredWidth: 13
                            Layout.preferredHeight: 13
                        }
                    }
                    MouseArea {
                        id: rowTap
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: (mouse) => {
                            list.forceActiveFocus()
                            if (mouse.modifiers & Qt.ShiftModifier) pm.extendTo(entryRow.index)
                            else if (mouse.modifiers & Qt.ControlModifier) pm.toggle(entryRow.index)
                            else pm.activate(entryRow.index)
                        }
                        // A quick second click with Ctrl or Shift counts as one
                        // more; a plain double-click takes the file at once.
                        onDoubleClicked: (mouse) => {
                            if (mouse.modifiers & Qt.ShiftModifier) pm.extendTo(entryRow.index)
                            else if (mouse.modifiers & Qt.ControlModifier) pm.toggle(entryRow.index)
                            else if (!entryRow.folder) pm.accept()
                        }
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            VText {
                objectName: "pickerFilter"
                text: pm.filterText
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
            Item { Layout.fillWidth: true }
            VText {
                objectName: "pickerSelection"
                text: pm.selectionText
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
        }
    }

    footer: RowLayout {
        width: picker.sheetWidth - 40
        VButton {
            objectName: "pickerCancel"
            text: "Cancel"
            bordered: true
            onClicked: picker.close()
        }
        Item { Layout.fillWidth: true }
        VButton {
            objectName: "pickerAdd"
            text: pm.multiple ? (pm.selectedCount > 1 ? "Add " + pm.selectedCount + " Files" : "Add File") : "Choose"
            prominent: true
            tint: Theme.systemGreen
            enabled: pm.selectedCount > 0
            onClicked: pm.accept()
        }
    }
}
