#pragma once
// The save dialog of a setlist export: a folder browser with a file name
// field and a "Save" button. However the user confirms (Return in the name
// field, the button, a name typed with its folder, "~/…" or a full path on
// another disk), the answer is the one file the dialog shows: a name that
// names a folder opens that folder, a name without ".zip" gets it, a file
// that exists is replaced only after the user confirms it, and a folder that
// does not exist is said so in the dialog, which stays open.
//
// Main thread only.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::setlists {

// One line of the folder list.
struct FolderEntry {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool isFolder MEMBER isFolder CONSTANT)
public:
    QString name;
    bool isFolder = false;
};

// What a typed name means in `folder`.
struct SaveTarget {
    enum class Kind { file, folder, error };
    Kind kind = Kind::error;
    QString path;  // the file to write, or the folder to open
    QString error; // why there is neither
};
// "~" and "~/…" start at `home`; a relative name lies in `folder`. A file
// name gets `suffix` unless it already ends with it (any letter case).
SaveTarget resolveSaveTarget(const QString& folder, const QString& typed, const QString& home,
                             const QString& suffix = QStringLiteral(".zip"));

class SaveDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the setlist screen's archive dialogs")
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    // FolderEntry values: the sub-folders, then the zip files, by name.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    // Why the typed name cannot be saved, or the question before replacing a file.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // "Save", or "Replace" while a file of that name waits for confirmation.
    Q_PROPERTY(QString acceptLabel READ acceptLabel NOTIFY noticeChanged)
public:
    using QObject::QObject;

    // Shows `folder` (the home folder when it is missing) with `fileName` proposed.
    void start(const QString& folder, const QString& fileName);

    QString folder() const { return folder_; }
    QVariantList entries() const { return entries_; }
    bool canGoUp() const;
    QString fileName() const { return fileName_; }
    void setFileName(const QString& name);
    QString notice() const { return notice_; }
    QString acceptLabel() const;

    Q_INVOKABLE void openFolder(const QString& name);
    Q_INVOKABLE void goUp();
    // A click on a zip file of the list: its name becomes the file name.
    Q_INVOKABLE void pick(const QString& name);
    // Return in the name field or the "Save"/"Replace" button: the file to
    // write, or nothing while the dialog stays open (a folder was opened, a
    // reason or the replace question is shown).
    std::optional<QString> accept();

signals:
    void folderChanged();
    void fileNameChanged();
    void noticeChanged();

private:
    void setFolder(const QString& folder);
    void setNotice(const QString& notice, const QString& replacing = {});

    QString folder_;
    QVariantList entries_;
    QString fileName_;
    QString proposed_;
    QString notice_;
    QString replacing_; // the existing file the user was asked about
};

} // namespace vellor::setlists

Q_DECLARE_METATYPE(vellor::setlists::FolderEntry)
