#pragma once
// The fixed texts of the network guidance: the four connection steps under
// the share sheet's cards, the three ways of building a network at a venue
// with their numbered steps, and the troubleshooting answers. The computer
// side names Linux (Settings, its Wi-Fi hotspot, nmcli, ufw); the phone side
// names what bandmates hold.
// QML singleton "NetworkGuide"; records reach QML as gadgets.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vellor::live {

// One numbered step: "1", "Toggle the server on above".
struct GuideStep {
    Q_GADGET
    Q_PROPERTY(QString number MEMBER number CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
public:
    QString number;
    QString text;
};

// One way to a shared network; `steps` holds GuideStep values numbered from 1.
struct GuideOption {
    Q_GADGET
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QVariantList steps MEMBER steps CONSTANT)
    Q_PROPERTY(QString note MEMBER note CONSTANT)
public:
    QString symbol;
    QString title;
    QString subtitle;
    QVariantList steps;
    QString note;
};

struct GuideAnswer {
    Q_GADGET
    Q_PROPERTY(QString question MEMBER question CONSTANT)
    Q_PROPERTY(QString answer MEMBER answer CONSTANT)
public:
    QString question;
    QString answer;
};

// Numbered steps from texts, counted from 1.
QVariantList numberedSteps(const QStringList& texts);

class NetworkGuide : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // GuideStep values: the connection steps.
    Q_PROPERTY(QVariantList connectSteps READ connectSteps CONSTANT)
    // GuideOption values, in the guide's order.
    Q_PROPERTY(QVariantList options READ options CONSTANT)
    // GuideAnswer values.
    Q_PROPERTY(QVariantList troubleshooting READ troubleshooting CONSTANT)
public:
    using QObject::QObject;

    static QVariantList connectSteps();
    static QVariantList options();
    static QVariantList troubleshooting();
};

} // namespace vellor::live

Q_DECLARE_METATYPE(vellor::live::GuideStep)
Q_DECLARE_METATYPE(vellor::live::GuideOption)
Q_DECLARE_METATYPE(vellor::live::GuideAnswer)
