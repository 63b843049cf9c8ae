// One numbered step of the connection steps and of the setup guide: the
// number in green in a narrow column, then the step.
//     GuideStepRow { step: modelData; width: parent.width }   // a GuideStep
import QtQuick
import Vellor.Ui

Row {
    id: row

    property var step

    spacing: 8

    VText {
        width: 16
        text: row.step.number
        color: Theme.systemGreen
        font.family: TypeScale.mono
        font.pixelSize: 10
        font.weight: Font.Bold
    }
    VText {
        width: row.width - 16 - row.spacing
        text: row.step.text
        color: Theme.secondaryText
        font.family: TypeScale.sans
        font.pixelSize: 11
        wrapMode: Text.Wrap
    }
}
