// The song editor's "SONG STRUCTURE" content: the analysis button with its
// status line and "Add Section", then the empty state or the column headers
// and one row per section (name picker, start and end bars, bar count,
// delete).
//     SectionEditor { width: parent.width; editor: editorModel; viewport: sheetFlickable }
// In a scrolling sheet (viewport) only the rows in its view exist, and those
// a view's height on either side, made between frames: a list replaced by
// hundreds of detected sections costs the window neither a pause nor their
// weight.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Editor

Column {
    id: root

    property SongEditorModel editor
    readonly property SectionListModel rows: editor ? editor.sections : null
    property Flickable viewport: null
    readonly property int rowHeight: 34
    // The span of the rows (in their area's coordinates) that the viewport
    // shows; all of them without a viewport.
    property real shownTop: 0
    property real shownBottom: Infinity

    function updateShown() {
        if (!viewport) return
        const at = rowsArea.mapToItem(viewport.contentItem, 0, 0).y
        shownTop = viewport.contentY - at
        shownBottom = shownTop + viewport.height
    }
    Connections {
        target: root.viewport
        function onContentYChanged() { root.updateShown() }
        function onHeightChanged() { root.updateShown() }
        function onContentHeightChanged() { root.updateShown() }
    }
    onViewportChanged: updateShown()
    // Rows just replaced (a detection's hundreds): for a moment they are
    // made between frames, out of view, before the window shows them.
    property bool settling: false
    Connections {
        target: root.rows
        function onModelReset() {
            root.settling = root.viewport !== null
            settleTimer.restart()
        }
    }
    Timer {
        id: settleTimer
        interval: 120
        onTriggered: root.settling = false
    }

    spacing: 10

    component Head: VText {
        color: Theme.alpha(Theme.secondaryText, 0.5)
        font.family: TypeScale.mono
        font.pixelSize: 8
        font.weight: TypeScale.heavy
        font.letterSpacing: 1
    }
    component BarField: VTextField {
        width: 50
        height: 26
        topPadding: 4
        bottomPadding: 4
        leftPadding: 6
        rightPadding: 6
        mono: true
        font.pixelSize: 11
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignRight
    }

    // ---- top row -------------------------------------------------------------------
    Item {
        width: root.width
        height: Math.max(analyzeButton.height, addButton.height, analysisStatus.height)

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Button {
                id: analyzeButton
                objectName: "analyzeSections"
                enabled: !root.editor.isAnalyzing
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                leftPadding: 14
                rightPadding: 14
                topPadding: 7
                bottomPadding: 7
                onClicked: root.editor.analyzeSections()
                contentItem: Row {
                    spacing: 6
                    BusyIndicator {
                        visible: root.editor.isAnalyzing
                        running: visible
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    SymbolIcon {
                        visible: !root.editor.isAnalyzing
                        symbol: "waveform.path.ecg"
                        color: "white"
                        width: 13
                        height: 13
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    VText {
                        text: root.editor.isAnalyzing ? "Analyzing..." : "Analyze Sections"
                        color: "white"
                        font.family: TypeScale.sans
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: root.editor.isAnalyzing ? Theme.systemOrange : Theme.systemGreen
                }
            }
            VText {
                id: analysisStatus
                objectName: "analysisStatus"
                visible: root.editor.analysisStatus.length > 0
                width: Math.min(implicitWidth, root.width - analyzeButton.width - addButton.width - 40)
                // A failure's reason wraps rather than being cut off.
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
                text: root.editor.analysisStatus
                color: root.editor.analysisFailed ? Theme.systemRed : Theme.systemGreen
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
        }
        VButton {
            id: addButton
            objectName: "addSection"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            symbol: "plus"
            text: "Add Section"
            mono: false
            fontSize: 12
            fg: Theme.systemGreen
            bg: "transparent"
            onClicked: root.rows.addSection()
        }
    }

    // ---- no sections ---------------------------------------------------------------
    Column {
        objectName: "sectionsEmpty"
        visible: root.rows !== null && root.rows.count === 0
        width: root.width
        topPadding: 12
        bottomPadding: 12
        spacing: 4
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "rectangle.3.group"
            color: Theme.alpha(Theme.secondaryText, 0.4)
            width: 22
            height: 22
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "No sections defined"
            color: Theme.alpha(Theme.secondaryText, 0.5)
            font.family: TypeScale.sans
            font.pixelSize: 12
        }
        VText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Click 'Analyze Sections' to auto-detect"
            color: Theme.alpha(Theme.secondaryText, 0.3)
            font.family: TypeScale.sans
            font.pixelSize: 10
        }
    }

    // ---- column headers ------------------------------------------------------------
    Row {
        visible: root.rows !== null && root.rows.count > 0
        x: 4
        width: root.width - 8
        Head { width: parent.width - 55 - 5 - 55 - 40 - 24; text: "SECTION" }
        Head { width: 55; horizontalAlignment: Text.AlignHCenter; text: "START" }
        Item { width: 5; height: 1 }
        Head { width: 55; horizontalAlignment: Text.AlignHCenter; text: "END" }
        Head { width: 40; horizontalAlignment: Text.AlignHCenter; text: "BARS" }
        Item { width: 24; height: 1 }
    }

    // ---- rows ----------------------------------------------------------------------------
    Item {
        id: rowsArea
        width: root.width
        height: (root.rows ? root.rows.count : 0) * root.rowHeight
        onYChanged: root.updateShown()

        // A window onto the rows: it lies over the part in view and shows
        // the rows that belong there.
        ListView {
            id: rowList
            width: parent.width
            y: Math.max(0, Math.min(root.shownTop, rowsArea.height))
            height: root.settling ? 0 : Math.max(0, Math.min(root.shownBottom, rowsArea.height) - y)
            contentY: y
            // The list may move its own view (a new model): it follows the window.
            onContentYChanged: if (contentY !== y) contentY = Qt.binding(() => y)
            interactive: false
            cacheBuffer: root.viewport ? 4 * root.rowHeight : 0
            model: root.rows
            delegate: Rectangle {
                id: row
                required property string rowId
                required property string name
                required property var nameChoices
                required property int nameIndex
                required property string startText
                required property string endText
                required property string barCountText
                required property bool odd
                required property int index

                objectName: "sectionRow" + index
                width: root.width
                height: root.rowHeight
                radius: 4
                color: odd ? Theme.alpha("white", 0.02) : "transparent"

                Row {
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 8
                    VPicker {
                        objectName: "sectionName"
                        width: parent.width - 55 - 5 - 55 - 40 - 24
                        anchors.verticalCenter: parent.verticalCenter
                        model: row.nameChoices
                        currentIndex: row.nameIndex
                        onActivated: (i) => root.rows.setName(row.rowId, textAt(i))
                    }
                    Item {
                        width: 55
                        height: 28
                        anchors.verticalCenter: parent.verticalCenter
                        BarField {
                            objectName: "sectionStart"
                            placeholderText: "1"
                            text: row.startText
                            onEditingFinished: root.rows.setStartText(row.rowId, text)
                        }
                    }
                    Item { width: 5; height: 1 }
                    Item {
                        width: 55
                        height: 28
                        anchors.verticalCenter: parent.verticalCenter
                        BarField {
                            objectName: "sectionEnd"
                            placeholderText: "8"
                            text: row.endText
                            onEditingFinished: root.rows.setEndText(row.rowId, text)
                        }
                    }
                    VText {
                        objectName: "sectionBars"
                        width: 40
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: row.barCountText
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    VButton {
                        objectName: "deleteSection"
                        width: 24
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "xmark"
                        fg: Theme.alpha(Theme.systemRed, 0.6)
                        bg: "transparent"
                        onClicked: root.rows.remove(row.rowId)
                    }
                }
            }
        }
    }
}
