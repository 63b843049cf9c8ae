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

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vellor {
class MultiChannelRouter;
}

namespace vellor::mixer {

// One output device as the sheet lists it.
struct RoutingDevice {
    Q_GADGET
    Q_PROPERTY(quint32 id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString caption MEMBER caption CONSTANT)
    Q_PROPERTY(bool multi MEMBER multi CONSTANT)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT)
public:
    quint32 id = 0;
    QString name;
    QString caption; // "8 channels / 4 stereo pairs"
    bool multi = false; // more than one stereo pair
    bool selected = false; // the output plays on it
    bool operator==(const RoutingDevice&) const = default;
};

// One routed name (the click or a channel) and the stereo pair it plays on.
struct RoutingRow {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(int pair MEMBER pair CONSTANT)
public:
    QString name;
    QString label; // "CLICK", "BASS" ...
    QColor color;
    int pair = 0; // from 0: pair k is outputs 2k+1 and 2k+2
    bool operator==(const RoutingRow&) const = default;
};

class RoutingSheetModel : public vellor::AppStateModel {
    Q_OBJECT
    QML_ELEMENT
    // RoutingDevice values, in the router's order.
    Q_PROPERTY(QVariantList devices READ deviceValues NOTIFY changed)
    // The selected device has more than one stereo pair.
    Q_PROPERTY(bool multiChannel READ multiChannel NOTIFY changed)
    // RoutingRow values, in rowNames() order.
    Q_PROPERTY(QVariantList rows READ rowValues NOTIFY changed)
    // "Out 1-2", "Out 3-4", ... of the selected device.
    Q_PROPERTY(QStringList pairLabels READ pairLabels NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    using AppStateModel::AppStateModel;

    QList<RoutingDevice> devices() const;
    bool multiChannel() const;
    QList<RoutingRow> rows() const;
    QVariantList deviceValues() const;
    QVariantList rowValues() const;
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

Q_DECLARE_METATYPE(vellor::mixer::RoutingDevice)
Q_DECLARE_METATYPE(vellor::mixer::RoutingRow)
