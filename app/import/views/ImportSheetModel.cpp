/*
 * Stands between the import sheet's QML and the import pipeline. present() builds a fresh
 * ImportViewModel and AudioImportService for each showing and connects their notify signals to
 * refresh(), which rebuilds the row lists and emits changed(). The getters keep no copies: they
 * work out their answer from the two objects whenever QML reads them, and cope with there being no
 * model yet. User actions go the other way, through checked calls into the model. startImport()
 * runs as a coroutine that can outlive the sheet, and importEnded() drops its result if another
 * presentation has begun since.
 */
#include "app/import/views/ImportSheetModel.h"

#include "app/services/AnalysisRun.h"
#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"
#include "app/ui/Palette.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/Numeric.h"

#include <QFileInfo>
#include <QLocale>
#include <QMetaProperty>
#include <QQmlEngine>

#include <algorithm>

namespace vellor::importviews {

namespace {

// importEnded() compares the model's final status with this text, and only an exact match closes
// the sheet. It has to stay the same as the wording the model uses.
const QString kImported = QStringLiteral("Song imported successfully!");

// The extensions the file dialog offers, in its order.
constexpr const char* kExtensions[] = {"wav", "mp3", "flac", "m4a", "aac", "ogg", "wma", "aiff"};

// "*.[wW][aA][vV]": the extension in any letter case.
QString caseless(const char* extension) {
    // Letters become a pair in brackets and other characters stay as they are: "mp3" gives
    // "*.[mM][pP]3" and "m4a" gives "*.[mM]4[aA]".
    QString glob = QStringLiteral("*.");
    for (const char* c = extension; *c; ++c) {
        const QChar ch = QLatin1Char(*c);
        if (ch.isLetter()) glob += QLatin1Char('[') + ch.toLower() + ch.toUpper() + QLatin1Char(']');
        else glob += ch;
    }
    return glob;
}

QStringList extensionPatterns() {
    QStringList patterns;
    for (const char* e : kExtensions) patterns << caseless(e);
    return patterns;
}

// Position of the stem with this id in the model's list.
std::optional<int> stemIndex(const ImportViewModel& model, const QString& id) {
    // Ids are looked up anew at each call, because a stem's position shifts when an earlier one is
    // removed.
    const auto& files = model.stemFiles();
    const auto it = std::find_if(files.begin(), files.end(), [&](const StemFile& f) { return f.id == id; });
    if (it == files.end()) return std::nullopt;
    return static_cast<int>(it - files.begin());
}

// The position doubles as SymbolRow::choice and as the index setStemType() takes. A kind missing
// from allStemTypes() would give the list's size, not -1.
int stemTypeIndex(StemType type) {
    const auto& all = allStemTypes();
    return static_cast<int>(std::find(all.begin(), all.end(), type) - all.begin());
}

} // namespace

// The menu of stem kinds does not depend on an import, so it is filled once here and refresh()
// leaves it alone.
ImportSheetModel::ImportSheetModel(QObject* parent) : AppStateModel(parent) {
    std::vector<SymbolRow> kinds;
    for (StemType t : allStemTypes()) {
        const StemLook look = stemLook(t);
        kinds.push_back({rawValue(t), look.label, look.symbol, look.color, stemTypeIndex(t)});
    }
    stemTypes_.setRows(std::move(kinds));
}

ImportSheetModel::~ImportSheetModel() = default;

// Only stored here; the values take effect at the next present().
void ImportSheetModel::setServices(ImportServices services, AudioImportService::Config tools) {
    services_ = std::move(services);
    tools_ = std::move(tools);
}

// The lambda may hold app by plain pointer because app is also the sender, and the connection ends
// when either side is destroyed.
void ImportSheetModel::attach(AppState& app) {
    // A closed sheet needs no downloaded page audio: it leaves temp/ now
    // (or as soon as the import or download that uses it ends).
    connect(&app, &AppState::showImportChanged, this, [this, state = &app] {
        if (!state->showImport() && model_) model_->releaseDownloads();
    });
}

void ImportSheetModel::present() {
    // Gives this showing its own number, by which importEnded() recognises an import that was
    // started in an earlier one.
    ++presentation_;
    // A running import shares ownership of its model, so the old model can live on after being
    // replaced. Still connected, it would go on refreshing a sheet that no longer shows it.
    if (model_) disconnect(model_.get(), nullptr, this, nullptr);
    if (service_) disconnect(service_.get(), nullptr, this, nullptr);

    ImportServices services;
    AudioImportService::Config tools = AudioImportService::Config::defaults();
    if (AppState* state = app()) {
        services.scheduler = &state->scheduler();
        services.songsDirectory = state->engine().songManager().songsDirectory();
        tools.scheduler = &state->scheduler();
    }
    // Values from setServices() replace the whole set, including the scheduler and songs directory
    // just taken from the app.
    if (services_) services = *services_;
    if (tools_) tools = *tools_;
    // Has to come before create(), which is given services by move. A server named in services
    // goes before the general one, and the cloud note needs one of them to be set.
    cloudEnabled_ = !(services.serverBase.isEmpty() ? analysisServerBase() : services.serverBase).isEmpty();

    model_ = ImportViewModel::create(std::move(services));
    service_ = AudioImportService::create(std::move(tools));
    model_->setImportService(service_);
    // Shared pointers own both objects. Without this the QML engine could claim an object without
    // a parent that an invokable returns to it, and delete it a second time.
    QQmlEngine::setObjectOwnership(model_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(service_.get(), QQmlEngine::CppOwnership);
    outcome_.clear();
    songImported_ = false;

    // Every published field of the model and the service redraws the sheet.
    const int slot = staticMetaObject.indexOfMethod("refresh()");
    for (QObject* source : {static_cast<QObject*>(model_.get()), static_cast<QObject*>(service_.get())}) {
        const QMetaObject* mo = source->metaObject();
        // Starting at propertyOffset() leaves out inherited properties such as objectName.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            const QMetaProperty p = mo->property(i);
            // Several properties may share one notify signal; the unique connection keeps that to
            // one refresh() for each time it is emitted.
            if (p.hasNotifySignal())
                QMetaObject::connect(source, p.notifySignalIndex(), this, slot, Qt::UniqueConnection);
        }
    }
    // Called after the connections are made, so that state changes from the check already reach
    // refresh().
    service_->checkToolAvailability();
    emit presented();
    refresh();
}

void ImportSheetModel::close() {
    if (AppState* state = app()) state->setShowImport(false);
}

void ImportSheetModel::openSetup() {
    close();
    emit setupRequested();
}

void ImportSheetModel::next() {
    // Steps run from 0 to 3. Going forward needs the model's consent through canAdvance(), going
    // back does not.
    if (model_ && model_->step() < 3 && model_->canAdvance()) model_->setStep(model_->step() + 1);
}

void ImportSheetModel::back() {
    if (model_ && model_->step() > 0) model_->setStep(model_->step() - 1);
}

void ImportSheetModel::startImport() {
    // songImported_ stops a second import of a song that is already in the library when the sheet
    // stayed open to show a notice.
    if (!model_ || model_->isProcessing() || !model_->canImport() || songImported_) return;
    outcome_.clear();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself.
    // By the time refresh() follows, the import has reached its first wait.
    runImport(this, app(), model_, presentation_);
    refresh();
}

// Works only through its parameters, which live in the coroutine's frame. The shared pointer keeps
// the model alive until the import ends, while the two QPointers turn null if the sheet or the app
// goes away during the wait.
QCoro::Task<> ImportSheetModel::runImport(QPointer<ImportSheetModel> self, QPointer<AppState> app,
                                          std::shared_ptr<ImportViewModel> model, int presentation) {
    co_await model->performImport();
    if (app) {
        // Runs however the import ended. Choosing the song needs an id as well: with playback
        // running outside live mode the library is refreshed but the current song stays.
        app->refreshLibrary();
        // The new song is what the musician sees next, unless another one is
        // playing: a set is never cut off by an import. During a live set
        // it waits for the set's end (the stage stays on its entry).
        if (const QString id = model->importedSongId(); !id.isEmpty() && (app->isLiveMode() || !app->isPlaying()))
            app->chooseSong(id);
    }
    if (self) self->importEnded(*model, presentation);
}

void ImportSheetModel::importEnded(const ImportViewModel& model, int presentation) {
    // A sheet presented since the import began is not this import's.
    if (presentation != presentation_) return;
    const QString status = model.statusMessage();
    if (status == kImported) {
        // Setting the flag only if the sheet is still shown leaves one the user has already closed
        // as it is.
        if (AppState* state = app(); state && state->showImport()) state->setShowImport(false);
    } else {
        // Any other status keeps the sheet open with its text. One that starts with "Error: "
        // means no song was made, so navAction() offers the import again; any other text counts as
        // an imported song with a notice, and navAction() turns to "none".
        outcome_ = status;
        songImported_ = !status.startsWith(QLatin1String("Error: "));
    }
    refresh();
}

// Runs on each notify signal of the model or the service, so it must not set anything on them, or
// it would call itself again. changed() comes last, so that bindings read the new rows.
void ImportSheetModel::refresh() {
    if (model_) {
        std::vector<SymbolRow> rows;
        for (const StemFile& f : model_->stemFiles()) {
            const StemLook look = stemLook(f.type);
            // The stem's id is the row's key. QML hands it back to setStemType() and removeStem(),
            // which keeps them right when positions have shifted.
            rows.push_back({f.id, QFileInfo(f.url).fileName(), look.symbol, look.color, stemTypeIndex(f.type),
                            model_->isUnreadable(f.url) ? QString::fromLatin1(kNotAudio) : QString()});
        }
        stemRows_.setRows(std::move(rows));
        chips_.setRows(instrumentChips(model_->instrumentNames()));
        actions_.setRows(importActions(model_->fields()));
    }
    emit changed();
}

// ---- navigation ---------------------------------------------------------------

QString ImportSheetModel::navAction() const {
    // The tests go by precedence: a running import hides the button for the step, and on the last
    // step the import is offered until a song has been made.
    if (!model_) return QStringLiteral("none");
    if (model_->isProcessing()) return QStringLiteral("processing");
    if (model_->step() == 3) return songImported_ ? QStringLiteral("none") : QStringLiteral("import");
    return QStringLiteral("next");
}

bool ImportSheetModel::navEnabled() const {
    const QString action = navAction();
    // navAction() returns "import" or "next" only when there is a model, so model_ needs no test
    // here. Missing separation blocks the import unless the user agreed to keep the mix whole.
    if (action == QLatin1String("import"))
        return model_->canImport() && (!separationMissing() || model_->keepWholeMix());
    if (action == QLatin1String("next")) return model_->canAdvance();
    return false;
}

// Shows the live status while an import runs, and the last outcome otherwise. simplified() turns
// line breaks into single spaces.
QString ImportSheetModel::navMessage() const {
    // One paragraph (the row wraps it onto up to three lines).
    if (model_ && model_->isProcessing()) return model_->statusMessage().simplified();
    return outcome_.simplified();
}

// ---- mode step ----------------------------------------------------------------

bool ImportSheetModel::showStemCount() const { return model_ && model_->mode() != ImportMode::stems; }

bool ImportSheetModel::showAutoSeparate() const {
    return model_ && (model_->mode() == ImportMode::convert || model_->mode() == ImportMode::youtube);
}

bool ImportSheetModel::showCloudNote() const { return cloudEnabled_ && showStemCount(); }

bool ImportSheetModel::separationAvailable() const { return model_ && model_->separationAvailable(); }

// True only when these fields ask for separation, so an import without it is not held up by a
// missing tool.
bool ImportSheetModel::separationMissing() const {
    return model_ && model_->fields().separates() && !model_->separationAvailable();
}

QString ImportSheetModel::separationNote() {
    return QStringLiteral("Stem separation is not set up on this computer: its tool is not installed and no "
                          "analysis server is configured. Install it with the setup wizard, or import the whole "
                          "mix as one stem.");
}

// ---- files step ---------------------------------------------------------------

bool ImportSheetModel::hasFile() const { return model_ && model_->fullMixFile().has_value(); }

QString ImportSheetModel::fileFlag() const {
    // hasFile() comes first because it vouches for both the model and the optional that is
    // dereferenced after it.
    return hasFile() && model_->isUnreadable(*model_->fullMixFile()) ? QString::fromLatin1(kNotAudio) : QString();
}

QString ImportSheetModel::fileName() const { return hasFile() ? QFileInfo(*model_->fullMixFile()).fileName() : QString(); }

QString ImportSheetModel::durationText() const { return ui::formatTime(model_ ? model_->duration() : 0); }

QString ImportSheetModel::tempoBadge() const {
    // Written as a negated comparison so that NaN, like 0, shows no badge.
    if (!model_ || !(model_->detectedBPM() > 0)) return {};
    return QStringLiteral("🎵 ") + ui::bpmText(model_->detectedBPM());
}

QString ImportSheetModel::keyBadge() const {
    if (!model_ || model_->detectedKey().isEmpty()) return {};
    return QStringLiteral("🔑 ") + model_->detectedKey();
}

QString ImportSheetModel::conversionNote() const {
    // A file that is no audio is not converted either: its flag says so.
    if (!model_ || !fileFlag().isEmpty()) return {};
    // The qualified name reaches the free function; the plain name would find this member and not
    // compile with these arguments.
    return importviews::conversionNote(model_->mode(), model_->fullMixFile());
}

void ImportSheetModel::dropFiles(const QList<QUrl>& urls) {
    if (!model_) return;
    const ImportMode mode = model_->mode();
    if (mode == ImportMode::youtube) return;
    for (const QUrl& url : urls) {
        // Links that are not local files are passed over one by one, so the rest of a mixed drop
        // still loads.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (mode == ImportMode::stems) model_->loadStems(QStringList{path});
        else model_->loadFullMix(path);
    }
}

void ImportSheetModel::chooseFiles() {
    if (!model_) return;
    const FileChooser::Request request{model_->mode() == ImportMode::stems, extensionPatterns()};
    // Without a chooser the sheet is asked to show its own dialog, whose answer can come in
    // through deliverChosen(). Both ways end in deliver().
    if (!chooser_) {
        emit fileDialogRequested(request.multiple);
        return;
    }
    // The answer may arrive after the sheet is gone, hence the guarded pointer.
    chooser_->choose(request, [self = QPointer<ImportSheetModel>(this)](const QStringList& paths) {
        if (self) self->deliver(paths);
    });
}

void ImportSheetModel::deliverChosen(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths << url.toLocalFile();
    deliver(paths);
}

void ImportSheetModel::deliver(const QStringList& paths) {
    // An empty list, as from a cancelled dialog, leaves the files already loaded alone. The mode
    // is read now rather than when the dialog opened: stems take all paths, a URL import takes
    // none and the other modes take the first.
    if (!model_ || paths.isEmpty()) return;
    if (model_->mode() == ImportMode::stems) model_->loadStems(paths);
    else if (model_->mode() != ImportMode::youtube) model_->loadFullMix(paths.front());
}

void ImportSheetModel::setStemType(const QString& stemId, int typeIndex) {
    const auto& all = allStemTypes();
    // An index of -1, which a combo box reports for no choice, falls out here along with those
    // past the end; an unknown stem id is ignored below.
    if (!model_ || typeIndex < 0 || typeIndex >= static_cast<int>(all.size())) return;
    if (const auto at = stemIndex(*model_, stemId))
        model_->setStemType(*at, rawValue(all[static_cast<std::size_t>(typeIndex)]));
}

void ImportSheetModel::removeStem(const QString& stemId) {
    if (!model_) return;
    if (const auto at = stemIndex(*model_, stemId)) model_->removeStemFile(*at);
}

// ---- status panel -------------------------------------------------------------

QString ImportSheetModel::statusKind() const {
    // Decides what the whole status panel shows; text, symbol, colour and progress all start from
    // this word. Analysis goes before a download error, and that before the service's own state.
    if (!model_) return {};
    if (model_->isAnalyzing()) return QStringLiteral("analyzing");
    // A failed download stays in view until the next download or file, also
    // over an idle service or an older error of the service.
    if (!model_->downloadError().isEmpty()) return QStringLiteral("error");
    if (!service_ || service_->state().kind == AudioImportService::ImportState::Kind::idle) return {};
    return service_->stateName();
}

QString ImportSheetModel::statusText() const {
    const QString kind = statusKind();
    if (kind.isEmpty()) return {};
    if (kind == QLatin1String("analyzing")) return model_->statusMessage();
    // "error" can come from the download or from the service. The download's text is tested first,
    // in the same order as in statusKind().
    if (!model_->downloadError().isEmpty()) return model_->downloadError();
    // In this state the service's text is taken as a path and cut to its name: "/tmp/mix.wav"
    // shows as "Ready: mix.wav".
    if (kind == QLatin1String("complete")) return QStringLiteral("Ready: ") + QFileInfo(service_->stateText()).fileName();
    if (kind == QLatin1String("checking")) return QStringLiteral("Checking tools...");
    return service_->stateText();
}

QString ImportSheetModel::statusSymbol() const {
    // "analyzing" and "converting" have no symbol and fall through to the empty text.
    const QString kind = statusKind();
    if (kind == QLatin1String("downloading")) return QStringLiteral("arrow.down.circle");
    if (kind == QLatin1String("separating")) return QStringLiteral("waveform.path.ecg");
    if (kind == QLatin1String("complete")) return QStringLiteral("checkmark.circle.fill");
    if (kind == QLatin1String("error")) return QStringLiteral("exclamationmark.triangle.fill");
    if (kind == QLatin1String("checking")) return QStringLiteral("magnifyingglass");
    return {};
}

QColor ImportSheetModel::statusColor() const {
    namespace p = ui::palette;
    const QString kind = statusKind();
    if (kind == QLatin1String("analyzing") || kind == QLatin1String("complete")) return ui::toColor(p::systemGreen);
    if (kind == QLatin1String("downloading")) return ui::toColor(p::systemBlue);
    if (kind == QLatin1String("converting")) return ui::toColor(p::systemYellow);
    if (kind == QLatin1String("separating")) return ui::toColor(p::systemOrange);
    if (kind == QLatin1String("error")) return ui::toColor(p::systemRed);
    // Covers "checking" and the empty kind.
    return ui::secondaryText();
}

double ImportSheetModel::statusProgress() const {
    const QString kind = statusKind();
    // Past this test the kind came from service_->stateName(), so service_ is not null.
    if (kind != QLatin1String("downloading") && kind != QLatin1String("separating")) return 0;
    return std::clamp(service_->stateProgress(), 0.0, 1.0);
}

bool ImportSheetModel::showCancel() const { return statusKind() == QLatin1String("downloading"); }

// ---- details step -------------------------------------------------------------

QString ImportSheetModel::bpmText() const {
    if (!model_) return {};
    QLocale locale;
    // setBpmText() refuses group separators, so the text written here must not contain one. The
    // shortest form turns 120.0 into "120" and 92.5 into "92.5", or "92,5" where the locale has a
    // decimal comma.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(model_->bpm(), 'f', QLocale::FloatingPointShortest);
}

bool ImportSheetModel::setBpmText(const QString& text) {
    if (!model_) return false;
    QLocale locale;
    // In a German locale "1.200" is then refused instead of being read as 1200.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !isPositiveFinite(value)) {
        emit changed(); // the field shows the kept tempo again
        return false;
    }
    // No changed() is needed on this path: the refresh comes from the model's own notify signal.
    model_->setBpm(value);
    return true;
}

