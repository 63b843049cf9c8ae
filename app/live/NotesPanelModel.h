#pragma once
// The notes panel beside the stage screen: the text size or PDF zoom, which
// of text and chart it shows, and the imports and the delete that write the
// song package's "lyrics.txt" and "notes.pdf". What it shows (the notes and
// the chart) belongs to the live view's model, which refills it on every
// entry; the panel replaces it on an import or a delete.
//
// The text is served in pieces (NotesPieces), so the panel lays out only
// what it shows; the chart is the live view's model's ChartReader.
//
// A fresh panel (its own state from the start) each time it is shown. The
// file choosers live in the view; a chosen file comes to importLyrics() or
// importPdf(), a failing chooser to pickerFailed().
#include "app/live/LivePerformanceModel.h"
#include "app/live/NotesPieces.h"
#include "app/state/AppStateModel.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::live {

class NotesPanelModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // The live view's model, which holds the notes and the chart.
    Q_PROPERTY(vellor::live::LivePerformanceModel* live READ live WRITE setLive NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(double pdfScale READ pdfScale NOTIFY changed)
    Q_PROPERTY(bool showPdf READ showPdf NOTIFY changed)
    Q_PROPERTY(QString sizeLabel READ sizeLabel NOTIFY changed)
    Q_PROPERTY(QString importError READ importError NOTIFY changed)
    Q_PROPERTY(bool hasPdf READ hasPdf NOTIFY changed)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY changed)
    // The live view's notes text, in pieces.
    Q_PROPERTY(vellor::live::NotesPieces* pieces READ pieces CONSTANT)
    // Exactly one of "pdf", "text", "empty".
    Q_PROPERTY(QString content READ content NOTIFY changed)

public:
    static constexpr double kMinFont = 10, kMaxFont = 48, kFontStep = 2;
    static constexpr double kMinScale = 0.5, kMaxScale = 3.0, kScaleStep = 0.25;

    using AppStateModel::AppStateModel;

    LivePerformanceModel* live() const { return live_; }
    void setLive(LivePerformanceModel* live);
    double fontSize() const { return fontSize_; }
    double pdfScale() const { return pdfScale_; }
    bool showPdf() const { return showPdf_; }
    QString sizeLabel() const;
    QString importError() const { return importError_.value_or(QString()); }
    bool hasPdf() const;
    bool canDelete() const;
    QString content() const;
    NotesPieces* pieces() { return &pieces_; }

    Q_INVOKABLE void minus();
    Q_INVOKABLE void plus();
    Q_INVOKABLE void toggleView();
    Q_INVOKABLE void dismissError();
    // Reads the picked file as UTF-8 text, shows it and saves it as "lyrics.txt".
    Q_INVOKABLE void importLyrics(const QUrl& file);
    // Copies the picked file to "notes.pdf" (AppState::chartImport(), on a
    // worker) and shows it when the copy is done; refused while a chart's
    // copy is under way, whichever panel asked for it.
    Q_INVOKABLE void importPdf(const QUrl& file);
    // Whether a chart's copy is under way.
    bool importingPdf() const;
    // Empties the text and deletes "lyrics.txt" and "notes.pdf".
    Q_INVOKABLE void clearNotes();
    Q_INVOKABLE void pickerFailed(const QString& description);
    // The song on stage as the library holds it, the library re-read once
    // when the song is not found; none for a click-only entry.
    std::optional<Song> entrySong();

signals:
    void changed();

protected:
    void attach(AppState& app) override;

private:
    void setError(std::optional<QString> e);
    // A chart's copy ended (ChartImport::finished): its problem, or the chart
    // shown when its song is still on stage.
    void chartImported(const QString& songId, const QString& destination, const QString& problem);

    QPointer<LivePerformanceModel> live_;
    double fontSize_ = 16;
    double pdfScale_ = 1.0;
    bool showPdf_ = false;
    std::optional<QString> importError_;
    NotesPieces pieces_{this};
};

} // namespace vellor::live
