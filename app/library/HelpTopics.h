#pragma once
// The help catalogue: eleven fixed topics built into the program, and the
// help browser's search over them.
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor::library {

struct HelpTopic {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QString content MEMBER content CONSTANT)
    Q_PROPERTY(QStringList steps MEMBER steps CONSTANT)
    Q_PROPERTY(QStringList tips MEMBER tips CONSTANT)
public:
    QUuid id; // fresh each run; the only part equality looks at
    QString icon;
    QColor color;
    QString title;
    QString subtitle;
    QStringList keywords;
    QString content; // paragraphs separated by an empty line
    QStringList steps;
    QStringList tips;

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
    bool operator==(const HelpTopic& other) const { return id == other.id; }
};

inline size_t qHash(const HelpTopic& t, size_t seed = 0) { return qHash(t.id, seed); }

// The catalogue, built once on first use.
const std::vector<HelpTopic>& allHelpTopics();

// The topics the search text keeps, in catalogue order: empty text keeps all;
// otherwise the lower-cased text (not trimmed) must occur in the lower-cased
// title, in a keyword as stored, or in the lower-cased content.
std::vector<HelpTopic> filterHelpTopics(const QString& searchText);

// The help browser's view-model.
class HelpModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QVariantList topics READ topics NOTIFY searchTextChanged)
    Q_PROPERTY(QVariant selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedChanged)
public:
    explicit HelpModel(QObject* parent = nullptr);

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QVariantList topics() const;
    QVariant selected() const;
    QString selectedId() const;
    Q_INVOKABLE void select(const QString& id);

signals:
    void searchTextChanged();
    void selectedChanged();

private:
    QString searchText_;
    int selected_ = 0; // index into the catalogue; -1 for none
};

} // namespace vellor::library
