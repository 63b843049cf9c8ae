#pragma once
// Display helpers shared by every screen: a colour and a short caption per
// channel (instrument) name, times as minutes and seconds, and the texts of a
// song's tempo, key, metre and byline. Screens format records only through
// these (QML reaches them as the "Display" singleton). Names compare exactly
// (case-sensitive).
#include <QColor>
#include <QString>

namespace vellor::ui {

// Mixer colour of a channel: vocals, bass, drums, guitar and piano have their
// own, "master" is white at 80 %, every other name (also "click", "Vocals")
// the colour of other stems.
QColor channelColor(const QString& name);

// Caption of a channel strip: VOX, GTR, DRM, KEYS, BASS, else the first four
// characters of the name in upper case ("other" gives OTHE, "click" CLIC).
QString stripShortName(const QString& name);

// Caption of a routing row: as the strip, but "click" reads CLK.
QString routingLabel(const QString& name);

// Instrument colour of the routing sheet and the stem cards: named system
// colours (vocals yellow, bass green, drums purple, guitar red, piano indigo,
// everything else orange).
QColor instrumentColor(const QString& name);

// "%d:%02d" of whole minutes and remaining whole seconds, fraction dropped.
QString formatTime(double seconds);

// A tempo to one decimal ("120.0", "92.5"); "—" for none (zero, negative or
// not a finite number).
QString tempoText(double bpm);

// A tempo as the nearest whole number, halves away from zero ("93" for
// 92.7, "120" for 119.99); `notANumber` ("—" unless given) for a tempo that
// is not a finite number.
QString wholeBpmText(double bpm, const QString& notANumber = QStringLiteral("—"));
// The whole tempo with its unit ("120 BPM").
QString bpmText(double bpm);
// The beats a row of beat lights or count-in dots shows for a bar of
// `beats`: 4 for fewer than 1, at most 64.
int shownBeats(long long beats);

// A key as written ("F#m"); "—" for none.
QString keyText(const QString& key);

// A metre as "beats/note value" ("6/8"); "4/4" when either is not positive.
QString metreText(qint64 beats, qint64 noteValue);

// Artist, album and year joined by "  ·  ", empty parts (and a year of 0)
// left out.
QString bylineText(const QString& artist, const QString& album, int year);

// A running-order number of at least two digits from a 0-based index ("01").
QString entryNumberText(int index);

// A hue in [0, 1) of its own for a title, the same for the same title; the
// song page's tile colour.
double titleHue(const QString& title);

} // namespace vellor::ui
