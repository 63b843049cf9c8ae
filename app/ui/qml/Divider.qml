// A hairline separator, horizontal unless vertical is set.
import QtQuick
import Vellor.Ui

Rectangle {
    property bool vertical: false
    implicitWidth: vertical ? 1 : 10
    implicitHeight: vertical ? 10 : 1
    color: Theme.separator
}
