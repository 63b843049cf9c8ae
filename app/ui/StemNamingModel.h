#pragma once
// The stem naming sheet: one editable name per dropped audio file, proposed
// from the file name; a warning where a name matches a stem the song already
// has; and the import, which copies every named file into the song package
// as a new stem through the song library, one after the other.
//
// A file the audio reader cannot open (an M4A/AAC file) is first converted
// to "<key>.wav" with FFmpeg in a temporary folder of the sheet, and that file
// becomes the stem, so every added stem plays. The import waits for the
// conversion (isImporting meanwhile).
//
// The song library refuses a key that is not a plain name (a name with "/"),
// and any failure (also a failed conversion) stops the import with
// "Import failed: " and the reason; files added before it stay. Pressing
// Import again starts over from the song as the sheet opened it, so those
// files are replaced, not doubled.
//
// Main thread only.
#include "engine/Models/Song.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <set>
#include <string>

class QTemporaryDir;

namespace vellor {
class AppState;
class AudioImportService;
}

namespace vellor::ui {

class StemNamingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The naming sheet's model comes from the mixer screen")
    // File names with their extensions, one row each.
    Q_PROPERTY(QStringList fileNames READ fileNames NOTIFY filesChanged)
    // The names in the rows' text fields.
    Q_PROPERTY(QStringList names READ names NOTIFY namesChanged)
    // Per row: whether a stem of that name exists already (bools).
    Q_PROPERTY(QVariantList warnings READ warnings NOTIFY namesChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY filesChanged)
    // The song's stem keys, sorted.
    Q_PROPERTY(QStringList existingStems READ existingStems CONSTANT)
    Q_PROPERTY(QString importError READ importError NOTIFY importErrorChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    // Import is possible: no name is blank and no import runs.
    Q_PROPERTY(bool canImport READ canImport NOTIFY canImportChanged)
    // A name was typed over the one proposed for its file.
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY namesChanged)
public:
    // Stems are added through the application state, which owns the library;
    // conversions resume on its scheduler.
    StemNamingModel(AppState& state, Song song, const QStringList& files, QObject* parent = nullptr);
    ~StemNamingModel() override;

    QStringList fileNames() const;
    const QStringList& files() const { return files_; }
    const QStringList& names() const { return names_; }
    QVariantList warnings() const;
    QString summary() const;
    QStringList existingStems() const;
    const QString& importError() const { return importError_; }
    bool isImporting() const { return isImporting_; }
    bool canImport() const;
    bool hasUnsavedEdits() const;
    const Song& song() const { return song_; }

    Q_INVOKABLE void setName(int row, const QString& name);
    // A file that arrived while the sheet is open joins it with its proposed name.
    void addFile(const QString& file);
    // Adds every file as a stem, converting what cannot be read as it is;
    // `completed` on success, else importError.
    Q_INVOKABLE void importStems();

signals:
    void filesChanged();
    void namesChanged();
    void importErrorChanged();
    void isImportingChanged();
    void canImportChanged();
    // Every file was added.
    void completed();

private:
    void setImporting(bool v);
    void setImportError(const QString& e);
    void importFrom(qsizetype row);
    void convert(qsizetype row, const QString& key);
    bool addStem(qsizetype row, const QString& key, const QString& source);
    void failImport(const QString& reason);

    AppState* state_;
    Song song_; // as the sheet opened
    std::set<std::string> keys_;
    QStringList files_;
    QStringList names_;
    QString importError_;
    bool isImporting_ = false;
    Song current_; // the song as the running import has left it
    std::shared_ptr<AudioImportService> converter_;
    std::unique_ptr<QTemporaryDir> converted_;
};

} // namespace vellor::ui
