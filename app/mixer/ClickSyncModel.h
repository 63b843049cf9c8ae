#pragma once
// The click tempo and beat-offset controls that fold out of the click strip.
// They hold no state: the readouts follow the application state's beat
// offset and click tempo override for the selected song, and every button
// calls exactly one of its operations.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vellor::mixer {

class MixerHost;

class ClickSyncModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vellor::mixer::MixerHost* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(QString offsetText READ offsetText NOTIFY changed)
    // The offset differs from 0 (exactly): coloured readout and a reset button.
    Q_PROPERTY(bool offsetSet READ offsetSet NOTIFY changed)
    Q_PROPERTY(QString tempoText READ tempoText NOTIFY changed)
    // A click tempo override is set: coloured readout, difference and reset.
    Q_PROPERTY(bool tempoOverridden READ tempoOverridden NOTIFY changed)
    Q_PROPERTY(QString tempoDifferenceText READ tempoDifferenceText NOTIFY changed)
public:
    explicit ClickSyncModel(QObject* parent = nullptr);

    MixerHost* host() const { return host_; }
    void setHost(MixerHost* host);

    QString offsetText() const;
    bool offsetSet() const;
    QString tempoText() const;
    bool tempoOverridden() const;
    QString tempoDifferenceText() const;

    Q_INVOKABLE void nudgeBeatOffset(double seconds);
    Q_INVOKABLE void resetBeatOffset();
    Q_INVOKABLE void nudgeClickBpm(double delta);
    Q_INVOKABLE void resetClickBpm();

signals:
    void hostChanged();
    void changed();

private:
    double offset() const;
    // The selected song's tempo, 120 without a song.
    double songTempo() const;
    std::optional<double> clickBpmOverride() const;

    QPointer<MixerHost> host_;
};

} // namespace vellor::mixer
