// The import sheet: a header with the step's prompt and the tool badges, a
// four-segment step bar, the current step in a scrolling area, and the
// navigation row (Back, Next, Import Song). Everything it shows comes from
// its ImportSheetModel, which makes a new import model and tool service each
// time the sheet opens.
//
// Only the close button and a successful import close it: a click outside or
// Escape would lose what the user has put in.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Vellor.State
import Vellor.Ui
import Vellor.Import

SheetFrame {
    id: sheet
    sheetWidth: 720
    sheetHeight: 600
    margin: 0
    closePolicy: Popup.NoAutoClose

    readonly property ImportSheetModel sheetModel: vm
    // The user asked for the setup wizard (the sheet has closed).
    signal setupRequested()

    ImportSheetModel {
        id: vm
        objectName: "importSheetModel"
        app: AppState
    }
    onAboutToShow: vm.present()

    // The file chooser (several files for the stems zone).
    FileChooser {
        id: filePicker
        objectName: "filePicker"
        kind: "audio"
        filterName: "Audio files"
        chooserTitle: filePicker.pickerModel.multiple ? "CHOOSE AUDIO FILES" : "CHOOSE AN AUDIO FILE"
        onChosen: (paths) => vm.deliverPaths(paths)
    }
    Connections {
        target: vm
        function onSetupRequested() { sheet.setupRequested() }
        function onFileDialogRequested(multiple) {
            filePicker.begin(multiple)
        }
    }

    Item {
        id: page
        anchors.fill: parent
        readonly property var m: vm.model
        readonly property int step: m ? m.step : 0

        // ---- header -------------------------------------------------------------
        RowLayout {
            id: header
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 8
            Column {
                spacing: 2
                VText {
                    text: "Import Song"
                    color: Theme.primaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 18
                    font.bold: true
                }
                VText {
                    objectName: "stepTitle"
                    text: page.m ? page.m.stepTitle : ""
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                }
            }
            Item { Layout.fillWidth: true }
            ToolBadge { objectName: "cloudBadge"; name: "Cloud"; visible: vm.cloudEnabled }
            ToolBadge { objectName: "ytdlpBadge"; name: "yt-dlp"; visible: vm.service !== null && vm.service.ytdlpAvailable }
            AbstractButton {
                objectName: "importClose"
                implicitWidth: 22
                implicitHeight: 22
                focusPolicy: Qt.NoFocus
                contentItem: SymbolIcon { symbol: "xmark.circle.fill"; color: Theme.secondaryText; width: 20; height: 20 }
                onClicked: sheet.close()
            }
        }

        // ---- step bar -------------------------------------------------------------
        Row {
            id: stepBar
            x: 20
            y: header.y + header.height + 20
            width: parent.width - 40
            spacing: 4
            Repeater {
                model: 4
                Rectangle {
                    required property int index
                    objectName: "stepSegment" + index
                    width: (stepBar.width - 3 * stepBar.spacing) / 4
                    height: 3
                    radius: 1.5
                    color: index <= page.step ? Theme.systemGreen : Theme.alpha(Theme.secondaryText, 0.2)
                }
            }
        }
        Divider { id: topDivider; y: stepBar.y + stepBar.height + 12; width: parent.width }

        // ---- the current step -------------------------------------------------------
        ScrollView {
            id: scroller
            objectName: "importScroll"
            anchors.top: topDivider.bottom
            anchors.bottom: bottomDivider.top
            width: parent.width
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            Item {
                width: scroller.availableWidth
                implicitHeight: stepLoader.height + 48
                BoundLoader {
                    id: stepLoader
                    objectName: "stepLoader"
                    x: 24
                    y: 24
                    width: parent.width - 48
                    active: page.m !== null && page.m !== undefined
                    sourceComponent: {
                        switch (page.step) {
                        case 0: return modeStep
                        case 1: return filesStep
                        case 2: return detailsStep
                        case 3: return reviewStep
                        default: return null
                        }
                    }
                }
            }
        }
        Component { id: modeStep; ImportModeStep { objectName: "modeStep"; sheet: vm } }
        Component { id: filesStep; ImportFilesStep { objectName: "filesStep"; sheet: vm } }
        Component { id: detailsStep; ImportDetailsStep { objectName: "detailsStep"; sheet: vm } }
        Component { id: reviewStep; ImportReviewStep { objectName: "reviewStep"; sheet: vm } }

        Divider { id: bottomDivider; anchors.bottom: nav.top; width: parent.width }

        // ---- navigation -------------------------------------------------------------
        Item {
            id: nav
            anchors.bottom: parent.bottom
            width: parent.width
            height: 32 + 28
            RowLayout {
                x: 16
                width: parent.width - 32
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VButton {
                    objectName: "importBack"
                    text: "Back"
                    bordered: true
                    visible: page.step > 0
                    onClicked: vm.back()
                }
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    objectName: "importSpinner"
                    visible: vm.navAction === "processing"
                    running: visible
                    Layout.preferredWidth: 28 * 0.7
                    Layout.preferredHeight: 28 * 0.7
                    palette.dark: Theme.secondaryText
                }
                VText {
                    objectName: "navMessage"
                    visible: text.length > 0
                    text: vm.navMessage
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 11
                    // Up to three lines, so that a reason inside the text
                    // (a failed separation's) stays in view.
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    Layout.maximumWidth: 500
                }
                VButton {
                    objectName: "importNext"
                    text: "Next"
                    prominent: true
                    tint: Theme.systemGreen
                    visible: vm.navAction === "next"
                    enabled: vm.navEnabled
                    onClicked: vm.next()
                }
                VButton {
                    objectName: "importSong"
                    text: "Import Song"
                    prominent: true
                    tint: Theme.systemGreen
                    visible: vm.navAction === "import"
                    enabled: vm.navEnabled
                    onClicked: vm.startImport()
                }
            }
        }
    }
}
