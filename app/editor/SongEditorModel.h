#pragma once
// The song editor sheet ("EDIT SONG"): a song's title, artist, album, key,
// tempo with its fine tune, metre and sections, edited in the sheet's own
// state and written only by save().
//
// The sheet is given a song id; it reads the selected song when it has that
// id, else the library's song, once, when it gets both the state and the id.
// save() builds the song from the fields (year, duration and instruments as
// they were, every section with repeat count 1), writes it through the
// application state (song.json, the library read again, the selection the
// reloaded copy; a loaded song plays on, at the saved tempo and metre) and
// asks to close; a failed
// write is logged ("[SongEditor] Failed to save: "), the sheet stays with
// every edit and saveError says why ("Could not save the song: The disk is
// full.") until the next Save.
//
// Tempo: the field shows the tempo saved (bpm), in the user's locale; the
// stepper moves it by 1 within 30 to 300. The fine tune (-5 to +5) is the
// tempo's fraction: it opens at the tempo minus its nearest whole number
// (96.13 gives +0.1), moving it makes the tempo that whole number plus the
// fine tune, and Reset takes both back to the whole number. The field and the
// stepper leave the fine tune as it is. A re-detected tempo sets both. Save
// needs a title, an artist and a tempo that is a finite number above 0
// (typed text that is not a number counts as none), and holds the tempo to
// the tempo range, showing the held value.
//
// Re-detection (redetect) and section analysis (analyzeSections) run one at
// a time each, on a stem of the song's package; their results land in the
// fields only. A sheet closed meanwhile (the model destroyed) ends them: the
// analyser is killed, a request aborted, the temporary mix removed; a new run
// of either kind ends the one before it the same way. What they bring is held
// to the song's value table by the services (no tempo out of 20…400, no
// key made up, at most 512 sections); a value not detected stays as it was
// and detectionStatus says why, as analysisStatus does for the sections.
//
// Main thread only.
#include "app/editor/EditorAnalysis.h"
#include "app/editor/SectionListModel.h"
#include "app/state/AppStateModel.h"
#include "engine/Models/Song.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::editor {

class SongEditorModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString songId READ songId WRITE setSongId NOTIFY songIdChanged)
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songLoaded)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY fieldsChanged)
    Q_PROPERTY(QString album READ album WRITE setAlbum NOTIFY fieldsChanged)
    // "—" then the 34 key names.
    Q_PROPERTY(QStringList keyItems READ keyItems CONSTANT)
    // The picker's item of the key; -1 for a stored key that is none of them.
    Q_PROPERTY(int keyIndex READ keyIndex WRITE setKeyIndex NOTIFY fieldsChanged)
    Q_PROPERTY(QString key READ key NOTIFY fieldsChanged)
    // The tempo saved, fine tune included.
    Q_PROPERTY(double bpm READ bpm NOTIFY tempoChanged)
    // The tempo as the field shows it, in the user's locale.
    Q_PROPERTY(QString bpmText READ bpmText NOTIFY tempoChanged)
    Q_PROPERTY(double bpmFraction READ bpmFraction WRITE setBpmFraction NOTIFY tempoChanged)
    Q_PROPERTY(QString fineTuneText READ fineTuneText NOTIFY tempoChanged)
    Q_PROPERTY(QString effectiveText READ effectiveText NOTIFY tempoChanged)
    Q_PROPERTY(bool canStepUp READ canStepUp NOTIFY tempoChanged)
    Q_PROPERTY(bool canStepDown READ canStepDown NOTIFY tempoChanged)
    Q_PROPERTY(int timeBeats READ timeBeats WRITE setTimeBeats NOTIFY fieldsChanged)
    Q_PROPERTY(int timeNoteValue READ timeNoteValue WRITE setTimeNoteValue NOTIFY fieldsChanged)
    // The pickers' items ("2" ... "7", and "2", "4", "8") and the items of
    // the metre (-1 for a value the picker does not offer).
    Q_PROPERTY(QStringList beatChoices READ beatChoices CONSTANT)
    Q_PROPERTY(QStringList noteValueChoices READ noteValueChoices CONSTANT)
    Q_PROPERTY(int beatsIndex READ beatsIndex WRITE setBeatsIndex NOTIFY fieldsChanged)
    Q_PROPERTY(int noteValueIndex READ noteValueIndex WRITE setNoteValueIndex NOTIFY fieldsChanged)
    Q_PROPERTY(vellor::editor::SectionListModel* sections READ sections CONSTANT)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY analysisChanged)
    Q_PROPERTY(QString analysisStatus READ analysisStatus NOTIFY analysisChanged)
    Q_PROPERTY(bool analysisFailed READ analysisFailed NOTIFY analysisChanged)
    Q_PROPERTY(bool isDetecting READ isDetecting NOTIFY detectingChanged)
    // What the last re-detection could not give, and why ("Tempo and key
    // not detected: Detection failed: …"); empty after one that gave both.
    Q_PROPERTY(QString detectionStatus READ detectionStatus NOTIFY detectingChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)
    // A field, the tempo or a section differs from the song as opened (or
    // the tempo field holds text that is not a number).
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY editsChanged)
    // "DETAILS", from the song as opened.
    Q_PROPERTY(QString durationText READ durationText NOTIFY songLoaded)
    Q_PROPERTY(QString stemsText READ stemsText NOTIFY songLoaded)
    // The sections as edited, not as opened.
    Q_PROPERTY(QString sectionsText READ sectionsText NOTIFY sectionsTextChanged)
