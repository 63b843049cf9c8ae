// A pop-up menu in the dark appearance over a choice control: the stored
// choice's name with up/down chevrons; a stored value that is not an option
// shows as the control's own text.
//     ConsoleMenu { control: panel.control("distortion.preset"); width: 140 }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

ComboBox {
    id: box
    property var control: null
    property real fontSize: 11
    property bool monoFace: false
    objectName: control ? "menu:" + control.key : ""
    model: control ? control.options : []
    currentIndex: control ? control.index : -1
    displayText: currentIndex >= 0 ? currentText : (control ? control.text : "")
    implicitHeight: 20
    leftPadding: 7
    rightPadding: 18
    focusPolicy: Qt.NoFocus
    font.family: monoFace ? TypeScale.mono : TypeScale.sans
    font.pixelSize: fontSize
    onActivated: (i) => { if (control) control.choose(i) }

    contentItem: VText {
        text: box.displayText
        font: box.font
        color: Theme.primaryText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Column {
        x: box.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: -3
        VText { text: "⌃"; color: Theme.secondaryText; font.pixelSize: 8; font.family: TypeScale.sans }
        VText { text: "⌄"; color: Theme.secondaryText; font.pixelSize: 8; font.family: TypeScale.sans }
    }
    background: Rectangle {
        radius: 5
        color: box.down ? Theme.alpha("white", 0.16) : Theme.alpha("white", 0.09)
        border.width: 1
        border.color: Theme.alpha("white", 0.12)
    }
    delegate: ItemDelegate {
        id: option
        required property int index
        required property string modelData
        width: box.popup.width
        height: 22
        highlighted: box.highlightedIndex === index
        contentItem: VText {
            text: (option.index === box.currentIndex ? "✓ " : "   ") + option.modelData
            font: box.font
            color: option.highlighted ? "white" : Theme.primaryText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { color: option.highlighted ? Theme.systemBlue : "transparent"; radius: 4 }
    }
    popup: Popup {
        y: box.height + 2
        width: Math.max(box.width, 160)
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
        padding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            radius: 6
            color: Theme.sheetBg
            border.width: 1
            border.color: Theme.alpha("white", 0.12)
        }
    }
}
