#pragma once
// Notes or lyrics for a ListView, as the pieces notesSpans() cuts them into
// (role "piece"): the list lays out only the pieces it shows, and those one
// at a time: a delegate asks for its turn (want()) and lays its piece out
// once its role "shown" is true; one piece is given its turn a frame, so
// that the pieces in view cost no more at once than one of them. A long text is
// cut on a worker; the list stays empty until its pieces are ready, and a
// text set meanwhile takes their place.
//
// Main thread only.
#include "app/live/LiveText.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace vellor::live {

class NotesPieces : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the live view's models make them")
public:
    // Texts up to this many characters are cut at once.
    static constexpr qsizetype kCutAtOnce = 256 * 1024;

    explicit NotesPieces(QObject* parent = nullptr);

    void setText(const QString& text);
    // The same for a text in UTF-8: a long one is converted on the worker,
    // text() empty until it is ready. The text is shared with the worker,
    // never copied.
    void setUtf8(std::shared_ptr<const std::string> text);
    const QString& text() const { return text_; }
    // A text given in UTF-8 is still being converted.
    bool converting() const { return converting_; }
    // Where each piece lies in text().
    const QList<NotesSpan>& spans() const { return spans_; }
    QString piece(int row) const;

    // The delegate of `row` is in the list: its piece is shown in its turn.
    Q_INVOKABLE void want(int row);

    // The selection, which runs across pieces: from where a press began to
    // where the pointer is, as positions in the pieces; each piece shows its
    // part of it (roles "selectedFrom" and "selectedTo", positions in the
    // piece). A new text selects nothing.
    Q_INVOKABLE void press(int row, int position);
    Q_INVOKABLE void drag(int row, int position);
    Q_INVOKABLE void selectAll();
    // The selected part of text(), whole, put on the clipboard when there is one.
    QString selectedText() const;
    Q_INVOKABLE void copy() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    // text() changed: a text set, or one given in UTF-8 converted.
    void textChanged();

private:
    // What the worker gives back: the pieces of the text of `generation`,
    // and the text itself when it converted it.
    struct Cut {
        quint64 generation = 0;
        std::optional<QString> text;
        QList<NotesSpan> spans;
    };
    quint64 nextGeneration();
    void show(QList<NotesSpan> spans);
    void nextTurn();
    qsizetype offset(int row, int position) const;
    int rowAt(qsizetype offset) const;
    void select(qsizetype anchor, qsizetype cursor);

    QString text_;
    QList<NotesSpan> spans_;
    QSet<int> shown_;  // rows whose pieces have had their turn
    QList<int> wanted_; // rows waiting for it, in the order asked
    QTimer turns_;
    qsizetype anchor_ = 0, cursor_ = 0; // the selection, in text()
    quint64 generation_ = 0;
    // The latest generation, for the worker to see that its text is no
    // longer wanted.
    std::shared_ptr<std::atomic<quint64>> latest_ = std::make_shared<std::atomic<quint64>>(0);
    bool converting_ = false;
    QFutureWatcher<Cut> cutting_;
};

} // namespace vellor::live
