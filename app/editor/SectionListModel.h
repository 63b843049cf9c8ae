#pragma once
// The song editor's section rows: named bar ranges edited by hand, added,
// deleted, or replaced whole by a detection. Rows are addressed by their id
// (a UUID given when the row is made), never by position, so a row deleted
// under a pending edit cannot take another row's edit.
//
// Bar numbers are whatever the user types (any 64-bit integer, in the
// user's locale, with grouping); larger numbers saturate, and the bar count
// and the next added row saturate too.
//
// Roles: rowId, name, nameChoices (the row's own name first when it is not
// one of the 16 offered names, then the 16), nameIndex (-1 for an empty
// name), startText, endText (locale integers), barCountText, odd (every
// second row, counted from 0).
//
// Main thread only.
#include "engine/Models/Song.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor::editor {

struct EditableSection {
    QString id;
    QString name;
    std::int64_t startBar = 1;
    std::int64_t endBar = 1;
    bool operator==(const EditableSection&) const = default;
};

class SectionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Comes from the song editor's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { RowIdRole = Qt::UserRole + 1, NameRole, NameChoicesRole, NameIndexRole, StartTextRole, EndTextRole,
                BarCountTextRole, OddRole };

    static constexpr std::int64_t kAddedLength = 8;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<EditableSection>& rows() const { return rows_; }

    // New rows (new ids) from sections, in order; repeat counts are dropped.
    void replace(const std::vector<SongSection>& sections);
    // The rows as sections with repeat count 1, in order.
    std::vector<SongSection> toSections() const;

    // "verse <n>" after the last row (by position), 8 bars long; n counts
    // the rows whose name begins with "verse" (case-sensitive), plus 1.
    Q_INVOKABLE void addSection();
    Q_INVOKABLE void remove(const QString& rowId);
    Q_INVOKABLE void setName(const QString& rowId, const QString& name);
    // Text that is not a number leaves the bar as it was.
    Q_INVOKABLE void setStartText(const QString& rowId, const QString& text);
    Q_INVOKABLE void setEndText(const QString& rowId, const QString& text);

signals:
    void countChanged();

private:
    int indexOf(const QString& rowId) const;
    void setBar(const QString& rowId, const QString& text, bool start);

    std::vector<EditableSection> rows_;
};

} // namespace vellor::editor
