#pragma once
// Where the setlist screens ask the user for files: the save dialog of an
// export and the open dialog of an import (zip archives only), and the open
// dialog of a song list (plain text) in the bulk import. The screens talk to
// the interfaces; tests put their own answers in their place. The
// application's form hands each question to the screen's QML, which shows
// the file dialog and answers through choose() or cancel().
#include "app/setlists/SaveDialogModel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vellor::setlists {

struct ExportPrompt {
    QString title;        // "Export Setlist"
    QString message;      // Save "<name>" setlist with N songs
    QString proposedName; // the archive's file name
};

// The chosen file's local path; nothing when the user cancelled.
using FileChosen = std::function<void(std::optional<QString>)>;

class ArchiveDialogs {
public:
    using Chosen = FileChosen;
    virtual ~ArchiveDialogs() = default;
    virtual void chooseExportDestination(const ExportPrompt& prompt, Chosen chosen) = 0;
    virtual void chooseArchiveToImport(Chosen chosen) = 0;
};

class SongListDialog {
public:
    virtual ~SongListDialog() = default;
    virtual void chooseSongList(FileChosen chosen) = 0;
};

class QuickArchiveDialogs : public QObject, public ArchiveDialogs, public SongListDialog {
    Q_OBJECT
    QML_NAMED_ELEMENT(ArchiveDialogs)
    QML_UNCREATABLE("Comes from the setlist screen")
    // "export", "import" or "songList" while a question waits for the QML dialog, else empty.
    Q_PROPERTY(QString request READ request NOTIFY requestChanged)
    Q_PROPERTY(QString title READ title NOTIFY requestChanged)
    Q_PROPERTY(QString message READ message NOTIFY requestChanged)
    Q_PROPERTY(QString proposedName READ proposedName NOTIFY requestChanged)
    // Where the dialog starts: the user's documents folder, and there the proposed file.
    Q_PROPERTY(QUrl folder READ folder NOTIFY requestChanged)
    Q_PROPERTY(QUrl proposedFile READ proposedFile NOTIFY requestChanged)
    // The export's save dialog (our own: its answer is the file it shows,
    // whether the user pressed Return or "Save").
    Q_PROPERTY(vellor::setlists::SaveDialogModel* saveDialog READ saveDialogObject CONSTANT)
public:
    using QObject::QObject;

    void chooseExportDestination(const ExportPrompt& prompt, Chosen chosen) override;
    void chooseArchiveToImport(Chosen chosen) override;
    void chooseSongList(FileChosen chosen) override;

    QString request() const { return request_; }
    QString title() const { return prompt_.title; }
    QString message() const { return prompt_.message; }
    QString proposedName() const { return prompt_.proposedName; }
    QUrl folder() const;
    QUrl proposedFile() const;

    SaveDialogModel& saveDialog() { return save_; }

    // The dialog's answer: a local file, or none.
    Q_INVOKABLE void choose(const QUrl& file);
    Q_INVOKABLE void cancel();
    // The save dialog confirmed: answers with its file, or leaves it open
    // (a folder opened, a reason or the replace question shown).
    Q_INVOKABLE void save();

signals:
    void requestChanged();

private:
    void ask(QString request, ExportPrompt prompt, Chosen chosen);
    void answer(std::optional<QString> file);
    SaveDialogModel* saveDialogObject() { return &save_; }

    QString request_;
    ExportPrompt prompt_;
    Chosen pending_;
    SaveDialogModel save_;
};

} // namespace vellor::setlists
