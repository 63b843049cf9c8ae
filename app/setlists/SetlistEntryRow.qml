// One entry of the setlist editor. Collapsed: its position, title (with the
// "CLICK-ONLY" badge), artist, tempo (orange while overridden), metre, key,
// duration and the notes and mix markers, and the chevron. Expanded: notes,
// the tempo override with the song's own tempo and "Reset", the count-in
// picker, and "Remove from Setlist". The fields are filled when the row is
// built and report only the user's edits.
//     SetlistEntryRow { row: <SetlistEntryRowData>; index: 0; editor: editorModel }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Setlists

Item {
    id: entry

    required property var row
    required property int index
    property SetlistEditorModel editor
    property bool isExpanded: false
    // Set by the list while the row is pressed and dragged.
    signal dragStarted(var mouse)
    signal dragMoved(var mouse)
    signal dragReleased()

    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        y: 4
        width: parent.width
        spacing: 8

        // ---- summary line ---------------------------------------------------
        Item {
            id: summary
            width: parent.width
            height: Math.max(titleBlock.implicitHeight, 24)

            MouseArea {
                id: rowMouse
                objectName: "rowMouse"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                preventStealing: true
                property bool dragging: false
                property real startY: 0
                onPressed: (m) => { startY = m.y; dragging = false }
                onPositionChanged: (m) => {
                    if (!(m.buttons & Qt.LeftButton)) return
                    if (!dragging && Math.abs(m.y - startY) > 6) { dragging = true; entry.dragStarted(m) }
                    if (dragging) entry.dragMoved(mapToItem(entry, m.x, m.y))
                }
                onReleased: if (dragging) { dragging = false; entry.dragReleased() }
                onClicked: (m) => { if (m.button === Qt.RightButton) rowMenu.popup() }
            }

            VText {
                id: position
                objectName: "entryPosition"
                width: 28
                anchors.verticalCenter: parent.verticalCenter
                text: entry.row.position
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            Column {
                id: titleBlock
                anchors.left: position.right
                anchors.leftMargin: 12
                anchors.right: facts.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    spacing: 6
                    width: parent.width
                    VText {
                        objectName: "entryTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.row.title
                        color: Theme.primaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 6 : 0))
                    }
                    SetlistBadge {
                        id: badge
                        objectName: "clickOnlyBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: entry.row.isDummy
                        text: "CLICK-ONLY"
                    }
                }
                VText {
                    objectName: "entrySubtitle"
                    width: parent.width
                    text: entry.row.subtitle
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
            Row {
                id: facts
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                VText {
                    objectName: "entryTempo"
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.row.tempoText
                    color: entry.row.tempoOverridden ? Theme.systemOrange : Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                VText {
                    objectName: "entryMetre"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: entry.row.timeSignatureText
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                }
                VText {
                    objectName: "entryKey"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: entry.row.keyText
                    color: Theme.systemPurple
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                VText {
                    objectName: "entryDuration"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text.length > 0
                    text: entry.row.durationText
                    color: Theme.secondaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 11
                }
                SymbolIcon {
                    objectName: "notesMarker"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.row.hasNotes
                    symbol: "note.text"
                    color: Theme.systemYellow
                    width: visible ? 12 : 0
                    height: 12
                }
                SymbolIcon {
                    objectName: "mixMarker"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.row.hasMix
                    symbol: "slider.horizontal.3"
                    color: Theme.systemGreen
                    width: visible ? 12 : 0
                    height: 12
                }
                VButton {
                    objectName: "expandButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: entry.isExpanded ? "chevron.up" : "chevron.down"
                    symbolSize: 10
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: entry.isExpanded = !entry.isExpanded
                }
            }
        }

        // ---- settings panel -------------------------------------------------------
        BoundLoader {
            objectName: "settingsPanel"
            active: entry.isExpanded
            visible: active
            x: 40
            width: parent.width - 40
            sourceComponent: Column {
                spacing: 10
                bottomPadding: 4

                Divider { width: parent.width }
                Row {
                    spacing: 8
                    width: parent.width
                    VText {
                        width: 60
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: "Notes"
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 10
                        font.weight: Font.Medium
                    }
                    VTextField {
                        objectName: "notesField"
                        width: parent.width - 68
                        font.pixelSize: 11
                        topPadding: 4
                        bottomPadding: 4
                        placeholderText: "Performance notes..."
                        Component.onCompleted: text = entry.row.notes
                        onTextEdited: entry.editor.setNotes(entry.index, text)
                    }
                }
                Row {
                    spacing: 8
                    VText {
                        width: 60
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: "BPM"
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 10
                        font.weight: Font.Medium
                    }
                    VTextField {
                        id: bpmField
                        objectName: "bpmField"
                        width: 60
                        font.pixelSize: 11
                        topPadding: 4
                        bottomPadding: 4
                        leftPadding: 6
                        rightPadding: 6
                        placeholderText: "Override"
                        Component.onCompleted: text = entry.row.bpmFillText
                        onTextEdited: entry.editor.setBpmText(entry.index, text)
                    }
                    VText {
                        objectName: "originalTempo"
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.row.originalText
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 10
                    }
                    VButton {
                        objectName: "resetBpm"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Reset"
                        mono: false
                        fontSize: 10
                        fg: Theme.secondaryText
                        bg: "transparent"
                        onClicked: { bpmField.text = ""; entry.editor.resetBpm(entry.index) }
                    }
                }
                Row {
                    spacing: 8
                    VText {
                        width: 60
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignRight
                        text: "Count-in"
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 10
                        font.weight: Font.Medium
                    }
                    VPicker {
                        compact: true
                        objectName: "countInPicker"
                        width: 100
                        model: entry.editor ? entry.editor.countInLabels : []
                        Component.onCompleted: currentIndex = entry.row.countInChoice
                        onActivated: (i) => entry.editor.setCountInChoice(entry.index, i)
                    }
                }
                Divider { width: parent.width }
                Item {
                    width: parent.width
                    height: removeButton.implicitHeight
                    VButton {
                        id: removeButton
                        objectName: "removeButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Remove from Setlist"
                        symbol: "trash"
                        symbolSize: 10
                        mono: false
                        fontSize: 11
                        fg: Theme.systemRed
                        bg: Theme.alpha(Theme.systemRed, 0.1)
                        radius: height / 2
                        horizontalPadding: 14
                        verticalPadding: 6
                        onClicked: entry.editor.removeEntry(entry.index)
                    }
                }
            }
        }
    }

    VMenu {
        id: rowMenu
        objectName: "rowMenu"
        VMenuItem {
            objectName: "removeItem"
            text: "Remove from Setlist"
            symbol: "trash"
            destructive: true
            onTriggered: entry.editor.removeEntry(entry.index)
        }
    }
}
