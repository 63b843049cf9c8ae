#pragma once
// The stage screen's derived texts and states, as plain functions: the
// count-in cycle and its help text, the beat offset and click tempo values,
// the position in the setlist, the gap countdown, the beat cells of the
// visual click, and notes cut into pieces for a list to lay out.
// LiveTextObject serves them to QML (singleton "LiveText").
#include "app/ui/ChannelDisplay.h"

#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vellor::live {

// The count-in's next length: 0 → 1 → 2 → 4 → 0, any other value → 2.
int nextCountInBars(int bars);
// "OFF" below 1 bar, else the number of bars.
QString countInFace(int bars);
// "Count-in bars: off", "Count-in bars: 1 bar", "Count-in bars: 4 bars".
QString countInHelp(int bars);
// The offset in whole milliseconds with "+" when not negative ("+0", "-20").
QString beatOffsetText(double seconds);
// "BPM" without a fine-tuned tempo, else the tempo with one decimal.
QString clickBpmText(std::optional<double> bpm);
// A fine-tuned tempo 0.05 or more away from the reference tempo.
bool clickBpmDiffers(std::optional<double> bpm, double reference);
// "3 / 12": the position counted from 1 and the number of entries.
QString positionText(int index, int count);
// The countdown's whole seconds: the smallest whole number not below it.
QString gapText(double seconds);
using ui::shownBeats;

// Notes and lyrics as pieces that a list lays out one at a time, so that no
// text of any size or shape is laid out whole, and no piece costs much to lay
// out: runs of whole lines of at most kNotesPieceLines lines costing at most
// kNotesPieceCost, each piece ending where a line ends. A grapheme (what a
// reader sees as one character) costs 1; one that is or holds a character
// from outside the basic plane or an emoji joiner or selector (an emoji)
// costs kNotesEmojiCost; every character joined to a grapheme after its first
// (a combining mark) costs kNotesMarkCost more. A line costing more than a
// piece is cut at its last white space within the bound (kept at the end of
// the piece; not looked for in the piece's first half), else between two
// graphemes, and a grapheme costing more than a piece (a letter under
// thousands of marks) between two of its characters, never between the two
// halves of a surrogate pair; the pieces of a cut line follow one another
// without a line break. Notes of ordinary length stay one piece, unchanged;
// an empty text gives none.
inline constexpr int kNotesPieceCost = 4000;
inline constexpr int kNotesEmojiCost = 200;
inline constexpr int kNotesMarkCost = 8;
inline constexpr int kNotesPieceLines = 100;

// Where a piece lies in the text it was cut from.
struct NotesSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const NotesSpan&, const NotesSpan&) = default;
};
// `wanted`, when given, is asked now and then while a long text is cut: once
// it says no, the cut stops (its spans then cover only part of the text).
QList<NotesSpan> notesSpans(QStringView text, int maxCost = kNotesPieceCost, int maxLines = kNotesPieceLines,
                            const std::function<bool()>& wanted = {});
QStringList notesPieces(QStringView text, int maxCost = kNotesPieceCost, int maxLines = kNotesPieceLines);

// One cell of the visual click for beat `beat` (from 1).
struct BeatCell {
    Q_GADGET
    Q_PROPERTY(bool lit MEMBER lit)
    Q_PROPERTY(bool accent MEMBER accent)
    Q_PROPERTY(double dot MEMBER dot)
    Q_PROPERTY(double glow MEMBER glow)
    Q_PROPERTY(double highlight MEMBER highlight)
    Q_PROPERTY(double dotScale MEMBER dotScale)
    Q_PROPERTY(double glowOpacity MEMBER glowOpacity)
    Q_PROPERTY(double highlightScale MEMBER highlightScale)
public:
    bool lit = false;     // the current beat while the transport runs
    bool accent = false;  // beat 1
    double dot = 16;      // dot diameter
    double glow = 28;     // glow diameter (lit only)
    double highlight = 5; // highlight diameter (lit only)
    double dotScale = 1.0;
    double glowOpacity = 0.3;
    double highlightScale = 0.8;
};
BeatCell beatCell(int beat, int activeBeat, bool isActive, bool beatPulse);

class LiveTextObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LiveText)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE vellor::live::BeatCell beatCell(int beat, int activeBeat, bool isActive, bool beatPulse) const;
};

} // namespace vellor::live
