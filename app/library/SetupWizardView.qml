// The setup wizard's sheet content (560 x 580): the header, the five tool
// cards and the footer with the progress or outcome and the buttons. All of
// it comes from its SetupWizardModel, which checks the tools folder each time
// the view is built; the host closes the sheet on dismissRequested().
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Library

Rectangle {
    id: wizard
    signal dismissRequested()
    readonly property alias model: vm
    implicitWidth: 560
    implicitHeight: 580
    width: 560
    height: 580
    color: Theme.sheetBg
    radius: 12

    SetupWizardModel {
        id: vm
        app: AppState
        onDismissRequested: wizard.dismissRequested()
    }
    Component.onCompleted: vm.appear()

    Column {
        anchors.fill: parent
        spacing: 0

        // ---- header ----
        Column {
            width: parent.width
            topPadding: 26
            bottomPadding: 20
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 36
                height: 36
                symbol: "music.note.house.fill"
                color: Theme.systemGreen
                endColor: Theme.systemTeal
                diagonal: true
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Set Up The Vellor"
                color: Theme.primaryText
                font.family: TypeScale.sans; font.pixelSize: 22; font.weight: Font.Bold
            }
            VText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 400
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                text: "Install the tools that power stem separation, audio conversion, and song analysis."
                color: Theme.secondaryText
                font.family: TypeScale.sans; font.pixelSize: 12
            }
        }
        Divider { width: parent.width }

        // ---- cards ----
        ScrollView {
            id: scroller
            width: parent.width
            height: wizard.height - y - footerBar.height - 1
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            Column {
                width: scroller.availableWidth
                topPadding: 14
                bottomPadding: 14
                spacing: 2
                Repeater {
                    model: vm.cards
                    SetupCardRow {
                        required property var modelData
                        card: modelData
                        x: 16
                        width: parent.width - 32
                        onActionRequested: vm.install(modelData.id)
                    }
                }
            }
        }
        Divider { width: parent.width }

        // ---- footer ----
        Item {
            id: footerBar
            objectName: "wizardFooter"
            width: parent.width
            height: 56
            Row {
                objectName: "footerStatus"
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                VSpinner {
                    visible: vm.footerStatus === "running"
                    width: 28 * 0.7
                    height: 28 * 0.7
                    anchors.verticalCenter: parent.verticalCenter
                }
                SymbolIcon {
                    visible: vm.footerStatus === "allSet" || vm.footerStatus === "issues"
                    symbol: vm.footerStatus === "allSet" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    color: vm.footerStatus === "allSet" ? Theme.systemGreen : Theme.systemOrange
                    width: 14; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                }
                VText {
                    objectName: "footerStatusText"
                    anchors.verticalCenter: parent.verticalCenter
                    // Two lines before anything is cut.
                    width: Math.min(implicitWidth, footerBar.width - buttons.width - 80)
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: vm.footerStatus === "running" ? vm.statusText
                        : vm.footerStatus === "allSet" ? "All set! You're ready to go."
                        : vm.footerStatus === "issues" ? "Some components had issues \u2014 you can retry or skip"
                        : ""
                    color: vm.footerStatus === "allSet" ? Theme.systemGreen
                         : vm.footerStatus === "issues" ? Theme.systemOrange : Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: vm.footerStatus === "allSet" ? 13 : 11
                    font.weight: vm.footerStatus === "allSet" ? Font.Medium : Font.Normal
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                VButton {
                    objectName: "skipSetup"
                    visible: vm.footerButtons === "start"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Skip Setup"
                    mono: false
                    fontSize: 11
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: vm.finish()
                }
                VButton {
                    objectName: "installAll"
                    visible: vm.footerButtons === "start"
                    enabled: !vm.busy
                    text: "Install All"
                    prominent: true
                    tint: Theme.systemGreen
                    onClicked: vm.installAll()
                }
                VButton {
                    objectName: "retryFailed"
                    visible: vm.footerButtons === "finish" && vm.showRetryFailed
                    enabled: !vm.busy
                    text: "Retry Failed"
                    bordered: true
                    onClicked: vm.retryFailed()
                }
                VButton {
                    objectName: "finishSetup"
                    visible: vm.footerButtons === "finish"
                    text: vm.finishText
                    prominent: true
                    tint: vm.finishReady ? Theme.systemGreen : Theme.systemOrange
                    onClicked: vm.finish()
                }
            }
        }
    }
}
