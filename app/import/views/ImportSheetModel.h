#pragma once
// The import sheet's view-model (`app: AppState`). Each presentation of the
// sheet gets a new import model and tool service (present()); the steps read
// them as `model` and `service`, and everything the sheet derives from them
// (texts, rows, chips, the status panel, the navigation row) from here.
//
// The import action: performImport(), then one refresh of the library. Only
// "Song imported successfully!" closes the sheet, and only the presentation
// the import started from (a sheet closed and opened again meanwhile stays).
// Any other end keeps the sheet on its step with the final status in the
// navigation row: after "Error: …" (the pipeline removed its package) Import
// is offered again; after a warning the song is in the library and Import is
// not offered again.
//
// Model and service outlive the sheet: an import or download under way goes
// on after the sheet closes.
//
// Main thread only.
#include "app/import/AudioImportService.h"
#include "app/import/ImportViewModel.h"
#include "app/import/views/SymbolRowsModel.h"
#include "app/state/AppStateModel.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vellor::importviews {

// How the sheet asks the user for files (the file-open dialog). Tests put a
// chooser of their own in its place.
class FileChooser {
public:
    struct Request {
        bool multiple = false;   // several files (the stems zone) or one
        QStringList nameFilters; // glob patterns, each matching its extension in any letter case
    };
    virtual ~FileChooser() = default;
    // Calls `done` once with the chosen local paths, in the dialog's order,
    // unless the user cancels.
    virtual void choose(const Request& request, std::function<void(QStringList)> done) = 0;
};

class ImportSheetModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // The presentation's import model and tool service.
    Q_PROPERTY(vellor::ImportViewModel* model READ model NOTIFY presented)
    Q_PROPERTY(vellor::AudioImportService* service READ service NOTIFY presented)
    // The analysis server is configured: the "Cloud" badge and note show.
    Q_PROPERTY(bool cloudEnabled READ cloudEnabled NOTIFY presented)

    // Navigation row, right end: "processing" (spinner and status), "import",
    // "next", or "none" (no button: the song is in the library already).
    Q_PROPERTY(QString navAction READ navAction NOTIFY changed)
    Q_PROPERTY(bool navEnabled READ navEnabled NOTIFY changed)
    // The status while processing; after an import that left the sheet
    // open, its final status ("Error: …", a warning). On one line.
    Q_PROPERTY(QString navMessage READ navMessage NOTIFY changed)

    // Mode step.
    Q_PROPERTY(bool showStemCount READ showStemCount NOTIFY changed)
    Q_PROPERTY(bool showAutoSeparate READ showAutoSeparate NOTIFY changed)
    Q_PROPERTY(bool showCloudNote READ showCloudNote NOTIFY changed)
    // Stems can be separated here (local tool or analysis server).
    Q_PROPERTY(bool separationAvailable READ separationAvailable NOTIFY changed)
    // The import would separate, but nothing here can: the mode and review
    // steps say so (separationNote), and Import waits for the go-ahead to
    // keep the mix whole (the model's keepWholeMix).
    Q_PROPERTY(bool separationMissing READ separationMissing NOTIFY changed)
    Q_PROPERTY(QString separationNote READ separationNote CONSTANT)

    // Files step.
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    // What is wrong with the chosen file ("not an audio file FFmpeg can
    // read"); empty when nothing is.
    Q_PROPERTY(QString fileFlag READ fileFlag NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(QString tempoBadge READ tempoBadge NOTIFY changed)
    Q_PROPERTY(QString keyBadge READ keyBadge NOTIFY changed)
    // "Will convert MP3 → WAV …"; none for a flagged file.
    Q_PROPERTY(QString conversionNote READ conversionNote NOTIFY changed)
    Q_PROPERTY(vellor::importviews::SymbolRowsModel* stemRows READ stemRows CONSTANT)
    Q_PROPERTY(vellor::importviews::SymbolRowsModel* stemTypes READ stemTypes CONSTANT)

    // Status panel: statusKind is "" (no panel), "analyzing", "downloading",
    // "converting", "separating", "complete", "error" or "checking".
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)

    // Details step.
    Q_PROPERTY(QString bpmText READ bpmText NOTIFY changed)
    Q_PROPERTY(QStringList keyChoices READ keyChoices CONSTANT)
    Q_PROPERTY(int keyIndex READ keyIndex WRITE setKeyIndex NOTIFY changed)
    Q_PROPERTY(QStringList beatChoices READ beatChoices CONSTANT)
    Q_PROPERTY(int beatIndex READ beatIndex WRITE setBeatIndex NOTIFY changed)
    Q_PROPERTY(QStringList noteChoices READ noteChoices CONSTANT)
    Q_PROPERTY(int noteIndex READ noteIndex WRITE setNoteIndex NOTIFY changed)
    Q_PROPERTY(QString genreText READ genreText NOTIFY changed)

    // Review step.
    Q_PROPERTY(QStringList detailsLine READ detailsLine NOTIFY changed)
    Q_PROPERTY(vellor::importviews::SymbolRowsModel* chips READ chips CONSTANT)
    Q_PROPERTY(vellor::importviews::SymbolRowsModel* actions READ actions CONSTANT)

