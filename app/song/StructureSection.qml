// The song page's structure: "STRUCTURE", a bar map with one segment per
// section as wide as its share of the song's bars, and one row per section.
//     StructureSection { structure: pageModel.structure }
pragma ComponentBehavior: Bound
import QtQuick
import Vellor.Ui
import Vellor.Song

Column {
    id: section

    property StructureModel structure

    spacing: 12

    SectionCaption {
        text: "STRUCTURE"
        size: 10
    }

    Item {
        id: map
        objectName: "barMap"
        width: parent.width
        height: 40
        clip: true
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Repeater {
                model: section.structure
                delegate: Column {
                    id: segment
                    required property int index
                    required property string name
                    required property color tint
                    objectName: "segment" + index
                    width: section.structure.segmentWidth(index, map.width)
                    spacing: 2
                    Rectangle {
                        width: parent.width
                        height: 24
                        radius: 3
                        color: segment.tint
                    }
                    VText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: segment.name
                        color: Theme.secondaryText
                        font.family: TypeScale.mono
                        font.pixelSize: 7
                        font.weight: Font.Bold
                    }
                }
            }
        }
    }

    Repeater {
        model: section.structure
        delegate: Item {
            id: structureRow
            required property int index
            required property string name
            required property string range
            required property string length
            required property color tint
            objectName: "structureRow" + index
            width: section.width
            height: Math.max(rowName.implicitHeight, rowRange.implicitHeight)
            Rectangle {
                id: dot
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: structureRow.tint
            }
            VText {
                id: rowName
                anchors.left: dot.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: structureRow.name
                color: Theme.primaryText
                font.family: TypeScale.sans
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            VText {
                id: rowLength
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: structureRow.length
                color: Theme.tertiaryText
                font.family: TypeScale.mono
                font.pixelSize: 11
            }
            VText {
                id: rowRange
                anchors.right: rowLength.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: structureRow.range
                color: Theme.secondaryText
                font.family: TypeScale.mono
                font.pixelSize: 11
            }
        }
    }
}
