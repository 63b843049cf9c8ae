// A rounded rectangle drawn as a path: for what a plain Rectangle cannot
// draw (a dashed border, a diagonal gradient).
import QtQuick
import QtQuick.Shapes

Shape {
    id: shape
    property real radius: 12
    property color fillColor: "transparent"
    property color strokeColor: "transparent"
    property real strokeWidth: 0
    property var dashPattern: []
    property alias fillGradient: path.fillGradient

    // The stroke is drawn inside the shape.
    readonly property real inset: strokeWidth / 2
    readonly property real r: Math.min(radius, width / 2, height / 2)

    ShapePath {
        id: path
        fillColor: shape.fillColor
        strokeColor: shape.strokeColor
        strokeWidth: shape.strokeWidth
        strokeStyle: shape.dashPattern.length > 0 ? ShapePath.DashLine : ShapePath.SolidLine
        dashPattern: shape.dashPattern.length > 0 ? shape.dashPattern : [4, 2]
        startX: shape.inset + shape.r
        startY: shape.inset
        PathLine { x: shape.width - shape.inset - shape.r; y: shape.inset }
        PathArc { x: shape.width - shape.inset; y: shape.inset + shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.width - shape.inset; y: shape.height - shape.inset - shape.r }
        PathArc { x: shape.width - shape.inset - shape.r; y: shape.height - shape.inset; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.inset + shape.r; y: shape.height - shape.inset }
        PathArc { x: shape.inset; y: shape.height - shape.inset - shape.r; radiusX: shape.r; radiusY: shape.r }
        PathLine { x: shape.inset; y: shape.inset + shape.r }
        PathArc { x: shape.inset + shape.r; y: shape.inset; radiusX: shape.r; radiusY: shape.r }
    }
}
