// The setlist screen (first form): where setlists are built and taken live.
import QtQuick
import Vellor.Ui

EmptyState {
    symbol: "list.number"
    accent: Theme.systemTeal
    title: "Setlists"
    text: "Put songs in running order with their own tempo, count-in and mix, then take the set live."
}
