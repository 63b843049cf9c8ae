// A PDF chart: every page in one vertically scrolling column at a set zoom
// (1.0 is 100 %, no automatic fit) on grey. A new zoom scales the shown pages
// without reopening the file; a new source opens it.
import QtQuick
import QtQuick.Pdf

Rectangle {
    id: chart
    property url source
    property real zoom: 1.0
    readonly property alias document: doc

    color: Qt.rgba(0.06, 0.06, 0.06, 1)

    PdfDocument {
        id: doc
        source: chart.source
    }
    PdfMultiPageView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        document: doc
        renderScale: chart.zoom
    }
}
