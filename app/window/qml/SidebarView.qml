// The library sidebar (first form): the product's mark, the navigation
// between the library, the mixer and the setlists, the library's songs, and
// the import button. A click on a song selects it and shows the library
// screen; "Open in Mixer" selects it and shows the mixer.
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Window

Rectangle {
    id: sidebar
    color: Theme.controlBg

    readonly property var songs: appState.songs
    readonly property string selectedId: appState.selectedSong ? (appState.selectedSong.id || "") : ""

    function openSong(id, view) {
        appState.selectSong(id)
        appState.currentView = view
    }

    // ---- the mark ----
    Item {
        id: brand
        width: parent.width
        height: 64
        Image {
            id: mark
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/vellor/ui/vellor.svg"
            sourceSize: Qt.size(64, 64)
            width: 32
            height: 32
        }
        Column {
            anchors.left: mark.right
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                text: "VELLOR"
                color: Theme.primaryText
                font.family: TypeScale.mono
                font.pixelSize: TypeScale.heading
                font.weight: TypeScale.heavy
                font.letterSpacing: 4
            }
            Text {
                text: "LIVE STEMS"
                color: Theme.alpha(Theme.systemGreen, 0.7)
                font.family: TypeScale.mono
                font.pixelSize: TypeScale.micro + 1
                font.weight: Font.Bold
                font.letterSpacing: 2.5
            }
        }
    }

    // ---- navigation ----
    Column {
        id: nav
        anchors.top: brand.bottom
        anchors.topMargin: 4
        x: 10
        width: parent.width - 20
        spacing: 2

        Repeater {
            model: [
                { name: "navLibrary", label: "Library", symbol: "music.note.house", view: WindowLogic.viewLibrary },
                { name: "navMixer", label: "Mixer", symbol: "slider.horizontal.3", view: WindowLogic.viewMixer },
                { name: "navSetlist", label: "Setlists", symbol: "list.number", view: WindowLogic.viewSetlist },
            ]
            delegate: ItemDelegate {
                id: navItem
                required property var modelData
                readonly property bool current: appState.currentView === modelData.view
                objectName: modelData.name
                width: nav.width
                height: 34
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                onClicked: appState.currentView = modelData.view
                contentItem: Row {
                    spacing: 10
                    leftPadding: 4
                    SymbolIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: navItem.modelData.symbol
                        color: navItem.current ? Theme.systemGreen : Theme.secondaryText
                        width: 16
                        height: 16
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: navItem.modelData.label
                        color: navItem.current ? Theme.primaryText : Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: TypeScale.title
                        font.weight: navItem.current ? Font.DemiBold : Font.Normal
                    }
                }
                background: Rectangle {
                    radius: 7
                    color: navItem.current ? Theme.alpha("white", 0.08)
                         : navItem.hovered ? Theme.alpha("white", 0.04) : "transparent"
                    Rectangle {
                        visible: navItem.current
                        x: 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        height: 16
                        radius: 1.5
                        color: Theme.systemGreen
                    }
                }
            }
        }
    }

    // ---- songs ----
    Item {
        id: songsHeader
        anchors.top: nav.bottom
        anchors.topMargin: 18
        width: parent.width
        height: 24
        SectionCaption {
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            text: "SONGS"
        }
        CountBadge {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: String(sidebar.songs.length)
        }
    }

    ListView {
        id: songList
        objectName: "songList"
        anchors.top: songsHeader.bottom
        anchors.topMargin: 6
        anchors.bottom: footer.top
        x: 8
        width: parent.width - 16
        clip: true
        spacing: 2
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        model: sidebar.songs
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            readonly property bool selected: modelData.id === sidebar.selectedId
            objectName: "songRow_" + modelData.id
            width: songList.width
            height: 50
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            onClicked: sidebar.openSong(modelData.id, WindowLogic.viewLibrary)

            // The right button only opens the menu: this area above the row
            // takes it, so the row does not also select (and load) the song.
            MouseArea {
                anchors.fill: parent
                z: 1
                acceptedButtons: Qt.RightButton
                onClicked: rowMenu.popup()
            }
            WindowMenu {
                id: rowMenu
                objectName: "songMenu_" + row.modelData.id
                WindowMenuItem {
                    text: "Open in Mixer"
                    onTriggered: sidebar.openSong(row.modelData.id, WindowLogic.viewMixer)
                }
            }

            contentItem: Item {
                Rectangle {
                    id: tile
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    radius: 7
                    color: row.selected ? Theme.alpha(Theme.systemGreen, 0.20) : Theme.alpha("white", 0.06)
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "music.note"
                        color: row.selected ? Theme.systemGreen : Theme.secondaryText
                        width: 15
                        height: 15
                    }
                }
                Column {
                    anchors.left: tile.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 36
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        elide: Text.ElideRight
                        color: Theme.primaryText
                        font.family: TypeScale.sans
                        font.pixelSize: TypeScale.title
                        font.weight: row.selected ? Font.DemiBold : Font.Medium
                    }
                    Text {
                        width: parent.width
                        text: row.modelData.artist
                        elide: Text.ElideRight
                        color: Theme.secondaryText
                        font.family: TypeScale.sans
                        font.pixelSize: TypeScale.small + 1
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !openInMixer.visible && row.modelData.bpm > 0
                    text: Display.wholeBpm(row.modelData.bpm)
                    color: Theme.tertiaryText
                    font.family: TypeScale.mono
                    font.pixelSize: TypeScale.small + 1
                    font.weight: Font.Bold
                }
                VButton {
                    id: openInMixer
                    objectName: "openInMixer_" + row.modelData.id
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.hovered || row.selected
                    symbol: "slider.horizontal.3"
                    symbolSize: 14
                    fg: Theme.secondaryText
                    bg: Theme.alpha("white", 0.06)
                    toolTipText: "Open in Mixer"
                    onClicked: sidebar.openSong(row.modelData.id, WindowLogic.viewMixer)
                }
            }
            background: Rectangle {
                radius: 8
                color: row.selected ? Theme.alpha("white", 0.09)
                     : row.hovered ? Theme.alpha("white", 0.04) : "transparent"
            }
        }
    }

    Text {
        anchors.centerIn: songList
        visible: sidebar.songs.length === 0
        width: songList.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "No songs yet"
        color: Theme.tertiaryText
        font.family: TypeScale.sans
        font.pixelSize: TypeScale.body
    }

    // ---- import ----
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 60
        Divider { width: parent.width; anchors.top: parent.top }
        VButton {
            objectName: "sidebarImport"
            anchors.centerIn: parent
            width: parent.width - 24
            text: "Import Song"
            symbol: "plus"
            prominent: true
            tint: Theme.systemGreen
            fg: "#0b2914"
            onClicked: appState.showImport = true
        }
    }

}
