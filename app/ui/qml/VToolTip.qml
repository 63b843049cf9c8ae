// The shared tool tip: the style's look, its help text always plain text
// (the style's own tool tip, and with it the attached ToolTip.text, would
// read it as markup). Declared inside the item it explains:
//     VToolTip { visible: hover.hovered; text: card.details; delay: 400 }
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ToolTip {
    id: tip
    // Clear of the menu bar, which lies over every popup: a tip that would
    // reach under it opens below its item instead. Clear of the save banner
    // at the window's foot too: a tip that would cover it opens above it.
    topMargin: SheetGuard.topInset + 6
    bottomMargin: SheetGuard.bottomInset + 6
    contentItem: VText {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.palette.toolTipText
    }
}
