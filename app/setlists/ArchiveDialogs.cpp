/*
 * Keeps at most one file question open, as a stored callback plus the texts the dialog shows. The
 * three choose functions that start a question go through ask(), and whatever the user does ends
 * in answer(), which clears the question and calls back.
 */
#include "app/setlists/ArchiveDialogs.h"

#include <QDir>
#include <QStandardPaths>

namespace vellor::setlists {

void QuickArchiveDialogs::chooseExportDestination(const ExportPrompt& prompt, Chosen chosen) {
    // Started before ask() signals, so the save dialog already has its folder and name when the
    // request appears.
    save_.start(folder().toLocalFile(), prompt.proposedName);
    ask(QStringLiteral("export"), prompt, std::move(chosen));
}

void QuickArchiveDialogs::chooseArchiveToImport(Chosen chosen) {
    ask(QStringLiteral("import"), {QStringLiteral("Import Setlist"), {}, {}}, std::move(chosen));
}

void QuickArchiveDialogs::chooseSongList(FileChosen chosen) {
    ask(QStringLiteral("songList"), {QStringLiteral("Load Song List"), {}, {}}, std::move(chosen));
}

void QuickArchiveDialogs::ask(QString request, ExportPrompt prompt, Chosen chosen) {
    // The replaced question gets "no file", so its caller still hears back.
    if (pending_) answer(std::nullopt); // one question at a time
    request_ = std::move(request);
    prompt_ = std::move(prompt);
    pending_ = std::move(chosen);
    emit requestChanged();
}

QUrl QuickArchiveDialogs::folder() const {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::homePath();
    return QUrl::fromLocalFile(dir);
}

QUrl QuickArchiveDialogs::proposedFile() const {
    if (prompt_.proposedName.isEmpty()) return {};
    return QUrl::fromLocalFile(QDir(folder().toLocalFile()).filePath(prompt_.proposedName));
}

void QuickArchiveDialogs::choose(const QUrl& file) {
    if (!file.isLocalFile()) return answer(std::nullopt);
    answer(file.toLocalFile());
}

void QuickArchiveDialogs::cancel() { answer(std::nullopt); }

void QuickArchiveDialogs::save() {
    if (request_ != QLatin1String("export")) return;
    if (auto file = save_.accept()) answer(std::move(*file));
}

void QuickArchiveDialogs::answer(std::optional<QString> file) {
    // The callback is taken out and the state cleared before it runs, so it may ask the next
    // question without that being wiped.
    Chosen chosen = std::move(pending_);
    pending_ = nullptr;
    request_.clear();
    prompt_ = {};
    emit requestChanged();
    if (chosen) chosen(std::move(file));
}

} // namespace vellor::setlists
