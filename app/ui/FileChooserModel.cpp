/*
 * Lists one folder's subfolders and offered files, and tracks the picks, the keyboard row and the
 * start of a range. Picks are held as file names in selected_, and the rows carry a copy as flags:
 * list() rebuilds the rows with them, while select() updates them in place. Clicks and keys end in
 * setFolder(), select() or setCurrent(), and accept() hands over full paths. The kind has to be
 * set before begin(), which looks up the remembered folder by it.
 */
#include "app/ui/FileChooserModel.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSettings>

#include <algorithm>

namespace vellor::ui {

int ChooserRows::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChooserRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const ChooserEntry& e = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case nameRole: return e.name;
    case folderRole: return e.folder;
    case selectedRole: return e.selected;
    default: return {};
    }
}

QHash<int, QByteArray> ChooserRows::roleNames() const {
    return {{nameRole, "name"}, {folderRole, "folder"}, {selectedRole, "selected"}};
}

void ChooserRows::reset(std::vector<ChooserEntry> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ChooserRows::markSelected(const std::set<QString>& names) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        ChooserEntry& e = rows_[i];
        const bool selected = !e.folder && names.count(e.name) > 0;
        // Unchanged rows send no signal, so the view keeps its delegates and scroll position.
        if (selected == e.selected) continue;
        e.selected = selected;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {selectedRole});
    }
}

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
    // isOffered() looks up a lower-cased suffix, so the stored list has to be lower case too.
    for (const QString& e : extensions) lower << e.toLower();
    if (lower == extensions_) return;
    extensions_ = lower;
    emit kindChanged();
    // With no folder set there is nothing to relist, and an empty QDir path would mean the working
    // directory.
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
    // suffix() is the part after the last dot, so "take.2.WAV" is looked up as "wav".
    if (extensions_.contains(info.suffix().toLower())) return true;
    // Only a regular file is read to tell its type (a pipe would never answer).
    if (mimeType_.isEmpty() || !info.isFile()) return false;
    static const QMimeDatabase types;
    return types.mimeTypeForFile(info).inherits(mimeType_);
}

QString FileChooserModel::settingsKey() const { return QStringLiteral("fileChooser/") + kind_; }

void FileChooserModel::setFolder(const QString& folder) {
    // An absolute, cleaned path makes the comparison with folder_ reliable: "/a/b/../c" and "/a/c"
    // count as the same folder.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QFileInfo(clean).isDir()) return;
    // Picks are bare names and would match files of the same name elsewhere, so a change of folder
    // drops them along with both row positions. Setting the same folder again only refreshes the
    // listing.
    if (clean != folder_) {
        selected_.clear();
        current_ = -1;
        anchor_ = -1;
    }
    folder_ = clean;
    list();
    emit currentChanged();
}

void FileChooserModel::setMultiple(bool multiple) {
    if (multiple_ == multiple) return;
    multiple_ = multiple;
    // Several picks can't be reduced to one without guessing, so all are dropped; a single pick
    // stays.
    if (!multiple_ && selected_.size() > 1) selected_.clear();
    list();
}

void FileChooserModel::begin(bool multiple, const QString& suggested) {
    multiple_ = multiple;
    selected_.clear();
    // Emptying folder_ makes setFolder() see a change even when the same folder is reopened, which
    // resets current_ to -1.
    folder_.clear();
    anchor_ = -1;
    const QString last = QSettings().value(settingsKey()).toString();
    const QUrl asUrl(suggested);
    const QString offered = asUrl.isLocalFile() ? asUrl.toLocalFile() : suggested;
    // The first candidate that is an existing folder wins, so a remembered folder since deleted
    // falls through to the suggestion and then to home.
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
        // Folders are never marked as picked; files get their flag back from selected_, so picks
        // survive a relisting.
        if (info.isDir()) folders.push_back({info.fileName(), true, false});
        else if (isOffered(info.filePath())) files.push_back({info.fileName(), false, selected_.count(info.fileName()) > 0});
    }
    const auto byName = [](const ChooserEntry& a, const ChooserEntry& b) { return text::naturalLess(a.name, b.name); };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    folders.insert(folders.end(), files.begin(), files.end());
    rows_.reset(std::move(folders));
    const int count = static_cast<int>(rows().size());
    // With 3 rows left, a current_ of 5 becomes 2; with none left it becomes -1, meaning no row.
    if (current_ >= count) current_ = count - 1;
    if (anchor_ >= count) anchor_ = -1;
    emit changed();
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
    // The empty case is split off because std::clamp requires its upper bound not to be below the
    // lower one, and here it would be -1.
    row = rows().empty() ? -1 : std::clamp(row, 0, static_cast<int>(rows().size()) - 1);
    if (row == current_) return;
    current_ = row;
    emit currentChanged();
}

