#pragma once
// The mixer screen's part of the module "Vellor.Mixer":
//   view-models  MixerScreenModel, MixerTopBarModel, MixerChannelsModel,
//                MixerTransportModel, RoutingSheetModel (each given
//                `app: AppState`); the stem drop and its naming
//                sheet are Vellor.Ui's
//   singleton    MixerText (the count-in beat)
//   painted      GlowText
//   QML          MixerView (the screen; reads the `AppState` singleton),
//                MixerTopBar, MixerChannels, MixerTransport, CountInOverlay,
//                AudioRoutingView
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vellor::mixer {

// QML singleton "MixerText".
class MixerTextObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MixerText)
    QML_SINGLETON
public:
    using QObject::QObject;
    // The beat the count-in overlay lights for its display text.
    Q_INVOKABLE int countInBeat(const QString& display) const;
    // Its dots (one per beat of the song's bar) and its tempo line (the
    // click's: `clickBpm` when it is a number, else the song's).
    Q_INVOKABLE int countInDots(qint64 beatsPerBar) const;
    Q_INVOKABLE QString countInTempo(const QVariant& clickBpm, double songBpm) const;
};

} // namespace vellor::mixer
