// The help browser: a searchable list of the help topics beside the chosen
// topic's article.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Library

Rectangle {
    id: help
    signal closeRequested()
    implicitWidth: 760
    implicitHeight: 560
    color: Theme.sheetBg
    readonly property alias model: helpModel

    HelpModel { id: helpModel }

    Rectangle {
        id: side
        width: 240
        height: parent.height
        color: Theme.controlBg
        Row {
            id: head
            x: 16
            y: 12
            width: parent.width - 32
            height: 22
            spacing: 8
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "questionmark.circle.fill"; color: Theme.systemGreen; width: 16; height: 16 }
            VText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 60
                text: "HELP"
                color: Theme.primaryText
                font.family: TypeScale.mono; font.pixelSize: 12; font.weight: Font.Black; font.letterSpacing: 2
            }
            VButton {
                objectName: "helpClose"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark.circle.fill"; symbolSize: 16
                fg: Theme.secondaryText; bg: "transparent"
                toolTipText: "Close Help"
                onClicked: help.closeRequested()
            }
        }
        Rectangle {
            id: searchBox
            x: 12
            anchors.top: head.bottom
            anchors.topMargin: 12
            width: parent.width - 24
            height: 30
            radius: 8
            color: Theme.quaternaryFill
            SymbolIcon { id: glass; x: 8; anchors.verticalCenter: parent.verticalCenter; symbol: "magnifyingglass"; color: Theme.secondaryText; width: 12; height: 12 }
            TextField {
                objectName: "helpSearch"
                anchors.left: glass.right; anchors.leftMargin: 8
                anchors.right: parent.right; anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Search help..."
                placeholderTextColor: Theme.tertiaryText
                color: Theme.primaryText
                font.pixelSize: 12
                background: null
                text: helpModel.searchText
                onTextEdited: helpModel.searchText = text
            }
        }
        Divider { id: sideDiv; anchors.top: searchBox.bottom; anchors.topMargin: 8; width: parent.width }
        ListView {
            id: topicList
            objectName: "helpTopics"
            anchors.top: sideDiv.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: helpModel.topics
            delegate: ItemDelegate {
                id: topicRow
                required property var modelData
                width: topicList.width
                height: 44
                focusPolicy: Qt.NoFocus
                onClicked: helpModel.select(modelData.id)
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: topicRow.modelData.icon; color: topicRow.modelData.color; width: 12; height: 12 }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        VText { text: topicRow.modelData.title; color: Theme.primaryText; font.pixelSize: 12; font.weight: Font.Medium }
                        VText {
                            width: topicList.width - 50
                            text: topicRow.modelData.subtitle
                            elide: Text.ElideRight
                            color: Theme.secondaryText; font.pixelSize: 10
                        }
                    }
                }
                background: Rectangle {
                    color: topicRow.modelData.id === helpModel.selectedId ? Theme.alpha(Theme.systemGreen, 0.18) : "transparent"
                    radius: 6
                }
            }
        }
    }

    // ---- article ----
    Flickable {
        id: article
        objectName: "helpArticle"
        anchors.left: side.right
        anchors.right: parent.right
        height: parent.height
        clip: true
        contentWidth: width
        contentHeight: body.height + 48
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        readonly property var topic: helpModel.selected
        Column {
            id: body
            x: 24
            y: 24
            width: article.width - 48
            spacing: 20
            visible: article.topic !== undefined && article.topic !== null
            Row {
                spacing: 12
                Rectangle {
                    width: 44; height: 44; radius: 10
                    color: Qt.rgba(article.topic ? article.topic.color.r : 0, article.topic ? article.topic.color.g : 0, article.topic ? article.topic.color.b : 0, 0.1)
                    SymbolIcon { anchors.centerIn: parent; symbol: article.topic ? article.topic.icon : ""; color: article.topic ? article.topic.color : "white"; width: 24; height: 24 }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    VText { objectName: "helpTitle"; text: article.topic ? article.topic.title : ""; color: Theme.primaryText; font.pixelSize: 20; font.weight: Font.Bold }
                    VText { text: article.topic ? article.topic.subtitle : ""; color: Theme.secondaryText; font.pixelSize: 13 }
                }
            }
            Divider { width: body.width }
            TextEdit {
                width: body.width
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                text: article.topic ? article.topic.content : ""
                color: Theme.primaryText
                font.pixelSize: 13
            }
            Column {
                visible: article.topic && article.topic.steps.length > 0
                width: body.width
                spacing: 12
                VText { text: "STEPS"; color: Theme.secondaryText; font.family: TypeScale.mono; font.pixelSize: 10; font.weight: Font.Black; font.letterSpacing: 2 }
                Repeater {
                    model: article.topic ? article.topic.steps : []
                    Row {
                        id: step
                        required property var modelData
                        required property int index
                        spacing: 12
                        Rectangle {
                            width: 24; height: 24; radius: 12
                            color: article.topic.color
                            VText { anchors.centerIn: parent; text: step.index + 1; color: "white"; font.family: TypeScale.mono; font.pixelSize: 11; font.weight: Font.Bold }
                        }
                        VText { width: body.width - 36; text: step.modelData; wrapMode: Text.Wrap; color: Theme.primaryText; font.pixelSize: 13 }
                    }
                }
            }
            Rectangle {
                visible: article.topic && article.topic.tips.length > 0
                width: body.width
                height: tipsCol.height + 24
                radius: 8
                color: Theme.alpha(Theme.systemYellow, 0.06)
                Column {
                    id: tipsCol
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    VText { text: "TIPS"; color: Theme.secondaryText; font.family: TypeScale.mono; font.pixelSize: 10; font.weight: Font.Black; font.letterSpacing: 2 }
                    Repeater {
                        model: article.topic ? article.topic.tips : []
                        Row {
                            id: tip
                            required property var modelData
                            spacing: 8
                            SymbolIcon { y: 3; symbol: "lightbulb.fill"; color: Theme.systemYellow; width: 10; height: 10 }
                            VText { width: tipsCol.width - 20; text: tip.modelData; wrapMode: Text.Wrap; color: Theme.secondaryText; font.pixelSize: 12 }
                        }
                    }
                }
            }
        }
        Column {
            anchors.centerIn: parent
            spacing: 12
            visible: !body.visible
            SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "questionmark.circle"; color: Theme.alpha(Theme.secondaryText, 0.4); width: 36; height: 36 }
            VText { text: "Select a topic"; color: Theme.secondaryText; font.pixelSize: 14 }
        }
    }
}
