// One effect of the FX tab: a section header with the effect's name and its
// IN/OUT badge over the effect's controls, which dim while it is out (and
// still respond).
import QtQuick
import Vellor.Ui

Item {
    id: block
    property string title
    property var enabledControl: null
    property color color: Theme.neveGold
    default property alias content: body.data
    readonly property bool effectOn: enabledControl ? enabledControl.isOn : false
    implicitHeight: column.implicitHeight + 20

    Column {
        id: column
        x: 12
        y: 10
        width: block.width - 24
        spacing: 10
        NeveSectionHeader {
            objectName: block.enabledControl ? "header:" + block.enabledControl.key : ""
            width: parent.width
            title: block.title
            color: block.color
            isEnabled: block.effectOn
            onToggled: if (block.enabledControl) block.enabledControl.toggle()
        }
        Item {
            id: body
            objectName: block.enabledControl ? "body:" + block.enabledControl.key : ""
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
            opacity: block.effectOn ? 1.0 : 0.35
        }
    }
}
