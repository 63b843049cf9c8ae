#pragma once
// What the import sheet shows, as plain functions of the import's values:
// the look of each kind of stem, the conversion note of the files step, the review's instrument chips and the
// actions the import will take.
#include "app/import/ImportTypes.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vellor::importviews {

// A kind of stem as the sheet draws it: its menu label, symbol and colour.
struct StemLook {
    QString label;
    QString symbol;
    QColor color;
};
StemLook stemLook(StemType type);

// The note under the file card: "Will convert MP3 → WAV (44.1kHz, 16-bit
// stereo)", or nothing when the file is not converted (no file, a URL
// import, a full mix that is WAV already).
QString conversionNote(ImportMode mode, const std::optional<QString>& file);

// One chip, action row or menu item: a text with its symbol and colour.
struct SymbolRow {
    QString key;    // what identifies the row (a stem's id, a chip's name)
    QString text;
    QString symbol;
    QColor color;
    int choice = 0; // a stem row's kind, as its position in allStemTypes()
    QString flag;   // what is wrong with a stem row's file ("" when nothing)
    bool operator==(const SymbolRow&) const = default;
};

// One chip per planned instrument: its name in upper case, drawn as the
// kind its name suggests ("full mix" as other).
std::vector<SymbolRow> instrumentChips(const std::vector<QString>& names);

// The actions the import will take for these fields, in order (download,
// conversion, separation, then the package, song.json and availability).
std::vector<SymbolRow> importActions(const ImportFields& fields);

// The review's details line: "120 BPM", "· Am" (with a key only), "· 4/4",
// "· 3:30".
QStringList detailsLine(const ImportFields& fields);

} // namespace vellor::importviews