public:
    explicit ImportSheetModel(QObject* parent = nullptr);
    ~ImportSheetModel() override;

    // What the next presentations' models and services are made with
    // (tests); by default the user's folders and tools on the state's clock.
    void setServices(ImportServices services, AudioImportService::Config tools);
    void setFileChooser(FileChooser* chooser) { chooser_ = chooser; }

    ImportViewModel* model() const { return model_.get(); }
    AudioImportService* service() const { return service_.get(); }
    const std::shared_ptr<ImportViewModel>& sharedModel() const { return model_; }
    bool cloudEnabled() const { return cloudEnabled_; }
    // Increases with every presentation.
    int presentation() const { return presentation_; }

    QString navAction() const;
    bool navEnabled() const;
    QString navMessage() const;

    bool showStemCount() const;
    bool showAutoSeparate() const;
    bool showCloudNote() const;
    bool separationAvailable() const;
    bool separationMissing() const;
    static QString separationNote();

    bool hasFile() const;
    QString fileName() const;
    QString fileFlag() const;
    // The flag of a chosen file that is no audio.
    static constexpr const char* kNotAudio = "not an audio file FFmpeg can read";
    QString durationText() const;
    QString tempoBadge() const;
    QString keyBadge() const;
    QString conversionNote() const;
    SymbolRowsModel* stemRows() { return &stemRows_; }
    SymbolRowsModel* stemTypes() { return &stemTypes_; }

    QString statusKind() const;
    QString statusText() const;
    QString statusSymbol() const;
    QColor statusColor() const;
    double statusProgress() const;
    bool showCancel() const;

    QString bpmText() const;
    static QStringList keyChoices();
    int keyIndex() const;
    void setKeyIndex(int index);
    static QStringList beatChoices();
    int beatIndex() const;
    void setBeatIndex(int index);
    static QStringList noteChoices();
    int noteIndex() const;
    void setNoteIndex(int index);
    QString genreText() const;

    QStringList detailsLine() const;
    SymbolRowsModel* chips() { return &chips_; }
    SymbolRowsModel* actions() { return &actions_; }

    // A new presentation: a new model and service, the tool check started.
    Q_INVOKABLE void present();
    // Closes the sheet (the state's showImport goes false).
    Q_INVOKABLE void close();
    // Closes the sheet and asks for the setup wizard (setupRequested).
    Q_INVOKABLE void openSetup();
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    // Starts the import action (see the top of this file).
    Q_INVOKABLE void startImport();

    // Files dropped on the step's zone: each file is its own load (a full
    // mix each in turn, or one stem each). Only local files are taken.
    Q_INVOKABLE void dropFiles(const QList<QUrl>& urls);
    // The zone was clicked: asks the chooser (or the QML dialog) for files;
    // all chosen files arrive in one load.
    Q_INVOKABLE void chooseFiles();
    // The QML picker's answer to fileDialogRequested: local paths, or file URLs.
    Q_INVOKABLE void deliverChosen(const QList<QUrl>& urls);
    Q_INVOKABLE void deliverPaths(const QStringList& paths) { deliver(paths); }

    // A stem row's edits, by the entry's id: its current place is looked up
    // at each call, so a row never edits another entry.
    Q_INVOKABLE void setStemType(const QString& stemId, int typeIndex);
    Q_INVOKABLE void removeStem(const QString& stemId);

    // Parses a tempo typed in the user's locale ("128,5" in German). Text
    // that is not a finite number above 0 keeps the tempo; false then.
    Q_INVOKABLE bool setBpmText(const QString& text);

signals:
    void presented();
    void changed();
    // No chooser is set: the sheet's own file picker opens (one or several files).
    void fileDialogRequested(bool multiple);
    // The window shows the setup wizard.
    void setupRequested();

protected:
    void attach(AppState& app) override;

private:
    static QCoro::Task<> runImport(QPointer<ImportSheetModel> self, QPointer<AppState> app,
                                   std::shared_ptr<ImportViewModel> model, int presentation);
    void importEnded(const ImportViewModel& model, int presentation);
    void deliver(const QStringList& paths);

private slots:
    void refresh();

private:

    std::optional<ImportServices> services_;
    std::optional<AudioImportService::Config> tools_;
    FileChooser* chooser_ = nullptr;
    std::shared_ptr<ImportViewModel> model_;
    std::shared_ptr<AudioImportService> service_;
    bool cloudEnabled_ = false;
    int presentation_ = 0;
    bool dialogMultiple_ = false;
    // The end of this presentation's last import, while the sheet stays.
    QString outcome_;
    bool songImported_ = false;
    SymbolRowsModel stemRows_;
    SymbolRowsModel stemTypes_;
    SymbolRowsModel chips_;
    SymbolRowsModel actions_;
};

} // namespace vellor::importviews
