// The app's context and pull-down menu: a dark panel with a hairline
// border; its entries are VMenuItems, light text that stays readable.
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
    delegate: VMenuItem {}
}
