#include "app/live/NotesPieces.h"

#include <QtConcurrent/QtConcurrentRun>

namespace vellor::live {

namespace {
constexpr int kPieceRole = Qt::UserRole + 1;
constexpr int kShownRole = Qt::UserRole + 2;
// About a frame: one piece is laid out and drawn before the next.
constexpr auto kTurn = std::chrono::milliseconds(16);
} // namespace

NotesPieces::NotesPieces(QObject* parent) : QAbstractListModel(parent) {
    turns_.setInterval(kTurn);
    connect(&turns_, &QTimer::timeout, this, &NotesPieces::nextTurn);
    connect(&cutting_, &QFutureWatcherBase::finished, this, [this] {
        auto [generation, spans] = cutting_.result();
        if (generation == generation_) show(std::move(spans));
    });
}

void NotesPieces::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    const quint64 generation = ++generation_;
    if (text.size() <= kCutAtOnce) return show(notesSpans(text));
    show({});
    cutting_.setFuture(QtConcurrent::run([text, generation] { return std::pair(generation, notesSpans(text)); }));
}

void NotesPieces::show(QList<NotesSpan> spans) {
    beginResetModel();
    spans_ = std::move(spans);
    shown_.clear();
    wanted_.clear();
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
    if (wanted_.isEmpty()) return turns_.stop();
    const int row = wanted_.takeFirst();
    shown_.insert(row);
    emit dataChanged(index(row), index(row), {kShownRole});
}

QString NotesPieces::piece(int row) const {
    if (row < 0 || row >= spans_.size()) return {};
    return text_.sliced(spans_[row].start, spans_[row].length);
}

int NotesPieces::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(spans_.size());
}

QVariant NotesPieces::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == kShownRole) return shown_.contains(index.row());
    if (role == kPieceRole) return piece(index.row());
    return {};
}

QHash<int, QByteArray> NotesPieces::roleNames() const { return {{kPieceRole, "piece"}, {kShownRole, "shown"}}; }

} // namespace vellor::live
