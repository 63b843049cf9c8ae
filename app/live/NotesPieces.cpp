#include "app/live/NotesPieces.h"

#include <QtConcurrent/QtConcurrentRun>

namespace vellor::live {

namespace {
constexpr int kPieceRole = Qt::UserRole + 1;
} // namespace

NotesPieces::NotesPieces(QObject* parent) : QAbstractListModel(parent) {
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
    endResetModel();
}

QString NotesPieces::piece(int row) const {
    if (row < 0 || row >= spans_.size()) return {};
    return text_.sliced(spans_[row].start, spans_[row].length);
}

int NotesPieces::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(spans_.size());
}

QVariant NotesPieces::data(const QModelIndex& index, int role) const {
    if (role != kPieceRole || !index.isValid()) return {};
    return piece(index.row());
}

QHash<int, QByteArray> NotesPieces::roleNames() const { return {{kPieceRole, "piece"}}; }

} // namespace vellor::live
