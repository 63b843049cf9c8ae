#pragma once
// The acknowledgements: the external tools and services the application
// relies on, each with its licence badge, address and licence or terms text.
// A fixed list built once per process.
#include <QColor>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vellor::library {

struct License {
    Q_GADGET
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString licenseType MEMBER licenseType CONSTANT)
    Q_PROPERTY(QColor licenseColor MEMBER licenseColor CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString licenseText MEMBER licenseText CONSTANT)
public:
    QUuid id; // drawn when the list is built
    QString name;
    QString licenseType;
    QColor licenseColor;
    QString description;
    QString url;         // empty: none
    QString licenseText; // paragraphs separated by one blank line

    QString idText() const { return id.toString(QUuid::WithoutBraces); }
};

// The seven entries in display order.
const std::vector<License>& allLicenses();

// The acknowledgements sheet's list for QML.
class LicensesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList licenses READ licenses CONSTANT)
public:
    using QObject::QObject;
    QVariantList licenses() const;
};

} // namespace vellor::library
