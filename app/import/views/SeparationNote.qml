// What a Full Mix import cannot do here: no separation tool and no analysis
// server. Says so, points to the setup wizard and, where asked for, offers
// the go-ahead to keep the whole mix as one stem.
import QtQuick
import QtQuick.Layouts
import Vellor.Ui
import Vellor.Import

Rectangle {
    id: note
    property ImportSheetModel sheet
    // The switch for the go-ahead (the review step shows it).
    property bool offerWholeMix: true

    visible: sheet && sheet.separationMissing
    height: visible ? noteColumn.implicitHeight + 24 : 0
    radius: 10
    color: Theme.alpha(Theme.systemOrange, 0.08)
    border.width: 1
    border.color: Theme.alpha(Theme.systemOrange, 0.35)

    ColumnLayout {
        id: noteColumn
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SymbolIcon {
                symbol: "exclamationmark.triangle.fill"
                color: Theme.systemOrange
                Layout.preferredWidth: 14
                Layout.preferredHeight: 14
                Layout.alignment: Qt.AlignTop
            }
            VText {
                objectName: "separationNote"
                Layout.fillWidth: true
                text: note.sheet ? note.sheet.separationNote : ""
                wrapMode: Text.WordWrap
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 11
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            VButton {
                objectName: "openSetup"
                text: "Open Setup Wizard"
                bordered: true
                onClicked: note.sheet.openSetup()
            }
            Item { Layout.fillWidth: true }
            VSwitch {
                objectName: "keepWholeMix"
                visible: note.offerWholeMix
                text: "Import the whole mix as one stem"
                checked: note.sheet && note.sheet.model ? note.sheet.model.keepWholeMix : false
                onToggled: note.sheet.model.keepWholeMix = checked
            }
        }
    }
}
