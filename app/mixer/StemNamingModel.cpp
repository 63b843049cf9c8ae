/*
 * Holds the rows of a stem import, one file and one editable name each, and adds them to a song.
 * files_ and names_ run in parallel, so row i means the same stem in both. The song and its keys
 * are taken at construction, and the warnings are measured against those keys. importStems goes
 * through the rows in order and stops at the first failure, with isImporting blocking a second
 * start meanwhile.
 */
#include "app/mixer/StemNamingModel.h"

#include "app/mixer/StemNaming.h"
#include "app/state/AppState.h"
#include "platform/core/Text.h"

#include <QFileInfo>

namespace vellor::mixer {

StemNamingModel::StemNamingModel(AppState& state, Song song, const QStringList& files, QObject* parent)
    : QObject(parent), state_(&state), song_(std::move(song)), files_(files) {
    for (const auto& [key, config] : song_.instruments) keys_.insert(key);
    for (const QString& file : files_) names_ << defaultStemName(file);
}

QStringList StemNamingModel::fileNames() const {
    QStringList out;
    for (const QString& file : files_) out << QFileInfo(file).fileName();
    return out;
}

// One entry per row, in row order, so the view can index it like names_. Rows are not compared
// with each other here.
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
    // A single name of blanks alone blocks the whole import.
    for (const QString& name : names_)
        if (trimBlanks(name).isEmpty()) return false;
    return true;
}

void StemNamingModel::setName(int row, const QString& name) {
    if (row < 0 || row >= names_.size() || names_[row] == name) return;
    // canImport is derived from the names and the busy flag, so it is sampled before and after the
    // change and signalled only when it flips.
    const bool could = canImport();
    names_[row] = name;
    emit namesChanged();
    if (could != canImport()) emit canImportChanged();
}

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
    Song current = song_;
    for (qsizetype i = 0; i < files_.size(); ++i) {
        const QString display = stemDisplayName(names_[i]);
        const QString base = stemKey(names_[i]);
        // A name can pass canImport and still yield no key; such a row is skipped without an
        // error.
        if (base.isEmpty()) continue;
        const QString key = text::uniqueName(base, [&](const QString& k) { return current.instruments.count(k.toStdString()) != 0; });
        if (auto added = state_->addStem(current, key, display, files_[i]); !added) {
            // The remaining rows are not tried, and the busy flag is dropped so that another
            // import can start.
            setImportError(QStringLiteral("Import failed: ") + added.error());
            setImporting(false);
            return;
        }
        // The record the library stored with it.
        InstrumentConfig config;
        config.name = display.toStdString();
        // Key bass_2 and file Take.WAV give stems/bass_2.wav.
        config.stemFile = "stems/" + key.toStdString() + "." + QFileInfo(files_[i]).suffix().toLower().toStdString();
        current.instruments[key.toStdString()] = std::move(config);
    }
    // Sent while isImporting is still true, so a directly connected listener cannot start another
    // import from it.
    emit completed();
    setImporting(false);
}

} // namespace vellor::mixer
