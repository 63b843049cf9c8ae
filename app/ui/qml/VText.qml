// The text item every screen shows words with: always plain text. Titles,
// artists, stem and section names, notes, file names and what tools and
// servers say come from outside; as plain text "<b>" or "<img src=…>" shows
// as the characters it is and never as markup (a bare Text would guess rich
// text, draw its tags and fetch its images). Use it in place of Text and
// Label; scripts/qml-plain-text fails `make test` on a bare one.
//     VText { text: song.title; color: Theme.primaryText; elide: Text.ElideRight }
import QtQuick

Text {
    textFormat: Text.PlainText
}
