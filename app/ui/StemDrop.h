#pragma once
// Audio files dropped onto a screen on their way through the stem naming
// sheet into a song, as the mixer and the song page both take them.
//
// A drop is taken while the screen has a song with fewer than 12 stems; the
// count is captured when the drop begins. Each dropped local file with an
// accepted extension is logged and collected on the next turn of the main
// loop, up to 12 minus that count; 0.3 s after each collected file the naming
// sheet opens when files wait and it is not open yet. Files past the limit
// are left out, and the sheet says so ("2 files left out: a song holds at
// most 12 stems"). A file collected while
// the sheet is open joins it with its proposed name. The sheet is built with
// the screen's song of that moment. When the sheet closes the collected list
// empties; after a successful import the library is reloaded and the song
// selected again.
//
// Each screen logs with its own tag ("[MixerDrop] Got audio file: ...").
// Main thread only; every delay runs on the application state's scheduler.
#include "app/state/AppState.h"
#include "app/ui/StemNamingModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <string>


namespace vellor::ui {

class StemDrop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen's stem drop comes from its view-model")
    // A drag carrying file URLs hovers over the screen.
    Q_PROPERTY(bool isDropTargeted READ isDropTargeted WRITE setDropTargeted NOTIFY isDropTargetedChanged)
    Q_PROPERTY(bool showStemNaming READ showStemNaming WRITE setShowStemNaming NOTIFY showStemNamingChanged)
    // The collected files (local paths), in the order they were collected.
    Q_PROPERTY(QStringList droppedStemFiles READ droppedStemFiles NOTIFY droppedStemFilesChanged)
    // The open sheet's model; null when the sheet is closed or was opened
    // after the song went away.
    Q_PROPERTY(vellor::ui::StemNamingModel* stemNaming READ stemNaming NOTIFY showStemNamingChanged)
    // The dropped files that did not fit (names), and what the sheet says of
    // them; empty when all fit.
    Q_PROPERTY(QStringList leftOut READ leftOut NOTIFY droppedStemFilesChanged)
    Q_PROPERTY(QString leftOutText READ leftOutText NOTIFY droppedStemFilesChanged)
public:
    static constexpr double kNamingDelay = 0.3;

    // The song that receives the files: the screen's song now (none: no drop).
    using SongSource = std::function<const Song*()>;

    StemDrop(QString logTag, SongSource song, QObject* parent = nullptr);
    ~StemDrop() override;

    // Set once the application state is known; drops are refused before.
    void setApp(AppState* app);

    bool isDropTargeted() const { return isDropTargeted_; }
    void setDropTargeted(bool v);
    bool showStemNaming() const { return showStemNaming_; }
    void setShowStemNaming(bool v);
    const QStringList& droppedStemFiles() const { return dropped_; }
    const QStringList& leftOut() const { return leftOut_; }
    QString leftOutText() const;
    StemNamingModel* stemNaming() const { return naming_; }

    // Takes dropped items (URLs); answers whether the drop is taken.
    Q_INVOKABLE bool handleDrop(const QList<QUrl>& urls);

signals:
    void isDropTargetedChanged();
    void showStemNamingChanged();
    void droppedStemFilesChanged();

private:
    void logLine(const QString& text) const;
    void collect(const QString& file, int limit, int stemsBefore);
    void openNamingWhenWaiting();
    void namingCompleted();

    QStringList leftOut_; // names of files past the limit
    QString tag_;
    SongSource song_;
    QPointer<AppState> app_;
    bool isDropTargeted_ = false;
    bool showStemNaming_ = false;
    QStringList dropped_;
    StemNamingModel* naming_ = nullptr;
    std::optional<std::string> namingSongId_;
};

} // namespace vellor::ui
