#include "app/ui/FileChooserModel.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSettings>

#include <algorithm>

namespace vellor::ui {

FileChooserModel::FileChooserModel(QObject* parent) : QObject(parent), extensions_(audioExtensions()) {}

const QStringList& FileChooserModel::audioExtensions() {
    static const QStringList list{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                  QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("ogg"),
                                  QStringLiteral("wma"), QStringLiteral("aiff")};
    return list;
}

void FileChooserModel::setKind(const QString& kind) {
    if (kind == kind_) return;
    kind_ = kind;
    emit kindChanged();
}

void FileChooserModel::setExtensions(const QStringList& extensions) {
    QStringList lower;
    for (const QString& e : extensions) lower << e.toLower();
    if (lower == extensions_) return;
    extensions_ = lower;
    emit kindChanged();
    if (!folder_.isEmpty()) list();
}

void FileChooserModel::setMimeType(const QString& type) {
    if (type == mimeType_) return;
    mimeType_ = type;
    emit kindChanged();
    if (!folder_.isEmpty()) list();
}

void FileChooserModel::setFilterName(const QString& name) {
    if (name == filterName_) return;
    filterName_ = name;
    emit kindChanged();
}

QString FileChooserModel::filterText() const {
    if (extensions_.isEmpty()) return filterName_;
    QStringList upper;
    for (const QString& e : extensions_) upper << e.toUpper();
    return filterName_ + QStringLiteral(" (") + upper.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool FileChooserModel::isOffered(const QString& path) const {
    const QFileInfo info(path);
    if (extensions_.contains(info.suffix().toLower())) return true;
    // Only a regular file is read to tell its type (a pipe would never answer).
    if (mimeType_.isEmpty() || !info.isFile()) return false;
    static const QMimeDatabase types;
    return types.mimeTypeForFile(info).inherits(mimeType_);
}

QString FileChooserModel::settingsKey() const { return QStringLiteral("fileChooser/") + kind_; }

void FileChooserModel::setFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QFileInfo(clean).isDir()) return;
    if (clean != folder_) {
        selected_.clear();
        current_ = -1;
    }
    folder_ = clean;
    list();
    emit currentChanged();
}

void FileChooserModel::setMultiple(bool multiple) {
    if (multiple_ == multiple) return;
    multiple_ = multiple;
    if (!multiple_ && selected_.size() > 1) selected_.clear();
    list();
}

void FileChooserModel::begin(bool multiple, const QString& suggested) {
    multiple_ = multiple;
    selected_.clear();
    folder_.clear();
    const QString last = QSettings().value(settingsKey()).toString();
    const QUrl asUrl(suggested);
    const QString offered = asUrl.isLocalFile() ? asUrl.toLocalFile() : suggested;
    for (const QString& candidate : {last, offered, paths::home(), QDir::homePath()}) {
        if (candidate.isEmpty() || !QFileInfo(candidate).isDir()) continue;
        setFolder(candidate);
        if (!folder_.isEmpty()) break;
    }
    list();
}

void FileChooserModel::list() {
    std::vector<ChooserEntry> folders, files;
    const QDir dir(folder_);
    const QFileInfoList infos = dir.entryInfoList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable);
    for (const QFileInfo& info : infos) {
        if (info.isDir()) folders.push_back({info.fileName(), true, false});
        else if (isOffered(info.filePath())) files.push_back({info.fileName(), false, selected_.count(info.fileName()) > 0});
    }
    const auto byName = [](const ChooserEntry& a, const ChooserEntry& b) { return text::naturalLess(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    rows_ = std::move(folders);
    rows_.insert(rows_.end(), files.begin(), files.end());
    if (current_ >= static_cast<int>(rows_.size())) current_ = static_cast<int>(rows_.size()) - 1;
    emit changed();
}

QVariantList FileChooserModel::entries() const {
    QVariantList out;
    for (const ChooserEntry& e : rows_) out.push_back(QVariant::fromValue(e));
    return out;
}

QString FileChooserModel::selectionText() const {
    switch (selected_.size()) {
    case 0: return QStringLiteral("No file selected");
    case 1: return QStringLiteral("1 file selected");
    default: return QStringLiteral("%1 files selected").arg(selected_.size());
    }
}

bool FileChooserModel::canGoUp() const { return !folder_.isEmpty() && !QDir(folder_).isRoot(); }

void FileChooserModel::setCurrent(int row) {
    row = rows_.empty() ? -1 : std::clamp(row, 0, static_cast<int>(rows_.size()) - 1);
    if (row == current_) return;
    current_ = row;
    emit currentChanged();
}

QStringList FileChooserModel::selectedPaths() const {
    QStringList paths;
    for (const ChooserEntry& e : rows_)
        if (!e.folder && selected_.count(e.name)) paths << QDir(folder_).filePath(e.name);
    return paths;
}

void FileChooserModel::activate(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    const ChooserEntry entry = rows_[static_cast<std::size_t>(index)];
    if (entry.folder) {
        setFolder(QDir(folder_).filePath(entry.name));
        setCurrent(0);
        return;
    }
    if (!multiple_) {
        selected_ = {entry.name};
    } else if (!selected_.erase(entry.name)) {
        selected_.insert(entry.name);
    }
    list();
    setCurrent(index);
}

void FileChooserModel::moveCurrent(int delta) { setCurrent(current_ < 0 && delta > 0 ? delta - 1 : current_ + delta); }

void FileChooserModel::enter() {
    if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) {
        accept();
        return;
    }
    const ChooserEntry& entry = rows_[static_cast<std::size_t>(current_)];
    if (!entry.folder && !multiple_ && entry.selected) {
        accept();
        return;
    }
    activate(current_);
}

void FileChooserModel::goUp() {
    if (!canGoUp()) return;
    const QString from = QFileInfo(folder_).fileName();
    QDir dir(folder_);
    dir.cdUp();
    setFolder(dir.absolutePath());
    // The keyboard stays on the folder it came out of.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].folder && rows_[i].name == from) setCurrent(static_cast<int>(i));
}

void FileChooserModel::accept() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) return;
    QSettings().setValue(settingsKey(), folder_);
    emit accepted(paths);
}

} // namespace vellor::ui
