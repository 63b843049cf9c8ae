#pragma once
// The import sheet's own file picker: one folder's subfolders and the audio
// files the sheet takes, with a selection of one file or of several. (The
// toolkit's built-in dialog picks one file at a time here.) The folder
// starts at the last one files were chosen from, else the home folder.
//
// Main thread only; listing a folder is quick (names and kinds only).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <set>
#include <vector>

namespace vellor::importviews {

// One row of the picker.
struct PickerEntry {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(bool folder MEMBER folder CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
public:
    QString name;
    bool folder = false;
    bool selected = false;
    bool operator==(const PickerEntry&) const = default;
};

class FilePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(bool multiple READ multiple WRITE setMultiple NOTIFY changed)
    // "Audio files (WAV, MP3, FLAC, …)": what the list shows, in words.
    Q_PROPERTY(QString filterText READ filterText CONSTANT)
    // "No file selected", "1 file selected", "3 files selected".
    Q_PROPERTY(QString selectionText READ selectionText NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY changed)

public:
    explicit FilePickerModel(QObject* parent = nullptr);

    // The extensions offered (lower case, no dot), in their order.
    static const QStringList& extensions();
    static QString filterText();
    // The file's extension is one of them, in any letter case.
    static bool isOffered(const QString& fileName);

    QString folder() const { return folder_; }
    void setFolder(const QString& folder);
    bool multiple() const { return multiple_; }
    void setMultiple(bool multiple);
    QVariantList entries() const;
    const std::vector<PickerEntry>& rows() const { return rows_; }
    QString selectionText() const;
    int selectedCount() const { return static_cast<int>(selected_.size()); }
    bool canGoUp() const;
    // The chosen files' paths, in the list's order.
    QStringList selectedPaths() const;

    // A fresh start: no selection, the last folder (or home), one or several files.
    Q_INVOKABLE void begin(bool multiple);
    // A folder row opens it; a file row is selected (added to or taken out
    // of the selection when several files may be chosen).
    Q_INVOKABLE void activate(int index);
    Q_INVOKABLE void goUp();
    // Hands the selection on (accepted) and remembers the folder.
    Q_INVOKABLE void accept();

signals:
    void changed();
    void accepted(const QStringList& paths);

private:
    void list();

    QString folder_;
    bool multiple_ = false;
    std::vector<PickerEntry> rows_;
    std::set<QString> selected_; // names in folder_
};

} // namespace vellor::importviews
