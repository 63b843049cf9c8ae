/*
 * Cuts a text into spans and serves them as list rows, released to the view one after another.
 * Each new text takes a generation number; a short one is cut within the call, a long one on a
 * worker whose result is dropped if a newer text has come since. show() installs the spans and
 * resets everything that refers to rows, after which want() and the turns_ timer release them.
 * Spans and selection are both offsets into text_, so they hold only for the text they were made
 * from.
 */
#include "app/live/NotesPieces.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vellor::live {

namespace {
constexpr int kPieceRole = Qt::UserRole + 1;
constexpr int kShownRole = Qt::UserRole + 2;
constexpr int kSelectedFromRole = Qt::UserRole + 3;
constexpr int kSelectedToRole = Qt::UserRole + 4;
// About a frame: one piece is laid out and drawn before the next.
constexpr auto kTurn = std::chrono::milliseconds(16);
} // namespace

NotesPieces::NotesPieces(QObject* parent) : QAbstractListModel(parent) {
    turns_.setInterval(kTurn);
    connect(&turns_, &QTimer::timeout, this, &NotesPieces::nextTurn);
    connect(&cutting_, &QFutureWatcherBase::finished, this, [this] {
        // A future that ended without a result has nothing for result() to return.
        if (cutting_.future().resultCount() < 1) return;
        Cut cut = cutting_.result();
        // A short text set meanwhile does not touch cutting_, so an older cut can still finish and
        // must be turned away here. This also discards a cut broken off early.
        if (cut.generation != generation_) return;
        if (cut.text) {
            // Only setUtf8() jobs bring a text back. It is stored before show(), because the spans
            // count positions in the converted text.
            text_ = std::move(*cut.text);
            converting_ = false;
            emit textChanged();
        }
        show(std::move(cut.spans));
    });
}

quint64 NotesPieces::nextGeneration() {
    converting_ = false;
    // Relaxed order is enough: the worker reads only the number itself, and its text reaches it
    // through the lambda's capture.
    latest_->store(++generation_, std::memory_order_relaxed);
    return generation_;
}

void NotesPieces::setText(const QString& text) {
    // During a conversion text_ is empty, so setting an empty text would look like no change
    // although it has to displace the text being converted.
    if (text == text_ && !converting_) return;
    text_ = text;
    const quint64 generation = nextGeneration();
    emit textChanged();
    if (text.size() <= kCutAtOnce) return show(notesSpans(text));
    show({});
    // The lambda holds copies and a share of the counter, not this, so the job does not depend on
    // the model staying alive.
    cutting_.setFuture(QtConcurrent::run([text, generation, latest = latest_] {
        const auto wanted = [&] { return latest->load(std::memory_order_relaxed) == generation; };
        if (!wanted()) return Cut{generation, {}, {}};
        return Cut{generation, {}, notesSpans(text, kNotesPieceCost, kNotesPieceLines, wanted)};
    }));
}

void NotesPieces::setUtf8(std::shared_ptr<const std::string> text) {
    // Measured in bytes, while setText() counts UTF-16 units. UTF-8 never takes fewer bytes than
    // units, so a text let through here is cut at once there too. A null pointer counts as an
    // empty text.
    if (!text || static_cast<qsizetype>(text->size()) <= kCutAtOnce)
        return setText(text ? QString::fromStdString(*text) : QString());
    const quint64 generation = nextGeneration();
    // Must follow nextGeneration(), which clears the flag.
    converting_ = true;
    text_.clear();
    emit textChanged();
    show({});
    cutting_.setFuture(QtConcurrent::run([text = std::move(text), generation, latest = latest_] {
        const auto wanted = [&] { return latest->load(std::memory_order_relaxed) == generation; };
        if (!wanted()) return Cut{generation, {}, {}};
        QString converted = QString::fromStdString(*text);
        if (!wanted()) return Cut{generation, {}, {}};
        QList<NotesSpan> spans = notesSpans(converted, kNotesPieceCost, kNotesPieceLines, wanted);
        return Cut{generation, std::move(converted), std::move(spans)};
    }));
}

