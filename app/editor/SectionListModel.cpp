/*
 * Keeps the editor's section rows and presents them to QML as a list model. Sections come in
 * through replace, which gives each row a new id, and go out through toSections; in between, the
 * setters look a row up by id, change it and announce the roles that depend on it. Insertions,
 * removals and resets are bracketed by Qt's begin and end calls, and countChanged follows once the
 * rows are consistent again.
 */
#include "app/editor/SectionListModel.h"

#include "app/editor/EditorLogic.h"
#include "platform/core/Uuid.h"

#include <algorithm>

namespace vellor::editor {

int SectionListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent asks for the children of a row, and a flat list has none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SectionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const EditableSection& row = rows_[static_cast<std::size_t>(index.row())];
    const QLocale locale;
    switch (role) {
    case RowIdRole: return row.id;
    case NameRole: return row.name;
    case NameChoicesRole: {
        QStringList choices = sectionNames();
        // A name such as "tag" makes a list of 17 with "tag" at position 0, which is why
        // NameIndexRole answers 0 for it. The two roles must change together.
        if (!row.name.isEmpty() && !choices.contains(row.name)) choices.prepend(row.name);
        return choices;
    }
    case NameIndexRole: {
        if (row.name.isEmpty()) return -1;
        const int at = static_cast<int>(sectionNames().indexOf(row.name));
        return at >= 0 ? at : 0; // a name of its own is the first item
    }
    case StartTextRole: return locale.toString(static_cast<qlonglong>(row.startBar));
    case EndTextRole: return locale.toString(static_cast<qlonglong>(row.endBar));
    case BarCountTextRole: return QString::number(barCount(row.startBar, row.endBar));
    case OddRole: return index.row() % 2 == 1;
    default: return {};
    }
}

QHash<int, QByteArray> SectionListModel::roleNames() const {
    return {{RowIdRole, "rowId"},         {NameRole, "name"},       {NameChoicesRole, "nameChoices"},
            {NameIndexRole, "nameIndex"}, {StartTextRole, "startText"}, {EndTextRole, "endText"},
            {BarCountTextRole, "barCountText"}, {OddRole, "odd"}};
}

void SectionListModel::replace(const std::vector<SongSection>& sections) {
    beginResetModel();
    rows_.clear();
    rows_.reserve(sections.size());
    // The ids are new even when the names are the same, so an edit still pending from before finds
    // no row and does nothing.
    for (const SongSection& s : sections)
        rows_.push_back({newUuid(), QString::fromStdString(s.name), s.startBar, s.endBar});
    endResetModel();
    emit countChanged();
}

std::vector<SongSection> SectionListModel::toSections() const {
    std::vector<SongSection> out;
    out.reserve(rows_.size());
    for (const auto& row : rows_) out.push_back({row.name.toStdString(), row.startBar, row.endBar, 1});
    return out;
}

// After a row ending at bar 16 the new one runs from 17 to 24; in an empty list it runs from 1 to
// 8.
void SectionListModel::addSection() {
    const std::int64_t lastEnd = rows_.empty() ? 0 : rows_.back().endBar;
    const auto verses = std::count_if(rows_.begin(), rows_.end(),
                                      [](const EditableSection& r) { return r.name.startsWith(QLatin1String("verse")); });
    const int at = count();
    beginInsertRows({}, at, at);
    rows_.push_back({newUuid(), QStringLiteral("verse %1").arg(verses + 1), saturatingAdd(lastEnd, 1),
                     saturatingAdd(lastEnd, kAddedLength)});
    endInsertRows();
    emit countChanged();
}

int SectionListModel::indexOf(const QString& rowId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == rowId) return static_cast<int>(i);
    return -1;
}

void SectionListModel::remove(const QString& rowId) {
    const int at = indexOf(rowId);
    if (at < 0) return;
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
    emit countChanged();
    // The rows below changed parity.
    if (at < count()) emit dataChanged(index(at), index(count() - 1), {OddRole});
}

void SectionListModel::setName(const QString& rowId, const QString& name) {
    const int at = indexOf(rowId);
    // Choosing the same name again must not signal, since dataChanged also tells the editor that
    // something was edited.
    if (at < 0 || rows_[static_cast<std::size_t>(at)].name == name) return;
    rows_[static_cast<std::size_t>(at)].name = name;
    emit dataChanged(index(at), index(at), {NameRole, NameChoicesRole, NameIndexRole});
}

// The two bars are not held in order: a start of 20 with an end of 8 is stored as typed, and the
// count shows 0.
void SectionListModel::setBar(const QString& rowId, const QString& text, bool start) {
    const int at = indexOf(rowId);
    if (at < 0) return;
    const auto bar = parseBar(text, QLocale());
    EditableSection& row = rows_[static_cast<std::size_t>(at)];
    std::int64_t& target = start ? row.startBar : row.endBar;
    // Unchanged or unreadable text: the field shows the bar again.
    if (bar) target = *bar;
    // Either bar changes the count, so its text is announced along with both bars.
    emit dataChanged(index(at), index(at), {StartTextRole, EndTextRole, BarCountTextRole});
}

void SectionListModel::setStartText(const QString& rowId, const QString& text) { setBar(rowId, text, true); }
void SectionListModel::setEndText(const QString& rowId, const QString& text) { setBar(rowId, text, false); }

} // namespace vellor::editor
