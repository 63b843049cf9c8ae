#pragma once
// What a song row shows, worked out once in C++: the placeholder's colours,
// the initial, the tempo text (ui::bpmText), the stem count and the artwork
// file.
#include "engine/Models/Song.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <utility>

namespace vellor::library {

struct SongRowItem {
    Q_GADGET
    Q_PROPERTY(QString songId MEMBER songId CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT)
    Q_PROPERTY(QString bpmText MEMBER bpmText CONSTANT)
    Q_PROPERTY(QString initial MEMBER initial CONSTANT)
    Q_PROPERTY(int stemCount MEMBER stemCount CONSTANT)
    Q_PROPERTY(QColor colorA MEMBER colorA CONSTANT)
    Q_PROPERTY(QColor colorB MEMBER colorB CONSTANT)
    Q_PROPERTY(QUrl cover MEMBER cover CONSTANT)
public:
    QString songId;
    QString title;
    QString artist;
    QString bpmText;
    QString initial;
    int stemCount = 0;
    QColor colorA;
    QColor colorB;
    QUrl cover; // empty: the placeholder shows
};

// FNV-1a (64-bit) of the id's UTF-8 bytes: the same on every run.
std::uint64_t fnv1a(const std::string& text);
// Index 0-5 of the placeholder's pair of colours.
int colorIndexForSong(const Song& song);
std::pair<QColor, QColor> colorForSong(const Song& song);
// The first grapheme of the title ("" for an empty title).
QString initialOf(const QString& title);

} // namespace vellor::library