public:
    static constexpr double kMinStepperBpm = 30;
    static constexpr double kMaxStepperBpm = 300;
    static constexpr double kFineTuneRange = 5;

    explicit SongEditorModel(QObject* parent = nullptr);
    ~SongEditorModel() override;

    const QString& songId() const { return songId_; }
    void setSongId(const QString& id);
    bool hasSong() const { return song_.has_value(); }
    const std::optional<Song>& song() const { return song_; }
    // The analysis services (null: the shared ones). Not owned.
    void setAnalysis(EditorAnalysis* analysis) { analysis_ = analysis; }

    QString title() const { return title_; }
    void setTitle(const QString& v);
    QString artist() const { return artist_; }
    void setArtist(const QString& v);
    QString album() const { return album_; }
    void setAlbum(const QString& v);
    QStringList keyItems() const;
    int keyIndex() const;
    void setKeyIndex(int index);
    QString key() const { return key_; }
    double bpm() const { return bpm_; }
    QString bpmText() const;
    // A number typed in the user's locale becomes the tempo; other text
    // leaves it and disables Save until a number is typed.
    Q_INVOKABLE void setBpmText(const QString& text);
    // The field lost focus: text that was not a number gives way to the
    // tempo it left.
    Q_INVOKABLE void finishBpmText();
    double bpmFraction() const { return bpmFraction_; }
    void setBpmFraction(double fraction);
    QString fineTuneText() const;
    QString effectiveText() const;
    bool canStepUp() const;
    bool canStepDown() const;
    Q_INVOKABLE void stepUp();
    Q_INVOKABLE void stepDown();
    // The fine tune back to 0 and the tempo to its whole number.
    Q_INVOKABLE void resetFineTune();
    int timeBeats() const { return timeBeats_; }
    void setTimeBeats(int v);
    int timeNoteValue() const { return timeNoteValue_; }
    void setTimeNoteValue(int v);
    QStringList beatChoices() const;
    QStringList noteValueChoices() const;
    int beatsIndex() const;
    void setBeatsIndex(int index);
    int noteValueIndex() const;
    void setNoteValueIndex(int index);
    SectionListModel* sections() const { return sections_; }
    bool isAnalyzing() const { return isAnalyzing_; }
    QString analysisStatus() const { return analysisStatus_; }
    bool analysisFailed() const { return analysisStatus_.contains(QLatin1String("Error")); }
    bool isDetecting() const { return isDetecting_; }
    const QString& detectionStatus() const { return detectionStatus_; }
    bool canSave() const;
    const QString& saveError() const { return saveError_; }
    bool hasUnsavedEdits() const;
    QString durationText() const;
    QString stemsText() const;
    QString sectionsText() const;

    // The edited song, as save() would write it (none before the song is read).
    std::optional<Song> editedSong() const;

    Q_INVOKABLE void save();
    Q_INVOKABLE void redetect();
    Q_INVOKABLE void analyzeSections();

signals:
    void sectionsTextChanged();
    void songIdChanged();
    void songLoaded();
    void fieldsChanged();
    void tempoChanged();
    void analysisChanged();
    void detectingChanged();
    void canSaveChanged();
    void saveErrorChanged();
    void editsChanged();
    // A save went through: the sheet closes.
    void closeRequested();

protected:
    void attach(AppState& app) override;

private:
    void load();
    void setTempo(double bpm, double fraction);
    // A tempo outside the tempo range held to it (logged), before a save.
    void holdTempoToRange();
    void setAnalysisState(bool analyzing, const QString& status);
    void setDetecting(bool v, const QString& status);
    EditorAnalysis& analysis() const { return analysis_ ? *analysis_ : EditorAnalysis::shared(); }
    std::optional<QString> stemToAnalyze(QString* refusal = nullptr) const;

    // Every WAV stem of the song, for the analysis mix.
    QStringList stemsToMix() const;
    // Both analyse a mixdown of `stems` (`fallback` alone when they cannot
    // be mixed); the mix's temporary file goes when the run ends. A run
    // whose `run` is cancelled ends at its next wait without a word to the
    // model (which may be gone).
    static QCoro::Task<> runRedetect(QPointer<SongEditorModel> self, EditorAnalysis* analysis, QStringList stems,
                                     QString fallback, CancelToken run);
    // The analysis server first when `server` is set, then this computer.
    static QCoro::Task<> runAnalysis(QPointer<SongEditorModel> self, EditorAnalysis* analysis, QStringList stems,
                                     QString fallback, QString server, CancelToken run);
    // Ends the run in `slot` (if any) and puts a new one there.
    static CancelToken nextRun(CancelToken& slot);

    QString songId_;
    std::optional<Song> song_;
    std::optional<Song> opened_; // the song as the fields first held it
    EditorAnalysis* analysis_ = nullptr;
    QString title_;
    QString artist_;
    QString album_;
    QString key_;
    double bpm_ = 120;
    bool bpmTyped_ = true; // the field holds a number
    double bpmFraction_ = 0;
    int timeBeats_ = 4;
    int timeNoteValue_ = 4;
    SectionListModel* sections_;
    bool isAnalyzing_ = false;
    QString analysisStatus_;
    CancelToken analysisRun_;
    bool isDetecting_ = false;
    QString detectionStatus_;
    CancelToken detectionRun_;
    QString saveError_;
};

} // namespace vellor::editor