QStringList ImportSheetModel::keyChoices() {
    // The position is what QML stores: 0 stands for no key, 1 to 12 are the major keys and 13 to
    // 24 the minor ones, so "Am" is 22. keyIndex() and setKeyIndex() both depend on "Unknown"
    // being first.
    return {QStringLiteral("Unknown"), "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
            "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m", "Am", "A#m", "Bm"};
}

int ImportSheetModel::keyIndex() const {
    if (!model_) return 0;
    if (model_->key().isEmpty()) return 0;
    // A key spelled differently from the list, such as "Bb", gives -1, which means no entry is
    // selected.
    return static_cast<int>(keyChoices().indexOf(model_->key()));
}

void ImportSheetModel::setKeyIndex(int index) {
    const QStringList keys = keyChoices();
    if (!model_ || index < 0 || index >= keys.size()) return;
    // Stores an empty key for "Unknown", so that the word itself never reaches the song's data
    // from here.
    model_->setKey(index == 0 ? QString() : keys[index]);
}

QStringList ImportSheetModel::beatChoices() { return {"2", "3", "4", "5", "6", "7"}; }

int ImportSheetModel::beatIndex() const {
    // The number is looked up as text: 4 beats give index 2. A count that is not offered, such as
    // 9, gives -1, the same as having no model.
    return model_ ? static_cast<int>(beatChoices().indexOf(QString::number(model_->timeBeats()))) : -1;
}

