// The network setup guide (480 x 600, scrolling): three ways to build a
// network at a venue, each with numbered steps and a note, and the
// troubleshooting answers.
//     NetworkHelpView { onClosed: share.showNetworkHelp = false }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Live

SheetFrame {
    id: guide

    sheetWidth: 480
    sheetHeight: 600
    margin: 0

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: content.implicitHeight + 48
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        clip: true

        Column {
            id: content
            objectName: "guideContent"
            x: 24
            y: 24
            width: scroll.availableWidth - 48
            spacing: 20

            Item {
                width: parent.width
                height: Math.max(guideTitle.implicitHeight, guideDone.implicitHeight)
                VText {
                    id: guideTitle
                    anchors.verticalCenter: parent.verticalCenter
                    text: "NETWORK SETUP GUIDE"
                    color: Theme.primaryText
                    font.family: TypeScale.mono
                    font.pixelSize: 12
                    font.weight: TypeScale.heavy
                    font.letterSpacing: 2
                }
                VButton {
                    id: guideDone
                    objectName: "guideDone"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Done"
                    mono: false
                    fontSize: 13
                    fg: Theme.primaryText
                    bg: "transparent"
                    onClicked: guide.close()
                }
            }

            Repeater {
                model: NetworkGuide.options
                Rectangle {
                    id: option
                    required property var modelData
                    width: content.width
                    height: optionColumn.implicitHeight + 32
                    radius: 10
                    color: Theme.alpha(Theme.quaternaryFill, 0.2)

                    Column {
                        id: optionColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 10

                        Row {
                            spacing: 10
                            SymbolIcon {
                                width: 28
                                height: 20
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: option.modelData.symbol
                                color: Theme.systemGreen
                            }
                            Column {
                                spacing: 2
                                anchors.verticalCenter: parent.verticalCenter
                                VText {
                                    text: option.modelData.title
                                    color: Theme.primaryText
                                    font.family: TypeScale.sans
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                                VText {
                                    text: option.modelData.subtitle
                                    color: Theme.secondaryText
                                    font.family: TypeScale.sans
                                    font.pixelSize: 11
                                }
                            }
                        }
                        Column {
                            x: 38
                            width: parent.width - 38
                            spacing: 6
                            Repeater {
                                model: option.modelData.steps
                                GuideStepRow {
                                    required property var modelData
                                    width: parent.width
                                    step: modelData
                                }
                            }
                        }
                        Item {
                            x: 38
                            width: parent.width - 38
                            height: note.implicitHeight
                            SymbolIcon {
                                y: (note.implicitHeight - height) / 2
                                width: 10
                                height: 10
                                symbol: "info.circle.fill"
                                color: Theme.systemBlue
                            }
                            VText {
                                id: note
                                x: 16
                                width: parent.width - 16
                                text: option.modelData.note
                                color: Theme.alpha(Theme.systemBlue, 0.7)
                                font.family: TypeScale.sans
                                font.pixelSize: 10
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            Rectangle {
                width: content.width
                height: troubleColumn.implicitHeight + 32
                radius: 10
                color: Theme.alpha(Theme.systemOrange, 0.05)
                Column {
                    id: troubleColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8
                    VText {
                        text: "TROUBLESHOOTING"
                        color: Theme.systemOrange
                        font.family: TypeScale.mono
                        font.pixelSize: 9
                        font.weight: TypeScale.heavy
                        font.letterSpacing: 1
                    }
                    Repeater {
                        model: NetworkGuide.troubleshooting
                        Column {
                            required property var modelData
                            width: troubleColumn.width
                            spacing: 2
                            VText {
                                width: parent.width
                                text: parent.modelData.question
                                color: Theme.primaryText
                                font.family: TypeScale.sans
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                            }
                            VText {
                                width: parent.width
                                text: parent.modelData.answer
                                color: Theme.secondaryText
                                font.family: TypeScale.sans
                                font.pixelSize: 10
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }
}
