// A context or pull-down menu of the setlist screens: a dark panel with a
// hairline border; its entries are SetlistMenuItems.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Menu {
    padding: 5
    background: Rectangle {
        implicitWidth: 220
        radius: 8
        color: Theme.sheetBg
        border.width: 1
        border.color: Theme.alpha("white", 0.12)
    }
    delegate: SetlistMenuItem {}
}