QStringList FileChooserModel::selectedPaths() const {
    QStringList paths;
    // Walks the rows rather than selected_, whose own ordering differs from the natural order on
    // screen.
    for (const ChooserEntry& e : rows())
        if (!e.folder && selected_.count(e.name)) paths << QDir(folder_).filePath(e.name);
    return paths;
}

const ChooserEntry* FileChooserModel::fileRow(int index) const {
    if (index < 0 || index >= static_cast<int>(rows().size())) return nullptr;
    const ChooserEntry& e = rows()[static_cast<std::size_t>(index)];
    return e.folder ? nullptr : &e;
}

void FileChooserModel::select(std::set<QString> names) {
    if (names == selected_) return;
    selected_ = std::move(names);
    rows_.markSelected(selected_);
    emit changed();
}

void FileChooserModel::activate(int index) {
    if (index < 0 || index >= static_cast<int>(rows().size())) return;
    // A copy, because setFolder() replaces the rows and a reference into them would dangle.
    const ChooserEntry entry = rows()[static_cast<std::size_t>(index)];
    if (entry.folder) {
        setFolder(QDir(folder_).filePath(entry.name));
        setCurrent(0);
        return;
    }
    select({entry.name});
    anchor_ = index;
    setCurrent(index);
}

void FileChooserModel::toggle(int index) {
    const ChooserEntry* entry = fileRow(index);
    if (!multiple_ || !entry) {
        activate(index);
        return;
    }
    std::set<QString> names = selected_;
    // erase() returns the number removed, so 0 means the name wasn't picked and is added instead.
    if (!names.erase(entry->name)) names.insert(entry->name);
    select(std::move(names));
    anchor_ = index;
    setCurrent(index);
}

void FileChooserModel::extendTo(int index) {
    // Without an anchor there is no run to extend, so the click acts as a plain pick and sets one.
    if (!multiple_ || !fileRow(index) || anchor_ < 0) {
        activate(index);
        return;
    }
    std::set<QString> names;
    // Works in both directions: anchor 5 and index 2 cover rows 2 to 5, with folders skipped.
    // anchor_ stays put, so the next extension starts from the same row.
    for (int i = std::min(anchor_, index); i <= std::max(anchor_, index); ++i)
        if (const ChooserEntry* e = fileRow(i)) names.insert(e->name);
    select(std::move(names));
    setCurrent(index);
}

// From no current row, moving down counts from just above the list: delta 1 gives row 0 and delta
// 3 gives row 2. Moving up from there is clamped to row 0.
void FileChooserModel::moveCurrent(int delta) { setCurrent(current_ < 0 && delta > 0 ? delta - 1 : current_ + delta); }

void FileChooserModel::enter() {
    const ChooserEntry* entry = fileRow(current_);
    // fileRow() returns null for a missing row as well as for a folder, so the range is tested
    // before null is taken to mean a folder.
    if (current_ < 0 || current_ >= static_cast<int>(rows().size())) {
        accept();
    } else if (!entry) {
        activate(current_); // a folder opens
    } else if (entry->selected) {
        accept();
    } else if (multiple_) {
        toggle(current_);
    } else {
        activate(current_);
    }
}

void FileChooserModel::goUp() {
    if (!canGoUp()) return;
    // Read before setFolder() overwrites folder_; the loop below finds the row by this name.
    const QString from = QFileInfo(folder_).fileName();
    QDir dir(folder_);
    dir.cdUp();
    setFolder(dir.absolutePath());
    // The keyboard stays on the folder it came out of.
    for (std::size_t i = 0; i < rows().size(); ++i)
        if (rows()[i].folder && rows()[i].name == from) setCurrent(static_cast<int>(i));
}

void FileChooserModel::accept() {
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) return;
    // The folder is remembered only when picks are handed over, so browsing alone doesn't change
    // where this kind starts next time.
    QSettings().setValue(settingsKey(), folder_);
    emit accepted(paths);
}

} // namespace vellor::ui
