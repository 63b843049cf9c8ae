/*
 * Keeps the rows of the naming sheet and runs their import as a chain. importStems copies the
 * opened song into current_ and starts importFrom, which adds the rows in order, each on top of
 * the record the previous addition returned. A row that needs converting ends the loop, and the
 * converter's callback takes it up again at the next row. Each path ends in completed or in
 * failImport, and both clear isImporting.
 */
#include "app/ui/StemNamingModel.h"

#include "platform/core/Paths.h"

#include "app/import/AudioImportService.h"
#include "app/ui/StemNaming.h"
#include "app/state/AppState.h"
#include "platform/core/Log.h"
#include "platform/audio/AudioFile.h"
#include "platform/core/Text.h"

#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

namespace vellor::ui {

// files_ and names_ run in parallel, one entry per row, and every later change has to keep them
// the same length. keys_ is filled only here, so stems added by an import do not change the
// warnings.
StemNamingModel::StemNamingModel(AppState& state, Song song, const QStringList& files, QObject* parent)
    : QObject(parent), state_(&state), song_(std::move(song)), files_(files) {
    for (const auto& [key, config] : song_.instruments) keys_.insert(key);
    for (const QString& file : files_) names_ << defaultStemName(file);
}

// Defined here because the header only declares QTemporaryDir, and unique_ptr needs the complete
// type to delete it.
StemNamingModel::~StemNamingModel() = default;

QStringList StemNamingModel::fileNames() const {
    QStringList out;
    for (const QString& file : files_) out << QFileInfo(file).fileName();
    return out;
}

QVariantList StemNamingModel::warnings() const {
    QVariantList out;
    for (const QString& name : names_) out << nameMatchesExistingStem(name, keys_);
    return out;
}

QString StemNamingModel::summary() const {
    return stemSummaryText(int(files_.size()), QString::fromStdString(song_.title));
}

QStringList StemNamingModel::existingStems() const {
    QStringList out;
    for (const auto& key : keys_) out << QString::fromStdString(key);
    return out;
}

bool StemNamingModel::canImport() const {
    if (isImporting_) return false;
    for (const QString& name : names_)
        if (trimBlanks(name).isEmpty()) return false;
    return true;
}

// Compares with a freshly computed proposal, so typing the proposed name back counts as no edit.
bool StemNamingModel::hasUnsavedEdits() const {
    for (qsizetype row = 0; row < files_.size(); ++row)
        if (names_[row] != defaultStemName(files_[row])) return true;
    return false;
}

void StemNamingModel::setName(int row, const QString& name) {
    if (row < 0 || row >= names_.size() || names_[row] == name) return;
    const bool could = canImport();
    names_[row] = name;
    emit namesChanged();
    if (could != canImport()) emit canImportChanged();
}

// A proposed name can be blank ("_stem.wav" gives an empty one), so a new file may switch the
// import off.
void StemNamingModel::addFile(const QString& file) {
    const bool could = canImport();
    files_ << file;
    names_ << defaultStemName(file);
    emit filesChanged();
    emit namesChanged();
    if (could != canImport()) emit canImportChanged();
}

void StemNamingModel::setImporting(bool v) {
    if (v == isImporting_) return;
    const bool could = canImport();
    isImporting_ = v;
    emit isImportingChanged();
    if (could != canImport()) emit canImportChanged();
}

void StemNamingModel::setImportError(const QString& e) {
    if (e == importError_) return;
    importError_ = e;
    emit importErrorChanged();
}

void StemNamingModel::importStems() {
    if (!canImport()) return;
    setImporting(true);
    setImportError({});
    // Each file goes into the song as the ones before it left it, so that two
    // rows of one name become key and key_2 and no addition drops another.
    current_ = song_;
    importFrom(0);
}

// With a.wav, b.m4a and c.wav, where only b.m4a cannot be read, the loop adds row 0, hands row 1
// to convert and returns with isImporting still true; the callback adds row 1 and calls
// importFrom(2). The size is read on each turn, so a file that joins during the wait is taken in
// the same run.
void StemNamingModel::importFrom(qsizetype row) {
    for (; row < files_.size(); ++row) {
        const QString base = stemKey(names_[row]);
        if (base.isEmpty()) continue;
        const QString key = text::uniqueName(base, [&](const QString& k) { return current_.instruments.count(k.toStdString()) != 0; });
        if (!audio::probeAudioFile(files_[row]).ok()) {
            convert(row, key); // goes on with the next row when converted
            return;
        }
        if (!addStem(row, key, files_[row])) return;
    }
    // Handlers of completed still see isImporting true, and they must leave the model alive, since
    // it is used once more after them.
    emit completed();
    setImporting(false);
}

void StemNamingModel::convert(qsizetype row, const QString& key) {
    // Made at the first conversion and kept for later rows and attempts; the folder is deleted
    // with the model.
    if (!converted_) {
        // In the app's temporary folder, which start-up sweeps when a run is killed.
        QDir().mkpath(paths::tempDir());
        converted_ = std::make_unique<QTemporaryDir>(paths::tempDir() + QStringLiteral("/stem-convert-XXXXXX"));
    }
    if (!converted_->isValid()) {
        failImport(QStringLiteral("Could not create a folder for the conversion"));
        return;
    }
    if (!converter_) {
        auto config = AudioImportService::Config::defaults();
        config.scheduler = &state_->scheduler();
        converter_ = AudioImportService::create(std::move(config));
    }
    // The sheet may close before the conversion ends; the pointer is then null and the callback
    // does nothing.
    QPointer<StemNamingModel> self(this);
    converter_->importAudioFile(files_[row], converted_->path(), key, [self, row, key](AudioImportService::Conversion c) {
        if (!self) return;
        if (!c) {
            self->failImport(c.error().description());
            return;
        }
        if (self->addStem(row, key, *c)) self->importFrom(row + 1);
    });
}

// current_ is replaced only on success, and a false result tells the caller to stop, the failure
// being reported already.
bool StemNamingModel::addStem(qsizetype row, const QString& key, const QString& source) {
    const QString display = stemDisplayName(names_[row]);
    auto added = state_->addStem(current_, key, display, source);
    if (!added) {
        failImport(added.error());
        return false;
    }
    // The record the library stored with it (its length grows with a longer stem).
    current_ = std::move(*added);
    return true;
}

// The error is set before isImporting drops, so whoever reacts to the end of the import already
// finds the reason.
void StemNamingModel::failImport(const QString& reason) {
    log("StemNaming", QStringLiteral("❌ Import failed: ") + oneLine(reason));
    setImportError(QStringLiteral("Import failed: ") + reason);
    setImporting(false);
}

} // namespace vellor::ui
