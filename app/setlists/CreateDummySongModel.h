#pragma once
// "CREATE CLICK-ONLY SONG": the form of a setlist entry without audio (title,
// artist, tempo, key, time signature, click, notes), optionally filled from a
// metadata lookup, and "Add to Setlist", which appends one click-only entry to
// the editor's working copy and closes the sheet. Nothing is saved here.
//
// No unusable value reaches an entry: "Add to Setlist" needs a tempo text that
// is a finite number above 0, and a looked-up time signature is taken only
// with at least one beat (at most 64) over a note value of at least 1.
//
// The sheet makes one of these each time it is shown; it owns one lookup
// service for that while. Main thread only.
#include "app/services/BPMLookupService.h"
#include "app/setlists/SetlistEditorModel.h"
#include "app/state/AppStateModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace vellor::setlists {

// One row of the lookup's results as the sheet draws it.
struct LookupResultRow {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT)
    Q_PROPERTY(QString tempoText MEMBER tempoText CONSTANT) // whole beats per minute; empty without a tempo
    Q_PROPERTY(QString key MEMBER key CONSTANT)             // empty without a key
public:
    QString title;
    QString artist;
    QString tempoText;
    QString key;
    bool operator==(const LookupResultRow&) const = default;
};

// The rows of these results, in their order.
std::vector<LookupResultRow> lookupResultRows(const std::vector<BPMLookupService::SongResult>& results);

class CreateDummySongModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vellor::setlists::SetlistEditorModel* editor READ editor WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY formChanged)
    Q_PROPERTY(QString artist READ artist WRITE setArtist NOTIFY formChanged)
    Q_PROPERTY(QString bpmText READ bpmText WRITE setBpmText NOTIFY formChanged)
    Q_PROPERTY(QString keyText READ keyText WRITE setKeyText NOTIFY formChanged)
    Q_PROPERTY(int beats READ beats WRITE setBeats NOTIFY formChanged)
    Q_PROPERTY(int noteValue READ noteValue WRITE setNoteValue NOTIFY formChanged)
    Q_PROPERTY(bool clickEnabled READ clickEnabled WRITE setClickEnabled NOTIFY formChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY formChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY formChanged)
    // Something was typed: a title, an artist, a key or notes.
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY formChanged)
    Q_PROPERTY(bool canLookUp READ canLookUp NOTIFY lookupChanged)
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY lookupChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY lookupChanged)
    Q_PROPERTY(bool showResults READ showResults NOTIFY lookupChanged)
    // The lookup's results (LookupResultRow), shown while showResults holds.
    Q_PROPERTY(QVariantList results READ results NOTIFY lookupChanged)
public:
    explicit CreateDummySongModel(QObject* parent = nullptr);
    // For tests: a service of the given configuration.
    CreateDummySongModel(BPMLookupService::Config config, QObject* parent = nullptr);
    ~CreateDummySongModel() override;

    SetlistEditorModel* editor() const { return editor_; }
    void setEditor(SetlistEditorModel* editor);

    QString title() const { return title_; }
    void setTitle(const QString& v) { set(title_, v); }
    QString artist() const { return artist_; }
    void setArtist(const QString& v) { set(artist_, v); }
    QString bpmText() const { return bpmText_; }
    void setBpmText(const QString& v) { set(bpmText_, v); }
    QString keyText() const { return keyText_; }
    void setKeyText(const QString& v) { set(keyText_, v); }
    int beats() const { return beats_; }
    void setBeats(int v) { set(beats_, v); }
    int noteValue() const { return noteValue_; }
    void setNoteValue(int v) { set(noteValue_, v); }
    bool clickEnabled() const { return clickEnabled_; }
    void setClickEnabled(bool v) { set(clickEnabled_, v); }
    QString notes() const { return notes_; }
    void setNotes(const QString& v) { set(notes_, v); }

    bool canAdd() const;
    bool hasUnsavedEdits() const {
        return !title_.isEmpty() || !artist_.isEmpty() || !keyText_.isEmpty() || !notes_.isEmpty();
    }
    bool canLookUp() const;
    bool isConfigured() const { return lookup_->isConfigured(); }
    bool isSearching() const { return lookup_->isSearching(); }
    QString errorMessage() const { return lookup_->errorMessage().value_or(QString()); }
    bool showResults() const { return showResults_ && !lookup_->searchResults().empty(); }
    QVariantList results() const;
    const std::vector<BPMLookupService::SectionResult>& lookupSections() const { return lookupSections_; }
    BPMLookupService& lookup() { return *lookup_; }

    // Asks the lookup for the title and artist; a single result fills the form.
    Q_INVOKABLE void performLookup();
    // Copies the usable fields of a result into the form.
    void applyResult(const BPMLookupService::SongResult& result);
    // The result at `index` of the lookup's results (a tap on a result row).
    Q_INVOKABLE void applyResultAt(int index);
    // Appends the entry to the working copy and closes the sheet; does
    // nothing while the form is not usable.
    Q_INVOKABLE void createDummy();
    Q_INVOKABLE void cancel();

signals:
    void editorChanged();
    void formChanged();
    void lookupChanged();

protected:
    void attach(AppState&) override {}

private:
    template <class T> void set(T& field, const T& v) {
        if (field == v) return;
        field = v;
        emit formChanged();
        emit lookupChanged();
    }
    void connectLookup();
    static QCoro::Task<> runLookup(QPointer<CreateDummySongModel> self, std::shared_ptr<BPMLookupService> lookup,
                                   QString title, QString artist);

    // Shared with a lookup still running, which outlives a closed sheet.
    std::shared_ptr<BPMLookupService> lookup_;
    QPointer<SetlistEditorModel> editor_;
    std::vector<BPMLookupService::SectionResult> lookupSections_;
    QString title_, artist_, bpmText_ = QStringLiteral("120"), keyText_, notes_;
    int beats_ = 4;
    int noteValue_ = 4;
    bool clickEnabled_ = true;
    bool showResults_ = false;
};

// A looked-up time signature as beats over note value, when it is two whole
// numbers separated by "/" with 1 to 64 beats and a note value of at least 1.
std::optional<std::pair<int, int>> usableTimeSignature(const QString& text);

} // namespace vellor::setlists
