#include "app/live/NotesPieces.h"

#include "app/live/LiveText.h"

#include <QtConcurrent/QtConcurrentRun>

namespace vellor::live {

namespace {
constexpr int kPieceRole = Qt::UserRole + 1;
} // namespace

NotesPieces::NotesPieces(QObject* parent) : QAbstractListModel(parent) {
    connect(&cutting_, &QFutureWatcherBase::finished, this, [this] {
        auto [generation, pieces] = cutting_.result();
        if (generation == generation_) show(std::move(pieces));
    });
}

void NotesPieces::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    const quint64 generation = ++generation_;
    if (text.size() <= kCutAtOnce) return show(notesPieces(text));
    show({});
    cutting_.setFuture(QtConcurrent::run([text, generation] { return std::pair(generation, notesPieces(text)); }));
}

void NotesPieces::show(QStringList pieces) {
    if (pieces == pieces_) return;
    beginResetModel();
    pieces_ = std::move(pieces);
    endResetModel();
}

int NotesPieces::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(pieces_.size());
}

QVariant NotesPieces::data(const QModelIndex& index, int role) const {
    if (role != kPieceRole || !index.isValid() || index.row() >= pieces_.size()) return {};
    return pieces_[index.row()];
}

QHash<int, QByteArray> NotesPieces::roleNames() const { return {{kPieceRole, "piece"}}; }

} // namespace vellor::live
