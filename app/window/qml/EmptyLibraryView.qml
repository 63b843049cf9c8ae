// The library screen when no song is selected: an invitation to import.
import QtQuick
import Vellor.Ui

EmptyState {
    symbol: "waveform.badge.plus"
    title: "Your library is empty"
    text: "Import a song to split it into stems, or bring stems you already have. Songs you import appear in the sidebar."
    actionText: "Import Song"
    actionSymbol: "plus"
    onActionTriggered: appState.showImport = true
}
