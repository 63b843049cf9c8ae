// The library sidebar: the product mark with the help and licence entries,
// the navigation, the sorted song list and the import button.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.State
import Vellor.Ui
import Vellor.Library

Rectangle {
    id: sidebar
    color: Theme.controlBg

    // Sheets of the header, shown by their hosts.
    property bool showAbout: false
    property bool showHelp: false
    property bool showLicenses: false
    readonly property alias model: sidebarModel

    SidebarModel { id: sidebarModel; app: AppState }

    // ---- header ----
    Row {
        id: header
        x: 14
        y: 12
        width: parent.width - 28
        height: 34
        spacing: 12
        Canvas {
            id: mark
            objectName: "productMark"
            width: 26
            height: 26
            anchors.verticalCenter: parent.verticalCenter
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const g = ctx.createConicalGradient(13, 13, 0)
                g.addColorStop(0.0, Qt.rgba(0.13, 0.77, 0.37, 1))
                g.addColorStop(0.25, Qt.rgba(0.3, 0.9, 0.5, 1))
                g.addColorStop(0.5, Qt.rgba(0.13, 0.77, 0.37, 1))
                g.addColorStop(0.75, Qt.rgba(0.08, 0.55, 0.25, 1))
                g.addColorStop(1.0, Qt.rgba(0.13, 0.77, 0.37, 1))
                ctx.shadowColor = Qt.rgba(0.13, 0.77, 0.37, 0.4)
                ctx.shadowBlur = 4
                ctx.lineWidth = 2.5
                ctx.strokeStyle = g
                ctx.beginPath()
                ctx.arc(13, 13, 11.5, 0, Math.PI * 2)
                ctx.stroke()
                ctx.shadowBlur = 0
                const colors = [Qt.rgba(0.96, 0.77, 0.09, 1), Qt.rgba(0.3, 0.84, 0.42, 1),
                                Qt.rgba(0.64, 0.4, 0.88, 1), Qt.rgba(0.9, 0.36, 0.31, 1)]
                const x0 = 13 - (4 * 2 + 3 * 1.5) / 2
                for (let i = 0; i < 4; ++i) {
                    const h = 5 + Math.random() * 7
                    ctx.fillStyle = colors[i]
                    ctx.fillRect(x0 + i * 3.5, 13 - h / 2, 2, h)
                }
            }
            MouseArea { anchors.fill: parent; onClicked: sidebar.showAbout = true }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            VText {
                text: "THE VELLOR"
                color: Theme.primaryText
                font.family: TypeScale.mono
                font.pixelSize: 13
                font.weight: Font.Black
                font.letterSpacing: 2
            }
            VText {
                text: "v1.2.5"
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 9
                font.weight: Font.Medium
            }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: header.verticalCenter
        spacing: 4
        VButton {
            objectName: "helpButton"
            symbol: "questionmark.circle"
            symbolSize: 14
            fg: Theme.secondaryText
            bg: "transparent"
            toolTipText: "Help & Documentation"
            onClicked: sidebar.showHelp = true
        }
        VButton {
            objectName: "licensesButton"
            symbol: "doc.text"
            symbolSize: 14
            fg: Theme.secondaryText
            bg: "transparent"
            toolTipText: "Open Source Licenses"
            onClicked: sidebar.showLicenses = true
        }
    }
    Divider { id: div1; y: header.y + header.height + 10; width: parent.width }

    // ---- navigation ----
    Column {
        id: nav
        anchors.top: div1.bottom
        anchors.topMargin: 8
        x: 10
        width: parent.width - 20
        spacing: 2
        SidebarButton {
            objectName: "navLibrary"; width: nav.width
            symbol: "music.note.list"; label: "Library"
            isSelected: AppState.currentView === 0
            onClicked: AppState.currentView = 0
        }
        SidebarButton {
            objectName: "navMixer"; width: nav.width
            symbol: "slider.horizontal.3"; label: "Mixer"
            isSelected: AppState.currentView === 1
            onClicked: AppState.currentView = 1
        }
        SidebarButton {
            objectName: "navSetlist"; width: nav.width
            symbol: "list.number"; label: "Setlist"
            isSelected: AppState.currentView === 2
            onClicked: AppState.currentView = 2
        }
        AbstractButton {
            id: liveButton
            objectName: "navLive"
            visible: sidebarModel.liveMode
            width: nav.width
            height: 30
            focusPolicy: Qt.NoFocus
            onClicked: AppState.currentView = 3
            contentItem: Item {
                Rectangle { id: dot; x: 8; anchors.verticalCenter: parent.verticalCenter; width: 8; height: 8; radius: 4; color: Theme.systemRed }
                VText {
                    anchors.left: dot.right; anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Live Mode"
                    color: Theme.systemRed
                    font.family: TypeScale.sans; font.pixelSize: 12; font.weight: Font.DemiBold
                }
                VText {
                    objectName: "livePosition"
                    anchors.right: parent.right; anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: sidebarModel.livePosition
                    color: Theme.alpha(Theme.systemRed, 0.7)
                    font.family: TypeScale.mono; font.pixelSize: 9; font.weight: Font.Bold
                }
            }
            background: Rectangle { radius: 6; color: Theme.alpha(Theme.systemRed, AppState.currentView === 3 ? 0.15 : 0.06) }
        }
    }
    Divider { id: div2; anchors.top: nav.bottom; anchors.topMargin: 8; width: parent.width }

    // ---- songs ----
    Item {
        id: songsHeader
        anchors.top: div2.bottom
        anchors.topMargin: 8
        width: parent.width
        height: 22
        SectionCaption {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "SONGS"
        }
        VButton {
            id: sortButton
            objectName: "sortButton"
            anchors.right: badge.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.arrow.down"
            symbolSize: 10
            fg: Theme.secondaryText
            bg: "transparent"
            onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
        }
        CountBadge {
            id: badge
            objectName: "songCount"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            text: String(sidebarModel.songCount)
        }
        Menu {
            id: sortMenu
            objectName: "sortMenu"
            width: 230
            background: Rectangle { implicitWidth: 230; radius: 8; color: Theme.sheetBg; border.color: Theme.separator }
            Repeater {
                model: sidebarModel.sortMenu
                MenuItem {
                    id: entry
                    required property var modelData
                    objectName: "sort_" + modelData.index
                    onTriggered: {
                        sidebarModel.sortOrder = entry.modelData.index
                        sortMenu.close()
                    }
                    contentItem: Row {
                        spacing: 8
                        SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: entry.modelData.symbol; color: Theme.secondaryText; width: 12; height: 12 }
                        VText {
                            width: 150
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData.caption
                            color: Theme.primaryText
                            font.family: TypeScale.sans; font.pixelSize: 12
                        }
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: entry.modelData.checked
                            symbol: "checkmark"; color: Theme.systemGreen; width: 12; height: 12
                        }
                    }
                    background: Rectangle { radius: 5; color: entry.highlighted ? Theme.alpha("white", 0.08) : "transparent" }
                }
            }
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
        model: sidebarModel.rows
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: SongRow {
            required property var modelData
            item: modelData
            selected: item.songId === sidebarModel.selectedSongId
            width: songList.width
            onOpenRequested: sidebarModel.open(item.songId)
            onOpenInMixerRequested: sidebarModel.openInMixer(item.songId)
            onDeleteRequested: sidebarModel.deleteSong(item.songId)
            onRemoveArtworkRequested: sidebarModel.removeArtwork(item.songId)
        }
    }

    // ---- import ----
    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: 56
        AbstractButton {
            objectName: "sidebarImport"
            anchors.centerIn: parent
            width: parent.width - 24
            height: 34
            focusPolicy: Qt.NoFocus
            onClicked: AppState.showImport = true
            contentItem: Row {
                spacing: 8
                leftPadding: (parent.width - implicitWidth) / 2
                SymbolIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "plus.circle.fill"; color: Theme.systemGreen; width: 14; height: 14 }
                VText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Import Song"
                    color: Theme.primaryText
                    font.family: TypeScale.sans; font.pixelSize: 12; font.weight: Font.DemiBold
                }
            }
            background: Rectangle {
                radius: 8
                border.width: 1
                border.color: Theme.alpha(Theme.systemGreen, 0.3)
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.alpha(Theme.systemGreen, 0.15) }
                    GradientStop { position: 1; color: Theme.alpha(Theme.systemTeal, 0.10) }
                }
            }
        }
    }

    // ---- sheets ----
    AlertSheet {
        objectName: "deleteSongAlert"
        visible: sidebarModel.showDeleteConfirm
        heading: "Delete Song"
        message: sidebarModel.deleteConfirmMessage
        buttons: [
            VButton {
                objectName: "deleteSongCancel"
                text: "Cancel"
                bordered: true
                onClicked: sidebarModel.cancelDelete()
            },
            VButton {
                objectName: "deleteSongConfirm"
                text: "Delete"
                prominent: true
                tint: Theme.systemRed
                onClicked: sidebarModel.confirmDelete()
            }
        ]
    }
    onShowAboutChanged: showAbout ? aboutSheet.open() : aboutSheet.close()
    onShowHelpChanged: showHelp ? helpSheet.open() : helpSheet.close()
    onShowLicensesChanged: showLicenses ? licensesSheet.open() : licensesSheet.close()
    SheetFrame {
        id: aboutSheet
        objectName: "aboutSheet"
        sheetWidth: 480
        sheetHeight: 400
        margin: 0
        onClosed: sidebar.showAbout = false
        BoundLoader {
            width: 480
            height: 400
            active: aboutSheet.visible
            sourceComponent: SplashView { onComplete: sidebar.showAbout = false }
        }
    }
    SheetFrame {
        id: helpSheet
        objectName: "helpSheet"
        sheetWidth: 760
        sheetHeight: 560
        margin: 0
        onClosed: sidebar.showHelp = false
        // Fresh each time: an empty search and "Getting Started".
        BoundLoader {
            width: 760
            height: 560
            active: helpSheet.visible
            sourceComponent: HelpView { onCloseRequested: sidebar.showHelp = false }
        }
    }
    SheetFrame {
        id: licensesSheet
        objectName: "licensesSheet"
        sheetWidth: 560
        sheetHeight: 500
        margin: 0
        onClosed: sidebar.showLicenses = false
        // Rebuilt each time: every row closed.
        BoundLoader {
            width: 560
            height: 500
            active: licensesSheet.visible
            sourceComponent: LicensesView { onCloseRequested: sidebar.showLicenses = false }
        }
    }
}
