/*
 * Turns the text of the name field into one path and hands it out only once the target is settled.
 * Each accept resolves the text afresh, then shows an error, steps into a folder, asks about an
 * existing file or returns the path. The pending question is the pair notice_ and replacing_: the
 * first accept stores the path it asks about, and the next one passes only if it resolves to that
 * same path. Changing the folder or the name drops the question.
 */
#include "app/setlists/SaveDialogModel.h"

#include <QDir>
#include <QFileInfo>

namespace vellor::setlists {

SaveTarget resolveSaveTarget(const QString& folder, const QString& typed, const QString& home, const QString& suffix) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return {SaveTarget::Kind::error, {}, QStringLiteral("Type a name for the archive.")};
    QString path;
    // Only "~" alone or before a slash means home; "~abc" is an ordinary relative name. mid(1)
    // keeps the slash, so "~/a" becomes home followed by "/a".
    if (name == QLatin1String("~")) path = home;
    else if (name.startsWith(QLatin1String("~/"))) path = home + name.mid(1);
    else if (QDir::isAbsolutePath(name)) path = name;
    else path = QDir(folder).filePath(name);
    path = QDir::cleanPath(path);

    const QFileInfo target(path);
    // Tested before the suffix is added, so typing the name of a sub-folder "Sets" opens it
    // instead of proposing "Sets.zip".
    if (target.isDir()) return {SaveTarget::Kind::folder, path, {}};
    // Asked of the typed name, since cleanPath has already removed the trailing slash from path.
    if (name.endsWith(QLatin1Char('/')))
        return {SaveTarget::Kind::error, {}, QStringLiteral("There is no folder %1.").arg(path)};
    const QString parent = target.absolutePath();
    if (!QFileInfo(parent).isDir())
        return {SaveTarget::Kind::error, {}, QStringLiteral("There is no folder %1.").arg(parent)};
    // "Gig.ZIP" stays as it is, while "Gig.v2" becomes "Gig.v2.zip".
    if (!target.fileName().endsWith(suffix, Qt::CaseInsensitive)) path += suffix;
    // The suffix may have turned the path into that of a folder: "Gig" passes the first test, yet
    // "Gig.zip" can be a directory.
    if (QFileInfo(path).isDir())
        return {SaveTarget::Kind::error, {}, QStringLiteral("%1 is a folder.").arg(path)};
    return {SaveTarget::Kind::file, path, {}};
}

void SaveDialogModel::start(const QString& folder, const QString& fileName) {
    setFolder(QFileInfo(folder).isDir() ? folder : QDir::homePath());
    setNotice({});
    proposed_ = fileName;
    fileName_ = fileName;
    emit fileNameChanged();
}

void SaveDialogModel::setFolder(const QString& folder) {
    folder_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    entries_.clear();
    const QDir dir(folder_);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        entries_.append(QVariant::fromValue(FolderEntry{name, true}));
    for (const QString& name :
         dir.entryList({QStringLiteral("*.zip"), QStringLiteral("*.ZIP")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        entries_.append(QVariant::fromValue(FolderEntry{name, false}));
    emit folderChanged();
}

bool SaveDialogModel::canGoUp() const { return !QDir(folder_).isRoot(); }

void SaveDialogModel::setFileName(const QString& name) {
    if (name == fileName_) return;
    fileName_ = name;
    emit fileNameChanged();
    if (!notice_.isEmpty()) setNotice({}); // a new name, a new answer
}

QString SaveDialogModel::acceptLabel() const {
    return replacing_.isEmpty() ? QStringLiteral("Save") : QStringLiteral("Replace");
}

// Calls that leave out `replacing` also withdraw a pending replace confirmation, and the accept
// label falls back to "Save".
void SaveDialogModel::setNotice(const QString& notice, const QString& replacing) {
    if (notice == notice_ && replacing == replacing_) return;
    notice_ = notice;
    replacing_ = replacing;
    emit noticeChanged();
}

void SaveDialogModel::openFolder(const QString& name) {
    const QString path = QDir(folder_).filePath(name);
    if (QFileInfo(path).isDir()) {
        setFolder(path);
        setNotice({});
    }
}

void SaveDialogModel::goUp() {
    if (!canGoUp()) return;
    setFolder(QFileInfo(folder_).absolutePath());
    setNotice({});
}

void SaveDialogModel::pick(const QString& name) { setFileName(name); }

std::optional<QString> SaveDialogModel::accept() {
    const SaveTarget target = resolveSaveTarget(folder_, fileName_, QDir::homePath());
    switch (target.kind) {
    case SaveTarget::Kind::error:
        setNotice(target.error);
        return std::nullopt;
    case SaveTarget::Kind::folder: {
        // A folder typed (by name or path): open it, with the proposed name back in the field.
        setFolder(target.path);
        setFileName(proposed_);
        // Still needed after setFileName, which returns early, notice untouched, when the field
        // already holds the proposed name.
        setNotice({});
        return std::nullopt;
    }
    case SaveTarget::Kind::file:
        break;
    }
    // Comparing whole paths ties the confirmation to one file; a file of the same name in another
    // folder is asked about anew.
    if (QFileInfo::exists(target.path) && replacing_ != target.path) {
        setNotice(QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(target.path).fileName()), target.path);
        return std::nullopt;
    }
    setNotice({});
    return target.path;
}

} // namespace vellor::setlists
