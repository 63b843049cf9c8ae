#pragma once
// The application's one file chooser (FileChooser.qml, dark like the rest):
// a folder's subfolders and the files of one kind (by extension, in any
// letter case), with a selection of one file or of several. Every pick in
// the application uses it: audio for the import, setlist archives, song
// lists, lyrics, PDF charts, cover art.
//
// A kind may be offered by its type instead (`mimeType`, "text/plain" for any
// text file): a file of that type or one built on it, told by its name where
// the name says, else by its first bytes, is offered whatever its ending.
//
// Each kind of pick (`kind`: "audio", "setlistArchive", ...) starts in the
// folder its files were last chosen from (QSettings "fileChooser/<kind>"),
// else in the folder its opener suggests, else the home folder. The rows are
// folders first, then files, each in natural order; `current` is the row
// the keyboard is on.
//
// Picking follows the desktop's file dialogs: a click picks one file; where
// several may be picked, Ctrl+click adds or removes one and Shift+click
// picks the run of files from the last one clicked. The rows reach the list
// as a list model whose picks change row by row, so picking never resets
// the list (nor its scroll position).
//
// Main thread only; listing a folder is quick (names and kinds only).
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <vector>

namespace vellor::ui {

// One row of the chooser.
struct ChooserEntry {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool folder MEMBER folder CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
public:
    QString name;
    bool folder = false;
    bool selected = false;
    bool operator==(const ChooserEntry&) const = default;
};

// The rows as the list shows them: roles "name", "folder" and "selected".
class ChooserRows : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { nameRole = Qt::UserRole + 1, folderRole, selectedRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<ChooserEntry>& rows() const { return rows_; }
    // A new listing: the list starts over.
    void reset(std::vector<ChooserEntry> rows);
    // New picks by name: only the rows whose pick changed are told.
    void markSelected(const std::set<QString>& names);

private:
    std::vector<ChooserEntry> rows_;
};

class FileChooserModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    // The extensions offered (no dot; any letter case matches).
    Q_PROPERTY(QStringList extensions READ extensions WRITE setExtensions NOTIFY kindChanged)
    // The type offered besides the extensions (empty: none).
    Q_PROPERTY(QString mimeType READ mimeType WRITE setMimeType NOTIFY kindChanged)
    // What they are, in words ("Audio files").
    Q_PROPERTY(QString filterName READ filterName WRITE setFilterName NOTIFY kindChanged)
    // "Audio files (WAV, MP3, FLAC, …)"; the words alone without extensions.
    Q_PROPERTY(QString filterText READ filterText NOTIFY kindChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* rowModel READ rowModel CONSTANT)
    Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY changed)
    // "No file selected", "1 file selected", "3 files selected".
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)
    Q_PROPERTY(int current READ current WRITE setCurrent NOTIFY currentChanged)

public:
    explicit FileChooserModel(QObject* parent = nullptr);

    // The import's audio extensions, in their order.
    static const QStringList& audioExtensions();

    QString kind() const { return kind_; }
    void setKind(const QString& kind);
    QStringList extensions() const { return extensions_; }
    void setExtensions(const QStringList& extensions);
    QString mimeType() const { return mimeType_; }
    void setMimeType(const QString& type);
    QString filterName() const { return filterName_; }
    void setFilterName(const QString& name);
    QString filterText() const;
    // The file's extension is one of the offered ones, in any letter case,
    // or it is a regular file of the offered type.
    bool isOffered(const QString& path) const;

    QString folder() const { return folder_; }
    void setFolder(const QString& folder);
    bool multiple() const { return multiple_; }
    void setMultiple(bool multiple);
    ChooserRows* rowModel() { return &rows_; }
    const std::vector<ChooserEntry>& rows() const { return rows_.rows(); }
    QString selectionText() const;
    int selectedCount() const { return static_cast<int>(selected_.size()); }
    bool canGoUp() const;
    int current() const { return current_; }
    void setCurrent(int row);
    // The chosen files' paths, in the list's order.
    QStringList selectedPaths() const;

    // A file's address, for openers that take URLs.
    Q_INVOKABLE QUrl fileUrl(const QString& path) const { return QUrl::fromLocalFile(path); }

    // A fresh start: no selection, one or several files, in this kind's last
    // folder, else `suggested` (a path or a file URL, when it is a folder),
    // else home.
    Q_INVOKABLE void begin(bool multiple, const QString& suggested = QString());
    // A click: a folder row opens it; a file row becomes the one pick. It
    // becomes current and the start of a Shift+click run.
    Q_INVOKABLE void activate(int index);
    // Ctrl+click (and Space): where several files may be picked, the file
    // row is added to or taken out of the picks; else as activate().
    Q_INVOKABLE void toggle(int index);
    // Shift+click: where several files may be picked, the picks become the
    // files from the run's start to this row; else as activate().
    Q_INVOKABLE void extendTo(int index);
    // The keyboard: the current row moves by `delta` rows (clamped), or to
    // the first or last; Enter opens a folder, picks a file (in addition,
    // where several may be picked) or, on a file already picked, accepts.
    Q_INVOKABLE void moveCurrent(int delta);
    Q_INVOKABLE void enter();
    Q_INVOKABLE void goUp();
    // Hands the selection on (accepted) and remembers the folder for the kind.
    Q_INVOKABLE void accept();

signals:
    void kindChanged();
    void changed();
    void currentChanged();
    void accepted(const QStringList& paths);

private:
    void list();
    QString settingsKey() const;
    // The file row at `index`, or null for a folder or a row out of range.
    const ChooserEntry* fileRow(int index) const;
    void select(std::set<QString> names);

    QString kind_ = QStringLiteral("audio");
    QStringList extensions_;
    QString mimeType_;
    QString filterName_ = QStringLiteral("Audio files");
    QString folder_;
    bool multiple_ = false;
    ChooserRows rows_;
    std::set<QString> selected_; // names in folder_
    int current_ = -1;
    int anchor_ = -1; // where a Shift+click run starts
};

} // namespace vellor::ui
