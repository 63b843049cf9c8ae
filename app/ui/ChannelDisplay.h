#pragma once
// Display helpers shared by the mixer, the routing sheet and the song page:
// a colour and a short caption per channel (instrument) name, and times as
// minutes and seconds. Names compare exactly (case-sensitive).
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

} // namespace vellor::ui
