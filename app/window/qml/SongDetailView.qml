// The song page (first form): the selected song's title, artist and facts,
// its stems, and the transport with time and bar.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

Item {
    id: page
    // The song (a SongValue), or null.
    property var song: null

    readonly property var stemNames: song ? song.stemNames : []
    readonly property double duration: song && song.duration > 0 ? song.duration : 0
    readonly property real hue: Display.titleHue(song ? song.title : "")

    Flickable {
        anchors.fill: parent
        contentHeight: body.height + 64
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            x: 40
            y: 40
            width: page.width - 80
            spacing: 0

            Item {
                width: parent.width
                height: cover.height

                // The song's tile: a colour of its own, from its title.
                Rectangle {
                    id: cover
                    width: 132
                    height: 132
                    radius: 16
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Qt.hsla(page.hue, 0.55, 0.42, 1) }
                        GradientStop { position: 1.0; color: Qt.hsla((page.hue + 0.08) % 1, 0.60, 0.16, 1) }
                    }
                    border.width: 1
                    border.color: Theme.alpha("white", 0.10)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "music.note"
                        color: Theme.alpha("white", 0.85)
                        width: 48
                        height: 48
                    }
                }
                Column {
                    anchors.left: cover.right
                    anchors.leftMargin: 26
                    anchors.right: parent.right
                    anchors.verticalCenter: cover.verticalCenter
                    spacing: 0
                    SectionCaption { text: "SONG" }
                    Item { width: 1; height: 8 }
                    Text {
                        objectName: "songTitle"
                        width: parent.width
                        text: page.song ? page.song.title : ""
                        elide: Text.ElideRight
                        color: Theme.primaryText
                        font.family: TypeScale.sans
                        font.pixelSize: 34
                        font.weight: Font.Bold
                    }
                    Item { width: 1; height: 4 }
                    Text {
                        width: parent.width
                        text: page.song ? Display.bylineText(page.song.artist, page.song.album, page.song.year) : ""
                        elide: Text.ElideRight
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: TypeScale.large
                    }
                }
            }
            Item { width: 1; height: 28 }

            // Facts: tempo, key, metre, length.
            Row {
                spacing: 10
                Repeater {
                    model: [
                        { label: "TEMPO", value: Display.tempoText(page.song ? page.song.bpm : 0), color: Theme.clickOrange },
                        { label: "KEY", value: Display.keyText(page.song ? page.song.key : ""), color: Theme.systemPurple },
                        { label: "TIME", value: page.song ? Display.metreText(page.song.timeSignature.beats, page.song.timeSignature.noteValue) : Display.metreText(4, 4), color: Theme.systemTeal },
                        { label: "LENGTH", value: Display.formatTime(page.duration), color: Theme.systemBlue },
                    ]
                    delegate: Rectangle {
                        required property var modelData
                        width: 118
                        height: 62
                        radius: 10
                        color: Theme.alpha("white", 0.045)
                        border.width: 1
                        border.color: Theme.alpha("white", 0.06)
                        Column {
                            x: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 5
                            SectionCaption { text: modelData.label; size: TypeScale.caption; color: Theme.alpha(modelData.color, 0.85) }
                            Text {
                                text: modelData.value
                                color: Theme.primaryText
                                font.family: TypeScale.mono
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 34 }
            Row {
                spacing: 8
                SectionCaption { text: "STEMS"; anchors.verticalCenter: parent.verticalCenter }
                CountBadge { text: String(page.stemNames.length); anchors.verticalCenter: parent.verticalCenter }
            }
            Item { width: 1; height: 12 }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: page.stemNames
                    delegate: Rectangle {
                        required property string modelData
                        width: stemLabel.implicitWidth + 40
                        height: 34
                        radius: 8
                        color: Theme.alpha(Display.instrumentColor(modelData), 0.12)
                        border.width: 1
                        border.color: Theme.alpha(Display.instrumentColor(modelData), 0.30)
                        Rectangle {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 8
                            height: 8
                            radius: 4
                            color: Display.instrumentColor(modelData)
                        }
                        Text {
                            id: stemLabel
                            x: 28
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData
                            color: Theme.primaryText
                            font.family: TypeScale.sans
                            font.pixelSize: TypeScale.title
                            font.weight: Font.Medium
                        }
                    }
                }
            }
            Text {
                visible: page.stemNames.length === 0
                text: "No stems yet"
                color: Theme.tertiaryText
                font.family: TypeScale.sans
                font.pixelSize: TypeScale.body
            }

            Item { width: 1; height: 34 }
            SectionCaption { text: "TRANSPORT" }
            Item { width: 1; height: 12 }
            Rectangle {
                width: parent.width
                height: 84
                radius: 12
                color: Theme.transportBg
                border.width: 1
                border.color: Theme.alpha("white", 0.06)

                TransportButton {
                    id: playButton
                    objectName: "songPlayButton"
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    anchors.left: playButton.right
                    anchors.leftMargin: 22
                    anchors.right: barBox.left
                    anchors.rightMargin: 22
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    Item {
                        width: parent.width
                        height: 16
                        Text {
                            text: Display.formatTime(appState.playbackTime)
                            color: Theme.labelBright
                            font.family: TypeScale.mono
                            font.pixelSize: TypeScale.title
                            font.weight: Font.Medium
                        }
                        Text {
                            anchors.right: parent.right
                            text: Display.formatTime(page.duration)
                            color: Theme.labelDim
                            font.family: TypeScale.mono
                            font.pixelSize: TypeScale.title
                            font.weight: Font.Medium
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Theme.alpha("white", 0.08)
                        Rectangle {
                            width: parent.width * Math.max(0, Math.min(1, appState.playbackProgress))
                            height: parent.height
                            radius: 3
                            color: Theme.playGreen
                        }
                    }
                }
                Rectangle {
                    id: barBox
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 104
                    height: 48
                    radius: 8
                    color: Theme.meterBg
                    Column {
                        anchors.centerIn: parent
                        spacing: 1
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            Text {
                                text: (appState.currentBar + 1) + "."
                                color: Theme.labelBright
                                font.family: TypeScale.mono
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }
                            Text {
                                text: String(appState.currentBeat + 1)
                                color: Theme.playGreen
                                font.family: TypeScale.mono
                                font.pixelSize: 20
                                font.weight: Font.Bold
                            }
                        }
                        SectionCaption { anchors.horizontalCenter: parent.horizontalCenter; text: "BAR . BEAT"; size: TypeScale.micro }
                    }
                }
            }
            Item { width: 1; height: 12 }
            Text {
                text: "Space plays, pauses and resumes from anywhere."
                color: Theme.tertiaryText
                font.family: TypeScale.sans
                font.pixelSize: TypeScale.body
            }
        }
    }
}
