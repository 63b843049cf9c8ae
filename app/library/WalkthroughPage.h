#pragma once
// One page of a feature walkthrough: a tinted icon, a title, a one-line
// subtitle and checked bullet points. WalkthroughPageView shows one; no
// screen hosts a walkthrough yet.
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vellor::library {

struct WalkthroughPage {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QColor iconColor MEMBER iconColor CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT)
    Q_PROPERTY(QStringList bullets MEMBER bullets CONSTANT)
public:
    QString icon; // a symbol name
    QColor iconColor;
    QString title;
    QString subtitle;
    QStringList bullets;
};

} // namespace vellor::library
