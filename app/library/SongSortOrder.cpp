/*
 * Holds the sort menu's captions and symbols and sorts copies of the library by the chosen order.
 * One table serves the lookups in both directions, from order to caption and back. Sorting works
 * on small records that point at the caller's songs, and the songs themselves are copied once, at
 * the end.
 */
#include "app/library/SongSortOrder.h"

#include <QCollator>

#include <algorithm>
#include <functional>

namespace vellor::library {

namespace {

struct Entry {
    SongSortOrder order;
    const char16_t* caption;
    const char* icon;
};

// Rows must stand in the enum's declaration order, because entry() uses the enum value as the
// index. A new order needs a row here, a place in kAllSortOrders and a case in sortedSongs().
constexpr Entry kEntries[] = {
    {SongSortOrder::titleAZ, u"Title (A\u2192Z)", "textformat.abc"},
    {SongSortOrder::titleZA, u"Title (Z\u2192A)", "textformat.abc"},
    {SongSortOrder::artistAZ, u"Artist (A\u2192Z)", "person"},
    {SongSortOrder::bpmLow, u"BPM (Low\u2192High)", "metronome"},
    {SongSortOrder::bpmHigh, u"BPM (High\u2192Low)", "metronome"},
    {SongSortOrder::durationShort, u"Duration (Short\u2192Long)", "clock"},
    {SongSortOrder::durationLong, u"Duration (Long\u2192Short)", "clock"},
    {SongSortOrder::stemsCount, u"Stems (Most)", "slider.horizontal.3"},
};

const Entry& entry(SongSortOrder order) { return kEntries[static_cast<int>(order)]; }

} // namespace

QString rawValue(SongSortOrder order) { return QString::fromUtf16(entry(order).caption); }

QString icon(SongSortOrder order) { return QString::fromLatin1(entry(order).icon); }

std::optional<SongSortOrder> sortOrderFromRaw(const QString& caption) {
    for (const auto& e : kEntries)
        if (caption == QString::fromUtf16(e.caption)) return e.order;
    return std::nullopt;
}

std::vector<Song> sortedSongs(const std::vector<Song>& songs, SongSortOrder order, const QLocale& locale) {
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Keys once per song, not per comparison.
    struct Keyed {
        const Song* song;
        QString text;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(songs.size());
    for (const auto& s : songs) {
        // Only the title and artist orders read this text; the others compare numbers through the
        // song pointer.
        const std::string& t = order == SongSortOrder::artistAZ ? s.artist : s.title;
        keyed.push_back({&s, QString::fromStdString(t)});
    }
    std::function<bool(const Keyed&, const Keyed&)> before;
    switch (order) {
    case SongSortOrder::titleAZ:
    case SongSortOrder::artistAZ:
        before = [&](const Keyed& a, const Keyed& b) { return collator.compare(a.text, b.text) < 0; };
        break;
    case SongSortOrder::titleZA:
        before = [&](const Keyed& a, const Keyed& b) { return collator.compare(a.text, b.text) > 0; };
        break;
    case SongSortOrder::bpmLow:
        before = [](const Keyed& a, const Keyed& b) { return a.song->bpm < b.song->bpm; };
        break;
    case SongSortOrder::bpmHigh:
        // Compares the other way round instead of reversing the low-to-high result. For A 120, B
        // 90, C 120 this gives A, C, B; a reversal would give C, A, B.
        before = [](const Keyed& a, const Keyed& b) { return a.song->bpm > b.song->bpm; };
        break;
    case SongSortOrder::durationShort:
        before = [](const Keyed& a, const Keyed& b) { return a.song->duration < b.song->duration; };
        break;
    case SongSortOrder::durationLong:
        before = [](const Keyed& a, const Keyed& b) { return a.song->duration > b.song->duration; };
        break;
    case SongSortOrder::stemsCount:
        before = [](const Keyed& a, const Keyed& b) {
            return a.song->instruments.size() > b.song->instruments.size();
        };
        break;
    }
    std::stable_sort(keyed.begin(), keyed.end(), before);
    std::vector<Song> out;
    out.reserve(songs.size());
    // The records point into `songs`, which must stay unchanged until this copy is done.
    for (const auto& k : keyed) out.push_back(*k.song);
    return out;
}

} // namespace vellor::library
