// The stem naming sheet: "NAME YOUR STEMS" with Cancel and Import, then one
// row per dropped file (its name, an arrow, the stem name to edit, and a
// warning where a stem of that name exists), the import's error, and the
// song's existing stems. Shown while the drop's showStemNaming holds.
//     StemNamingSheet { drop: screenModel.stemDrop }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui

SheetFrame {
    id: sheet

    property StemDrop drop
    readonly property StemNamingModel naming: drop ? drop.stemNaming : null

    sheetWidth: 560
    margin: 0
    visible: drop !== null && drop.showStemNaming
    onClosed: if (drop) drop.showStemNaming = false
    // Names typed for the files are kept; "saving" them is the import.
    hasUnsavedEdits: naming !== null && naming.hasUnsavedEdits
    questionTitle: "Import the Stems?"
    unsavedMessage: "The dropped files have not been added to the song. Without importing them the names typed are lost."
    saveLabel: "Import"
    discardLabel: "Don't Import"
    canSaveEdits: naming !== null && naming.canImport
    saving: naming !== null && naming.isImporting
    onSaveRequested: if (naming) naming.importStems()

    Column {
        width: parent.width
        spacing: 0

        // ---- header ------------------------------------------------------------
        Item {
            width: parent.width
            height: 64
            VText {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                text: "NAME YOUR STEMS"
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 12
                font.weight: TypeScale.heavy
                font.letterSpacing: 2
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                VButton {
                    objectName: "namingCancel"
                    text: "Cancel"
                    mono: false
                    fontSize: TypeScale.title
                    fg: Theme.secondaryText
                    bg: "transparent"
                    onClicked: sheet.drop.showStemNaming = false
                }
                VButton {
                    objectName: "namingImport"
                    text: sheet.naming && sheet.naming.isImporting ? "Importing…" : "Import"
                    prominent: true
                    tint: Theme.systemGreen
                    visible: sheet.naming !== null
                    enabled: sheet.naming !== null && sheet.naming.canImport
                    onClicked: sheet.naming.importStems()
                }
            }
        }
        Divider { width: parent.width }

        // ---- the song went away before the sheet opened -----------------------------
        VText {
            visible: sheet.naming === null
            width: parent.width
            padding: 20
            text: "The song changed before the files could be named. Drop them again on the song."
            wrapMode: Text.WordWrap
            color: Theme.secondaryText
            font.family: TypeScale.sans
            font.pixelSize: TypeScale.title
        }

        // ---- files and names -----------------------------------------------------
        ScrollView {
            id: scroll
            visible: sheet.naming !== null
            width: parent.width
            // The sheet is at least 300 high.
            height: Math.max(235, Math.min(body.implicitHeight + 40, 420))
            contentWidth: availableWidth
            contentHeight: body.implicitHeight + 40
            ScrollBar.vertical.policy: body.implicitHeight + 40 > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

            Column {
                id: body
                x: 20
                y: 20
                width: scroll.availableWidth - 40
                spacing: 16

                VText {
                    objectName: "namingSummary"
                    text: sheet.naming ? sheet.naming.summary : ""
                    color: Theme.secondaryText
                    font.family: TypeScale.sans
                    font.pixelSize: 13
                }
                VText {
                    objectName: "namingLeftOut"
                    visible: text.length > 0
                    width: parent.width
                    text: sheet.drop ? sheet.drop.leftOutText : ""
                    wrapMode: Text.WordWrap
                    color: Theme.systemOrange
                    font.family: TypeScale.sans
                    font.pixelSize: 12
                }

                Repeater {
                    model: sheet.naming ? sheet.naming.fileNames : []
                    delegate: Row {
                        id: fileRow
                        required property string modelData
                        required property int index
                        spacing: 12
                        width: body.width

                        Column {
                            width: 180
                            spacing: 2
                            anchors.verticalCenter: parent.verticalCenter
                            VText {
                                width: parent.width
                                text: fileRow.modelData
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                color: Theme.secondaryText
                                font.family: TypeScale.mono
                                font.pixelSize: 10
                            }
                        }
                        SymbolIcon {
                            symbol: "arrow.right"
                            color: Theme.secondaryText
                            width: 12; height: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        VTextField {
                            objectName: "stemName" + fileRow.index
                            width: fileRow.width - 180 - 12 - 12 - 12 - warning.width - 12
                            font.pixelSize: 12
                            placeholderText: "Stem name (e.g. synth pad, click)"
                            text: sheet.naming ? sheet.naming.names[fileRow.index] : ""
                            onTextEdited: sheet.naming.setName(fileRow.index, text)
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        SymbolIcon {
                            id: warning
                            objectName: "stemWarning" + fileRow.index
                            symbol: "exclamationmark.triangle.fill"
                            color: Theme.systemYellow
                            width: 14; height: 14
                            opacity: sheet.naming && sheet.naming.warnings[fileRow.index] ? 1 : 0
                            anchors.verticalCenter: parent.verticalCenter
                            HoverHandler { id: warningHover }
                            VToolTip { visible: warningHover.hovered && warning.opacity > 0; text: "A stem with this name already exists — both will be kept" }
                        }
                    }
                }

                VText {
                    objectName: "namingError"
                    visible: text.length > 0
                    width: parent.width
                    text: sheet.naming ? sheet.naming.importError : ""
                    wrapMode: Text.WordWrap
                    color: Theme.systemRed
                    font.family: TypeScale.sans
                    font.pixelSize: 11
                }

                Column {
                    spacing: 4
                    topPadding: 8
                    VText {
                        text: "EXISTING STEMS"
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 9
                        font.weight: TypeScale.heavy
                        font.letterSpacing: 1
                    }
                    Row {
                        objectName: "existingStems"
                        spacing: 6
                        Repeater {
                            model: sheet.naming ? sheet.naming.existingStems : []
                            delegate: Rectangle {
                                required property string modelData
                                width: chip.implicitWidth + 12
                                height: chip.implicitHeight + 6
                                radius: 4
                                color: Theme.alpha(Theme.secondaryText, 0.15)
                                VText {
                                    id: chip
                                    anchors.centerIn: parent
                                    text: parent.modelData
                                    color: Theme.primaryText
                                    font.family: TypeScale.mono
                                    font.pixelSize: 9
                                    font.weight: Font.Medium
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
