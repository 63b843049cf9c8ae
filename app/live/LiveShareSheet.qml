// The sheet the share button opens while there is nothing to share through.
import QtQuick
import Vellor.Ui

SheetFrame {
    id: sheet
    title: "SHARE WITH BAND"
    sheetWidth: 420
    Item { width: parent.width; height: 40 }
    footer: Row {
        VButton { objectName: "shareDone"; text: "Done"; bordered: true; onClicked: sheet.close() }
    }
}
