/*
 * Shows the output router to the sheet and hands the user's choices back to it. The lists are
 * rebuilt from the router on every read; only the last error text is kept here. A choice goes to
 * the router, whose signals come back through changed and make QML read the properties again.
 * Without a router the device, row and pair lists are empty and the commands do nothing.
 */
#include "app/mixer/RoutingSheetModel.h"

#include "app/state/AppState.h"
#include "app/ui/ChannelDisplay.h"

namespace vellor::mixer {

namespace {

template <class T>
QVariantList variants(const QList<T>& values) {
    QVariantList out;
    out.reserve(values.size());
    for (const T& v : values) out << QVariant::fromValue(v);
    return out;
}

} // namespace

void RoutingSheetModel::attach(AppState& app) {
    auto& engine = app.engine();
    auto& r = engine.outputRouter();
    // All four signals lead to the one changed because the properties overlap: a new selected
    // device alters the selected flag, multiChannel and pairLabels at once.
    for (auto signal : {&MultiChannelRouter::availableDevicesChanged, &MultiChannelRouter::selectedDeviceChanged,
                        &MultiChannelRouter::routingMapChanged, &MultiChannelRouter::multiChannelEnabledChanged})
        connect(&r, signal, this, &RoutingSheetModel::changed);
    connect(&engine, &VellorEngine::outputDeviceFailed, this, [this](const QString& name, const QString& reason) {
        setError(QStringLiteral("Could not open %1: %2").arg(name, reason));
    });
    // The properties may have been read before there was a router, so they are announced again
    // now.
    emit changed();
}

MultiChannelRouter* RoutingSheetModel::router() const {
    return app() ? &app()->engine().outputRouter() : nullptr;
}

void RoutingSheetModel::setError(const QString& e) {
    if (e == error_) return;
    error_ = e;
    emit errorChanged();
}

QList<RoutingDevice> RoutingSheetModel::devices() const {
    QList<RoutingDevice> out;
    const auto* r = router();
    if (!r) return out;
    const auto& selected = r->selectedDevice();
    for (const auto& d : r->availableDevices())
        out << RoutingDevice{d.id, d.name,
                             QStringLiteral("%1 channels / %2 stereo pairs").arg(d.outputChannelCount).arg(d.stereoOutputPairs()),
                             d.stereoOutputPairs() > 1, selected && selected->id == d.id};
    return out;
}

QVariantList RoutingSheetModel::deviceValues() const { return variants(devices()); }

bool RoutingSheetModel::multiChannel() const {
    const auto* r = router();
    return r && r->selectedDevice() && r->selectedDevice()->stereoOutputPairs() > 1;
}

QStringList RoutingSheetModel::rowNames() const {
    // The click has the first row even when the map lacks it; the filter below keeps it from
    // appearing twice.
    QStringList names{QStringLiteral("click")};
    if (const auto* r = router())
        for (const auto& [name, pair] : r->routingMap()) // a std::map: ascending
            if (name != QLatin1String("click")) names << name;
    return names;
}

QList<RoutingRow> RoutingSheetModel::rows() const {
    QList<RoutingRow> out;
    const auto* r = router();
    if (!r) return out;
    // A name without a pair shows pair 0, which is outputs 1 and 2.
    for (const QString& name : rowNames())
        out << RoutingRow{name, ui::routingLabel(name), ui::instrumentColor(name), r->outputPair(name).value_or(0)};
    return out;
}

QVariantList RoutingSheetModel::rowValues() const { return variants(rows()); }

QStringList RoutingSheetModel::pairLabels() const {
    QStringList out;
    const auto* r = router();
    if (!r || !r->selectedDevice()) return out;
    // Four pairs give "Out 1-2" to "Out 7-8"; the position in the list matches RoutingRow::pair.
    for (int i = 0; i < r->selectedDevice()->stereoOutputPairs(); ++i)
        out << QStringLiteral("Out %1-%2").arg(2 * i + 1).arg(2 * i + 2);
    return out;
}

void RoutingSheetModel::selectDevice(int index) {
    auto* r = router();
    if (!r || index < 0 || index >= int(r->availableDevices().size())) return;
    // Cleared before the device is opened: clearing afterwards would wipe a failure reported
    // during the call.
    setError({});
    // A copy, so the argument stays valid if the router replaces its device list during the call.
    const AudioOutputDevice device = r->availableDevices()[std::size_t(index)];
    r->selectDevice(device);
}

void RoutingSheetModel::routeRow(const QString& name, int pair) {
    if (auto* r = router()) r->routeInstrument(name, pair);
}

void RoutingSheetModel::autoRoute() {
    auto* r = router();
    if (!r || !app()->selectedSong()) return;
    r->autoRoute(instrumentNames(*app()->selectedSong()));
}

void RoutingSheetModel::refreshDevices() {
    if (auto* r = router()) r->refreshDevices();
}

} // namespace vellor::mixer
