// The application's file chooser sheet: the folder's path with "Up", its
// subfolders and the files of the kind asked for, the filter in words, the
// selection and the Cancel / Add buttons. Several files are chosen by
// clicking each (or Space); a double-click or Enter on a file takes it at
// once when only one is wanted. The keyboard walks the list: arrows, Page
// Up/Down, Home/End, Enter opens a folder, Backspace goes up.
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
            Text {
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
                model: pm.entries
                currentIndex: pm.current
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; minimumSize: 0.08 }
                // Whole rows a page holds.
                readonly property int page: Math.max(1, Math.floor(height / 26) - 1)
                onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Contain)
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down: pm.moveCurrent(1); break
                    case Qt.Key_Up: pm.moveCurrent(-1); break
                    case Qt.Key_PageDown: pm.moveCurrent(list.page); break
                    case Qt.Key_PageUp: pm.moveCurrent(-list.page); break
                    case Qt.Key_Home: pm.current = 0; break
                    case Qt.Key_End: pm.current = list.count - 1; break
                    case Qt.Key_Return:
                    case Qt.Key_Enter: pm.enter(); break
                    case Qt.Key_Space: pm.activate(pm.current); break
                    case Qt.Key_Backspace: pm.goUp(); break
                    default: return
                    }
                    event.accepted = true
                }
                delegate: Rectangle {
                    id: entryRow
                    required property int index
                    required property var modelData
                    objectName: "pickerEntry" + index
                    width: ListView.view.width
                    height: 26
                    radius: 5
                    color: modelData.selected ? Theme.alpha(Theme.systemGreen, 0.18)
                                              : rowTap.containsMouse ? Theme.alpha("white", 0.05) : "transparent"
                    border.width: index === pm.current && list.activeFocus ? 1 : 0
                    border.color: Theme.alpha(Theme.systemBlue, 0.8)
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        SymbolIcon {
                            symbol: entryRow.modelData.folder ? "folder.fill" : (pm.kind === "audio" ? "music.note" : "doc.text")
                            color: entryRow.modelData.folder ? Theme.systemBlue : Theme.secondaryText
                            Layout.preferredWidth: 13
                            Layout.preferredHeight: 13
                        }
                        Text {
                            objectName: "pickerName"
                            Layout.fillWidth: true
                            text: entryRow.modelData.name
                            elide: Text.ElideMiddle
                            color: Theme.primaryText
                            font.family: TypeScale.sans
                            font.pixelSize: 12
                        }
                        SymbolIcon {
                            visible: entryRow.modelData.selected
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
                        onClicked: {
                            list.forceActiveFocus()
                            pm.activate(entryRow.index)
                        }
                        onDoubleClicked: if (!pm.multiple && !entryRow.modelData.folder) pm.accept()
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "pickerFilter"
                text: pm.filterText
                color: Theme.secondaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
            Item { Layout.fillWidth: true }
            Text {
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
