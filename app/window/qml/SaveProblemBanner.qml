// Over the window's foot: why a save did not reach the disk (an effects
// edit, a tapped tempo, the click's sync, a stems' order, a deleted stem,
// cover art), with "Retry" where the write is still held (it writes every
// held write again, each for its own song), and "OK"; or where an effects
// file that could not be read was kept by a save. The newest problem shows,
// with how many wait behind it; "OK" puts it away and shows the one before.
//     SaveProblemBanner { anchors.bottom: parent.bottom }
import QtQuick
import Vellor.State
import Vellor.Ui

Rectangle {
    id: banner

    visible: AppState.saveProblem.length > 0
    width: Math.min(640, (parent ? parent.width : 640) - 40)
    height: row.implicitHeight + 20
    radius: 10
    color: Theme.alpha(Theme.systemRed, 0.92)

    Row {
        id: row
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 32
        spacing: 12
        Column {
            width: row.width - (retry.visible ? retry.width + row.spacing : 0) - ok.width - row.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            VText {
                objectName: "saveProblemText"
                width: parent.width
                wrapMode: Text.WordWrap
                text: AppState.saveProblem
                color: "white"
                font.family: TypeScale.sans
                font.pixelSize: 13
            }
            VText {
                objectName: "saveProblemMore"
                visible: text.length > 0
                width: parent.width
                text: AppState.saveProblemMore
                color: Theme.alpha("white", 0.75)
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
        }
        VButton {
            id: retry
            objectName: "saveProblemRetry"
            visible: AppState.saveProblemRetryable
            anchors.verticalCenter: parent.verticalCenter
            text: "Retry"
            mono: false
            bordered: true
            fg: "white"
            onClicked: AppState.retryFailedSaves()
        }
        VButton {
            id: ok
            objectName: "saveProblemOk"
            anchors.verticalCenter: parent.verticalCenter
            text: "OK"
            mono: false
            fg: "white"
            bg: "transparent"
            onClicked: AppState.dismissSaveProblem()
        }
    }
}
