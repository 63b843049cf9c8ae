// The import sheet's file picker: the folder's path with "Up", its
// subfolders and audio files, the filter in words, the selection and the
// Cancel / Add buttons. Several files are chosen by clicking each; a
// double-click on a file takes it at once when only one is wanted.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

SheetFrame {
    id: picker
    title: pm.multiple ? "CHOOSE AUDIO FILES" : "CHOOSE AN AUDIO FILE"
    sheetWidth: 560
    sheetHeight: 460
    margin: 16

    // The chosen paths.
    signal chosen(var paths)

    readonly property FilePickerModel pickerModel: pm
    FilePickerModel {
        id: pm
        onAccepted: (paths) => { picker.chosen(paths); picker.close() }
    }

    function begin(multiple) {
        pm.begin(multiple)
        open()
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
            radius: 8
            color: Theme.controlBg
            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: pm.entries
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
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
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 8
                        spacing: 8
                        SymbolIcon {
                            symbol: entryRow.modelData.folder ? "folder.fill" : "music.note"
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
                        onClicked: pm.activate(entryRow.index)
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