void ImportSheetModel::setBeatIndex(int index) {
    const QStringList beats = beatChoices();
    // Ignoring -1 keeps an unlisted beat count in the model when the control merely reports that
    // nothing is selected.
    if (model_ && index >= 0 && index < beats.size()) model_->setTimeBeats(beats[index].toInt());
}

QStringList ImportSheetModel::noteChoices() { return {"4", "8"}; }

int ImportSheetModel::noteIndex() const {
    // Same scheme as beatIndex(): a note value of 8 gives index 1, and one that is not offered
    // gives -1.
    return model_ ? static_cast<int>(noteChoices().indexOf(QString::number(model_->timeNoteValue()))) : -1;
}

void ImportSheetModel::setNoteIndex(int index) {
    const QStringList notes = noteChoices();
    if (model_ && index >= 0 && index < notes.size()) model_->setTimeNoteValue(notes[index].toInt());
}

QString ImportSheetModel::genreText() const {
    return model_ && !model_->genre().isEmpty() ? QStringLiteral("· ") + model_->genre() : QString();
}

// ---- review step --------------------------------------------------------------

QStringList ImportSheetModel::detailsLine() const {
    // Qualified to reach the free function, as in conversionNote().
    return model_ ? importviews::detailsLine(model_->fields()) : QStringList();
}

} // namespace vellor::importviews