void NotesPieces::show(QList<NotesSpan> spans) {
    beginResetModel();
    spans_ = std::move(spans);
    shown_.clear();
    wanted_.clear();
    anchor_ = cursor_ = 0;
    // With the timer stopped, the first row wanted of the new text is shown without waiting.
    turns_.stop();
    endResetModel();
}

void NotesPieces::want(int row) {
    if (row < 0 || row >= spans_.size() || shown_.contains(row) || wanted_.contains(row)) return;
    wanted_.append(row);
    if (!turns_.isActive()) {
        // The first piece asked for is shown at once, the others in turn.
        nextTurn();
        turns_.start();
    }
}

void NotesPieces::nextTurn() {
    // The timer runs one tick past the last row. Rows 0, 1 and 2 wanted together are shown at
    // about 0, 16 and 32 ms, and the tick at 48 ms stops it.
    if (wanted_.isEmpty()) return turns_.stop();
    const int row = wanted_.takeFirst();
    shown_.insert(row);
    emit dataChanged(index(row), index(row), {kShownRole});
}

qsizetype NotesPieces::offset(int row, int position) const {
    if (spans_.isEmpty()) return 0;
    const NotesSpan& span = spans_[std::clamp<qsizetype>(row, 0, spans_.size() - 1)];
    // A position beyond the piece lands on its end: with start 100 and length 40, position 50
    // gives 140.
    return span.start + std::clamp<qsizetype>(position, 0, span.length);
}

int NotesPieces::rowAt(qsizetype offset) const {
    // Finds the first span that starts after the offset; the row before it is the answer. With
    // starts 0, 100 and 250, offset 99 gives row 0 and offset 100 gives row 1.
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), offset,
                                        [](qsizetype o, const NotesSpan& span) { return o < span.start; });
    return std::max(0, static_cast<int>(after - spans_.begin()) - 1);
}

void NotesPieces::press(int row, int position) {
    const qsizetype at = offset(row, position);
    select(at, at);
}

void NotesPieces::drag(int row, int position) { select(anchor_, offset(row, position)); }

void NotesPieces::selectAll() { select(0, text_.size()); }

void NotesPieces::select(qsizetype anchor, qsizetype cursor) {
    if (anchor == anchor_ && cursor == cursor_) return;
    const auto [oldFrom, oldTo] = std::minmax(anchor_, cursor_);
    const auto [from, to] = std::minmax(anchor, cursor);
    anchor_ = anchor;
    cursor_ = cursor;
    if (spans_.isEmpty()) return;
    // The pieces that showed a part of the old selection or show one of the new.
    const int first = rowAt(std::min(oldFrom, from)), last = rowAt(std::max(oldTo, to));
    emit dataChanged(index(first), index(last), {kSelectedFromRole, kSelectedToRole});
}

QString NotesPieces::selectedText() const {
    // The cursor lies before the anchor after a backward drag, so the ends are put in text order
    // first.
    const auto [from, to] = std::minmax(anchor_, cursor_);
    return text_.sliced(from, to - from);
}

void NotesPieces::copy() const {
    if (anchor_ == cursor_) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
}

QString NotesPieces::piece(int row) const {
    if (row < 0 || row >= spans_.size()) return {};
    return text_.sliced(spans_[row].start, spans_[row].length);
}

int NotesPieces::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(spans_.size());
}

QVariant NotesPieces::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= spans_.size()) return {};
    if (role == kShownRole) return shown_.contains(index.row());
    if (role == kPieceRole) return piece(index.row());
    if (role == kSelectedFromRole || role == kSelectedToRole) {
        const NotesSpan& span = spans_[index.row()];
        const auto [from, to] = std::minmax(anchor_, cursor_);
        const qsizetype at = role == kSelectedFromRole ? from : to;
        // Cuts the selection down to this piece. For a selection from 90 to 120 and a piece at 100
        // of length 40, the roles give 0 and 20; a piece outside the selection gets the same edge
        // twice, which selects nothing.
        return static_cast<int>(std::clamp<qsizetype>(at - span.start, 0, span.length));
    }
    return {};
}

QHash<int, QByteArray> NotesPieces::roleNames() const { return {{kPieceRole, "piece"},
            {kShownRole, "shown"},
            {kSelectedFromRole, "selectedFrom"},
            {kSelectedToRole, "selectedTo"}}; }

} // namespace vellor::live
