#pragma once
// The output-routing sheet: the machine's output devices with the one the
// output plays on, and for a device with more than one stereo pair the pair
// each routed name (the click, then the routing plan's names) plays on.
// Everything shown is the audio graph's router; choosing a device opens it as
// the output at once, and routing a name moves that channel to its pair. A
// device that cannot be opened leaves the output where it was and shows
// "Could not open <name>: <reason>" until the next choice.
//
// Main thread only.
#include "app/state/AppStateModel.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace vellor {
class MultiChannelRouter;
}

namespace vellor::mixer {

class RoutingSheetModel : public AppStateModel {
    Q_OBJECT
    // One map per device, in the router's order: id, name, caption
    // ("8 channels / 4 stereo pairs"), multi (bool), selected (bool).
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    // The selected device has more than one stereo pair.
    Q_PROPERTY(bool multiChannel READ multiChannel NOTIFY changed)
    // One map per routing row: name, label, color, pair (index from 0).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // "Out 1-2", "Out 3-4", ... of the selected device.
    Q_PROPERTY(QStringList pairLabels READ pairLabels NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    using AppStateModel::AppStateModel;

    QVariantList devices() const;
    bool multiChannel() const;
    QVariantList rows() const;
    QStringList pairLabels() const;
    const QString& error() const { return error_; }

    // The names of the routing rows: "click", then the plan's other names in
    // ascending order.
    QStringList rowNames() const;

    Q_INVOKABLE void selectDevice(int index);
    Q_INVOKABLE void routeRow(const QString& name, int pair);
    // Routes the selected song's instruments (name order) from pair 2 on.
    Q_INVOKABLE void autoRoute();
    Q_INVOKABLE void refreshDevices();

signals:
    void changed();
    void errorChanged();

protected:
    void attach(AppState& app) override;

private:
    MultiChannelRouter* router() const;
    void setError(const QString& e);

    QString error_;
};

} // namespace vellor::mixer
