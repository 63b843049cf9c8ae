// A chart: every page in one vertically scrolling column at a set zoom (1.0
// is 100 %, one point a pixel, no automatic fit) on grey, each page drawn on
// the chart program when it scrolls into view. A new zoom lays the pages out
// again at once and draws them anew; the file is opened by the ChartReader,
// never here. A chart that cannot be read says so, with why, and so does one
// that took too long to open or draw.
//     PdfChartView { chart: live.chart; zoom: 1.5 }
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import Vellor.Ui
import Vellor.Live

Rectangle {
    id: view
    property ChartReader chart: null
    property real zoom: 1.0
    readonly property string status: chart ? chart.status : "none"

    color: Qt.rgba(0.06, 0.06, 0.06, 1)

    ListView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        visible: view.status === "ready"
        model: visible ? view.chart.pageCount : 0
        spacing: 6
        clip: true
        contentWidth: Math.max(width, view.chart ? view.chart.widestPage * view.zoom : 0)
        flickableDirection: Flickable.AutoFlickIfNeeded
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Item {
            id: slot
            required property int index
            readonly property size points: view.chart.pageSize(index)
            width: pages.contentWidth
            height: points.height * view.zoom
            // The paper, white until the page is drawn on it.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: slot.points.width * view.zoom
                height: parent.height
                color: "white"
                ChartPage {
                    objectName: "chartPage"
                    anchors.fill: parent
                    chart: view.chart
                    page: slot.index
                }
            }
        }
    }

    VText {
        objectName: "chartOpening"
        anchors.centerIn: parent
        visible: view.status === "opening"
        text: "Opening chart…"
        color: Theme.alpha("white", 0.25)
        font.pixelSize: 11
    }

    Column {
        objectName: "chartUnreadable"
        anchors.centerIn: parent
        width: parent.width - 32
        visible: view.status === "unreadable" || view.status === "slow"
        spacing: 8
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "exclamationmark.triangle.fill"
            color: Theme.alpha(Theme.systemOrange, 0.6)
            width: 24; height: 24
        }
        VText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.status === "slow" ? "This chart took too long to show" : "This chart cannot be read"
            color: Theme.alpha("white", 0.6)
            font.pixelSize: 13
        }
        VText {
            objectName: "chartProblem"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: view.chart ? view.chart.problem : ""
            color: Theme.alpha("white", 0.35)
            font.pixelSize: 11
        }
    }
}
