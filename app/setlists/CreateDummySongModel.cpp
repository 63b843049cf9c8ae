/*
 * Gathers the form from typing or from a lookup, and turns it into one click-only entry on demand.
 * A lookup runs as a coroutine that leaves its results in the shared service; applyResult then
 * copies one of them into the same fields the user types in. Texts stay as typed until canAdd and
 * createDummy read them, both through the same parser and the same trimming. The sections of the
 * applied result are kept beside the form and become the structure of the entry.
 */
#include "app/setlists/CreateDummySongModel.h"

#include "app/setlists/SetlistEditorModel.h"
#include "app/setlists/SetlistLogic.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"

#include <charconv>
#include <cmath>

namespace vellor::setlists {

namespace {

// A whole number in decimal: an optional sign and digits, nothing else.
std::optional<std::int64_t> wholeNumber(const QString& text) {
    QByteArray bytes = text.toLatin1();
    if (text.isEmpty() || bytes.size() != text.size()) return std::nullopt;
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    // from_chars takes a minus but no plus, so the plus is skipped by hand. The second check keeps
    // "+-4" from being read as -4.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // A number too large for 64 bits sets ec, and a rest such as the "x" of "4x" leaves end short
    // of last; both refuse the text.
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

constexpr int kMostBeats = 64;

} // namespace

std::optional<std::pair<int, int>> usableTimeSignature(const QString& text) {
    const QStringList pieces = text.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() != 2) return std::nullopt;
    const auto beats = wholeNumber(pieces[0]);
    const auto noteValue = wholeNumber(pieces[1]);
    // Both ranges are checked on the 64-bit values, before the casts below. Cast first, a note
    // value of 4294967300 would wrap to 4 and pass.
    if (!beats || !noteValue || *beats < 1 || *beats > kMostBeats || *noteValue < 1 ||
        *noteValue > std::numeric_limits<int>::max())
        return std::nullopt;
    return std::pair{int(*beats), int(*noteValue)};
}

CreateDummySongModel::CreateDummySongModel(QObject* parent)
    : CreateDummySongModel(BPMLookupService::Config::defaults(), parent) {}

CreateDummySongModel::CreateDummySongModel(BPMLookupService::Config config, QObject* parent)
    : AppStateModel(parent), lookup_(std::make_shared<BPMLookupService>(std::move(config))) {
    connectLookup();
}

CreateDummySongModel::~CreateDummySongModel() = default;

void CreateDummySongModel::connectLookup() {
    // The three signals share one signature, so they fit one list. Each is passed on as
    // lookupChanged, which also makes QML read canLookUp again when a search starts or ends.
    for (auto signal : {&BPMLookupService::isSearchingChanged, &BPMLookupService::searchResultsChanged,
                        &BPMLookupService::errorMessageChanged})
        connect(lookup_.get(), signal, this, &CreateDummySongModel::lookupChanged);
}

void CreateDummySongModel::setEditor(SetlistEditorModel* editor) {
    if (editor_ == editor) return;
    editor_ = editor;
    emit editorChanged();
}

bool CreateDummySongModel::canAdd() const {
    const auto bpm = parseTempoOverride(bpmText_);
    return bpm && *bpm > 0 && !trimmedName(title_).isEmpty();
}

bool CreateDummySongModel::canLookUp() const {
    return isConfigured() && !lookup_->isSearching() && !trimmedName(title_).isEmpty();
}

void CreateDummySongModel::performLookup() {
    if (!canLookUp()) return;
    // The title and artist go in as copies, so typing during the search does not change what is
    // asked.
    runLookup(this, lookup_, title_, artist_);
}

// Static, with its parameters by value, because the coroutine frame must own what it needs after
// the wait. A member function would keep only a bare this, which dangles once the sheet is gone.
QCoro::Task<> CreateDummySongModel::runLookup(QPointer<CreateDummySongModel> self,
                                              std::shared_ptr<BPMLookupService> lookup, QString title,
                                              QString artist) {
    co_await lookup->search(title, artist);
    if (!self) co_return; // the sheet closed meanwhile
    self->showResults_ = !lookup->searchResults().empty();
    // The service's own signals may have gone out before showResults_ was set, so QML has to be
    // told again here.
    emit self->lookupChanged();
    if (lookup->searchResults().size() == 1) self->applyResult(lookup->searchResults().front());
}

// A field the result lacks, or holds in an unusable form, leaves the form's present value
// standing.
void CreateDummySongModel::applyResult(const BPMLookupService::SongResult& result) {
    if (text::characterCount(result.title) >= 2) title_ = result.title;
    if (!result.artist.isEmpty()) artist_ = result.artist;
    // A tempo of 127.9 becomes "127"; formatting it without the trunc would round it to "128".
    if (result.tempo && std::isfinite(*result.tempo) && *result.tempo > 0)
        bpmText_ = QString::number(std::trunc(*result.tempo), 'f', 0);
    if (result.keyOf && !result.keyOf->isEmpty()) keyText_ = *result.keyOf;
    if (result.timeSignature) {
        if (const auto ts = usableTimeSignature(*result.timeSignature)) {
            beats_ = ts->first;
            noteValue_ = ts->second;
        }
    }
    // Replaced even by an empty list, so the sections of a result applied earlier do not end up in
    // another song's entry.
    lookupSections_ = result.sections;
    showResults_ = false;
    log("BPMLookup", QStringLiteral("Applied: %1 — %2 BPM, key: %3, %4 sections")
                         .arg(oneLine(result.title), bpmText_, oneLine(keyText_))
                         .arg(result.sections.size()));
    // Both signals are needed: formChanged covers the fields and canAdd, lookupChanged covers
    // canLookUp, which depends on the title, and the result list just hidden.
    emit formChanged();
    emit lookupChanged();
}

std::vector<LookupResultRow> lookupResultRows(const std::vector<BPMLookupService::SongResult>& results) {
    std::vector<LookupResultRow> rows;
    for (const auto& r : results) {
        LookupResultRow row;
        row.title = r.title;
        row.artist = r.artist;
        if (r.tempo && std::isfinite(*r.tempo)) row.tempoText = QString::number(std::trunc(*r.tempo), 'f', 0);
        row.key = r.keyOf.value_or(QString());
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariantList CreateDummySongModel::results() const {
    QVariantList out;
    for (const auto& row : lookupResultRows(lookup_->searchResults())) out.push_back(QVariant::fromValue(row));
    return out;
}

void CreateDummySongModel::applyResultAt(int index) {
    const auto& results = lookup_->searchResults();
    // A tap can carry an index from a list that a newer search has since shortened; it is then
    // ignored.
    if (index < 0 || index >= int(results.size())) return;
    applyResult(BPMLookupService::SongResult(results[std::size_t(index)]));
}

void CreateDummySongModel::createDummy() {
    if (!editor_ || !canAdd()) return;
    // The dereference relies on canAdd above, which parsed this same text successfully.
    const double bpm = *parseTempoOverride(bpmText_);
    const QString key = trimmedName(keyText_);
    std::vector<SongSection> structure;
    for (const auto& s : lookupSections_) structure.push_back({s.name.toStdString(), s.startBar, s.endBar, 1});
    SetlistEntry entry = SetlistEntry::dummy(
        trimmedName(title_).toStdString(), trimmedName(artist_).toStdString(), bpm,
        TimeSignature{beats_, noteValue_}, clickEnabled_,
        key.isEmpty() ? std::nullopt : std::optional<std::string>(key.toStdString()), std::move(structure),
        trimmedName(notes_).toStdString());
    // Appending comes before closing: hiding the sheet can end this model's life, so no member
    // should be used after that call.
    editor_->appendEntries({std::move(entry)});
    editor_->setShowCreateDummy(false);
}

void CreateDummySongModel::cancel() {
    if (editor_) editor_->setShowCreateDummy(false);
}

} // namespace vellor::setlists
