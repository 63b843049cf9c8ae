/*
 * Lists one folder for the import sheet and keeps track of which audio files in it are chosen.
 * begin() starts a session. After that each change of folder, mode or selection ends in list(),
 * which reads the folder again, rebuilds rows_ and emits changed(). The selection is kept as bare
 * file names, so it only has meaning together with folder_. accept() turns the names into paths,
 * stores the folder in the settings and hands the paths on through accepted().
 */
#include "app/import/views/FilePickerModel.h"

#include "platform/core/Paths.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace vellor::importviews {

namespace {

const QString kLastFolderKey = QStringLiteral("importPickerFolder");

} // namespace

FilePickerModel::FilePickerModel(QObject* parent) : QObject(parent) {}

const QStringList& FilePickerModel::extensions() {
    static const QStringList list{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                  QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg"),
                                  QStringLiteral("wma"), QStringLiteral("aiff")};
    return list;
}

QString FilePickerModel::filterText() {
    QStringList upper;
    for (const QString& e : extensions()) upper << e.toUpper();
    return QStringLiteral("Audio files (") + upper.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool FilePickerModel::isOffered(const QString& fileName) {
    return extensions().contains(QFileInfo(fileName).suffix().toLower());
}

void FilePickerModel::setFolder(const QString& folder) {
    // Brings different spellings of one folder to the same text, so that "/a/b/" and "/a/b/../b"
    // compare equal to "/a/b" below and keep the selection.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // A path that is no folder changes nothing and emits nothing; begin() relies on this to notice
    // a refusal.
    if (!QFileInfo(clean).isDir()) return;
    // Names chosen in the old folder could match other files of the same name in the new one.
    if (clean != folder_) selected_.clear();
    folder_ = clean;
    list();
}

void FilePickerModel::setMultiple(bool multiple) {
    if (multiple_ == multiple) return;
    multiple_ = multiple;
    // Nothing says which of several files to keep, so all are dropped; a single one stays.
    if (!multiple_ && selected_.size() > 1) selected_.clear();
    list();
}

void FilePickerModel::begin(bool multiple) {
    multiple_ = multiple;
    selected_.clear();
    const QString last = QSettings().value(kLastFolderKey).toString();
    // Emptied first, so that a folder_ still empty after the next call means that setFolder()
    // turned the path down.
    folder_.clear();
    setFolder(!last.isEmpty() && QFileInfo(last).isDir() ? last : paths::home());
    if (folder_.isEmpty()) setFolder(QDir::homePath());
    list();
}

void FilePickerModel::list() {
    std::vector<PickerEntry> folders, files;
    const QDir dir(folder_);
    const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable);
    for (const QFileInfo& info : infos) {
        if (info.isDir()) folders.push_back({info.fileName(), true, false});
        else if (isOffered(info.fileName())) files.push_back({info.fileName(), false, selected_.count(info.fileName()) > 0});
    }
    QCollator collator;
    // Compares runs of digits as numbers: "Take 2" comes before "Take 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const PickerEntry& a, const PickerEntry& b) { return collator.compare(a.name, b.name) < 0; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    rows_ = std::move(folders);
    rows_.insert(rows_.end(), files.begin(), files.end());
    emit changed();
}

QVariantList FilePickerModel::entries() const {
    QVariantList out;
    for (const PickerEntry& e : rows_) out.push_back(QVariant::fromValue(e));
    return out;
}

QString FilePickerModel::selectionText() const {
    switch (selected_.size()) {
    case 0: return QStringLiteral("No file selected");
    case 1: return QStringLiteral("1 file selected");
    default: return QStringLiteral("%1 files selected").arg(selected_.size());
    }
}

bool FilePickerModel::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

QStringList FilePickerModel::selectedPaths() const {
    QStringList paths;
    // Going through rows_ gives the order on screen rather than the set's, and leaves out a chosen
    // name that the last listing no longer found.
    for (const PickerEntry& e : rows_)
        if (!e.folder && selected_.count(e.name)) paths << QDir(folder_).filePath(e.name);
    return paths;
}

void FilePickerModel::activate(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    // A copy, since setFolder() and list() replace rows_.
    const PickerEntry entry = rows_[static_cast<std::size_t>(index)];
    if (entry.folder) {
        setFolder(QDir(folder_).filePath(entry.name));
        return;
    }
    // With one file allowed, a click replaces the selection. With several it toggles: erase()
    // returns 0 for a name that was not selected, and only then is the name inserted.
    if (!multiple_) {
        selected_ = {entry.name};
    } else if (!selected_.erase(entry.name)) {
        selected_.insert(entry.name);
    }
    list();
}

void FilePickerModel::goUp() {
    if (!canGoUp()) return;
    QDir dir(folder_);
    dir.cdUp();
    setFolder(dir.absolutePath());
}

void FilePickerModel::accept() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) return;
    QSettings().setValue(kLastFolderKey, folder_);
    emit accepted(paths);
}

} // namespace vellor::importviews
