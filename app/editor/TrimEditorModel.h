#pragma once
// The trim editor sheet ("TRIM AUDIO"): the IN and OUT markers of a song
// over an overview waveform of its WAV stems, their times, a preview of the
// marked region, and the trim saved as the song's "trim.json".
//
// Markers are fractions of the song's duration. A drag starts once the
// pointer has moved 10 points from where it was pressed, and keeps IN at
// least 0.01 before OUT and both within 0 and 1. A stored trim shows as far
// as it fits the song: its start as it is, an end past the song's end at
// OUT = 1; a marker not moved since keeps its stored time. One that starts
// at or after the song's end, or a song whose duration is 0 or not a finite
// number, opens at 0 and 1.
//
// The waveform (1200 bins over every stem ending exactly in ".wav", else
// the first such stem alone, else a flat line at 0.1) is read on a worker.
//
// Save: with nothing changed since the sheet opened, nothing is written or
// removed (the stored trim stays as the file holds it). A region within a
// thousandth of both ends of the song removes "trim.json" and the active
// trim ("[Trim] Removed trim settings for: "); any other is written
// ("[Trim] 💾 Saved trim: a → b for: ") and becomes the active trim. Either
// way the sheet asks to close; a write that fails keeps it open with
// "Could not save trim: " and the reason, and changes nothing.
//
// Preview: a running transport is stopped first; then the region becomes
// the active trim (not written) and the song plays from IN without a
// count-in (the count-in setting is kept). The playhead follows the
// playback position; the preview ends when playback reaches OUT or stops.
// disappear() (the sheet going away) ends it and stops any playback.
//
// Main thread only.
#include "app/state/AppStateModel.h"
#include "engine/Models/Song.h"
#include "engine/Models/TrimSettings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::editor {

class TrimEditorModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY songIdChanged)
    Q_PROPERTY(QString songLine READ songLine NOTIFY songLoaded)
    Q_PROPERTY(QString songDurationText READ songDurationText NOTIFY songLoaded)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY waveformChanged)
    Q_PROPERTY(QList<float> waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(double startFraction READ startFraction NOTIFY markersChanged)
    Q_PROPERTY(double endFraction READ endFraction NOTIFY markersChanged)
    Q_PROPERTY(QString startText READ startText NOTIFY markersChanged)
    Q_PROPERTY(QString endText READ endText NOTIFY markersChanged)
    Q_PROPERTY(QString lengthText READ lengthText NOTIFY markersChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY markersChanged)
    // The region is not the one the sheet opened with (stored trim, or 0 and 1).
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY markersChanged)
    Q_PROPERTY(bool isPreviewing READ isPreviewing NOTIFY previewChanged)
    Q_PROPERTY(double previewProgress READ previewProgress NOTIFY previewChanged)
    Q_PROPERTY(QString previewText READ previewText NOTIFY previewChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
public:
    enum Marker { In = 0, Out = 1 };
    Q_ENUM(Marker)

    static constexpr int kBins = 1200;
    static constexpr float kFlatLevel = 0.1f;
    static constexpr double kMinGap = 0.01;
    static constexpr double kDragThreshold = 10.0;
    static constexpr double kWholeSongTolerance = 0.001;

    explicit TrimEditorModel(QObject* parent = nullptr);
    ~TrimEditorModel() override;

    const QString& songId() const { return songId_; }
    void setSongId(const QString& id);
    QString songLine() const;
    QString songDurationText() const;
    bool isLoading() const { return isLoading_; }
    QList<float> waveform() const { return waveform_; }
    double startFraction() const { return startFraction_; }
    double endFraction() const { return endFraction_; }
    double startTime() const;
    double endTime() const;
    QString startText() const;
    QString endText() const;
    QString lengthText() const;
    bool canReset() const { return startFraction_ > 0 || endFraction_ < 1; }
    bool hasUnsavedEdits() const { return region() != opened_; }
    bool isPreviewing() const { return isPreviewing_; }
    double previewProgress() const { return previewProgress_; }
    QString previewText() const;
    QString saveError() const { return saveError_; }

    // A marker's drag in the waveform area's coordinates (x across a width
    // of `width`): pressed at x, moved to x, released.
    Q_INVOKABLE void pressMarker(int marker, double x);
    Q_INVOKABLE void moveMarker(double x, double width);
    Q_INVOKABLE void releaseMarker();

    Q_INVOKABLE void resetTrim();
    Q_INVOKABLE void saveTrim();
    Q_INVOKABLE void togglePreview();
    Q_INVOKABLE void startPreview();
    Q_INVOKABLE void stopPreview();
    // The sheet goes away, however it closes.
    Q_INVOKABLE void disappear();

signals:
    void songIdChanged();
    void songLoaded();
    void waveformChanged();
    void markersChanged();
    void previewChanged();
    void saveErrorChanged();
    // Saved: the sheet closes.
    void closeRequested();

protected:
    void attach(AppState& app) override;

private:
    void load();
    void loadWaveform();
    void setMarkers(double start, double end);
    // The user put the markers at start and end: their stored times go.
    void moveMarkers(double start, double end);
    // The region the sheet stands for: each marker's time, or the stored
    // time it shows while it has not moved.
    TrimSettings region() const;
    void setPreview(bool on, double progress);
    void followPlayback();
    double duration() const;

    QString songId_;
    std::optional<Song> song_;
    bool isLoading_ = true;
    QList<float> waveform_;
    double startFraction_ = 0;
    double endFraction_ = 1;
    // The stored trim's times the markers show, until each moves.
    std::optional<double> keptStart_;
    std::optional<double> keptEnd_;
    TrimSettings opened_;
    bool isPreviewing_ = false;
    bool previewSawPlaying_ = false;
    double previewProgress_ = 0;
    QString saveError_;
    struct Drag {
        int marker = In;
        double pressX = 0;
        bool moving = false;
    };
    std::optional<Drag> drag_;
};

} // namespace vellor::editor
