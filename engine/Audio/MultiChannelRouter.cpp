/*
 * Keeps the list of output devices, the selected device and a map from names to stereo output
 * pairs, and signals their changes. It opens no device itself: applyDeviceToEngine() passes the
 * selection to a DeviceTarget, and routes are just recorded, logged and looked up here. A device
 * has to be selected first, as routing and applying do nothing without one. Routes stay in the map
 * when the selection changes.
 */
#include "engine/Audio/MultiChannelRouter.h"

#include "platform/core/Log.h"

#include <algorithm>

namespace vellor {

namespace {
constexpr const char* kTag = "MultiChannelRouter";

// Pairs count from 0 but outputs are shown from 1: pair 2 reads "Outputs 5-6".
QString pairText(int pair) { return QStringLiteral("Outputs %1-%2").arg(2 * pair + 1).arg(2 * pair + 2); }
} // namespace

QString RoutingError::description() const {
    switch (kind) {
    case Kind::deviceSetFailed: return QStringLiteral("Failed to set audio device (error %1)").arg(status);
    case Kind::routingFailed: return QStringLiteral("Routing failed: ") + message;
    case Kind::formatCreationFailed: return QStringLiteral("Failed to create multi-channel audio format");
    }
    return {};
}

MultiChannelRouter::MultiChannelRouter(std::shared_ptr<audio::DeviceProvider> provider, QObject* parent)
    : QObject(parent), provider_(std::move(provider)) {
    // The signal sent from here comes before anyone can connect to it, so an owner has to read
    // availableDevices() for the first list.
    refreshDevices();
}

void MultiChannelRouter::refreshDevices() {
    auto list = provider_->outputDevices(true);
    if (!list) {
        log(kTag, QStringLiteral("Failed to get device list: %1").arg(list.error().status));
        // A failed query keeps the previous list and sends no signal.
        return;
    }
    availableDevices_ = outputDevicesFrom(*list);
    emit availableDevicesChanged();
    log(kTag, QStringLiteral("Found %1 output devices:").arg(availableDevices_.size()));
    for (const auto& d : availableDevices_)
        logLine(QStringLiteral("  📢 %1: %2ch (%3 stereo pairs)").arg(d.name).arg(d.outputChannelCount).arg(d.stereoOutputPairs()));
}

void MultiChannelRouter::selectDevice(const AudioOutputDevice& device) {
    // More than three channels means at least two stereo pairs; a three-channel device does not
    // count.
    const bool multi = device.outputChannelCount > 3;
    const bool multiChanged = multi != isMultiChannelEnabled_;
    // Both fields are set before either signal goes out, so a slot sees the device and the flag in
    // agreement.
    selectedDevice_ = device;
    isMultiChannelEnabled_ = multi;
    log(kTag, QStringLiteral("Selected: %1 (%2 ch)").arg(device.name).arg(device.outputChannelCount));
    if (multiChanged) emit multiChannelEnabledChanged();
    emit selectedDeviceChanged();
}

void MultiChannelRouter::restoreSelection(const std::optional<AudioOutputDevice>& device) {
    const bool multi = device && device->outputChannelCount > 3;
    const bool multiChanged = multi != isMultiChannelEnabled_;
    selectedDevice_ = device;
    isMultiChannelEnabled_ = multi;
    if (multiChanged) emit multiChannelEnabledChanged();
    emit selectedDeviceChanged();
}

// Having no device selected counts as success and leaves the target untouched.
Result<void, RoutingError> MultiChannelRouter::applyDeviceToEngine(DeviceTarget& target) {
    if (!selectedDevice_) return {};
    const int status = target.setCurrentDevice(*selectedDevice_);
    if (status != 0) return fail(RoutingError{RoutingError::Kind::deviceSetFailed, status, {}});
    log(kTag, QStringLiteral("Set output device to: ") + selectedDevice_->name);
    return {};
}

bool MultiChannelRouter::route(const QString& name, int pair) {
    // Reads the selection without a test, so callers must have checked that a device is selected.
    // A refused pair leaves an earlier route of that name in place.
    const int pairs = selectedDevice_->stereoOutputPairs();
    if (pair < 0 || pair >= pairs) {
        log(kTag, QStringLiteral("Output pair %1 exceeds device capacity (%2 pairs)").arg(pair).arg(pairs));
        return false;
    }
    routingMap_[name] = pair;
    log(kTag, QStringLiteral("%1 -> %2").arg(name, pairText(pair)));
    return true;
}

void MultiChannelRouter::routeInstrument(const QString& name, int pair) {
    if (!selectedDevice_) return;
    if (route(name, pair)) emit routingMapChanged();
}

// Counting from 1 keeps pair 0 for the main mix where there is room: with four pairs, five names
// get 1, 2, 3, 3, 3. With a single pair they share pair 0. route() sends no signal, so listeners
// hear once, when the plan is complete.
void MultiChannelRouter::autoRoute(const QStringList& instruments) {
    if (!selectedDevice_) return;
    routingMap_.clear();
    const int last = selectedDevice_->stereoOutputPairs() - 1;
    for (int k = 1; k <= instruments.size(); ++k) route(instruments[k - 1], std::min(k, last));
    emit routingMapChanged();
    log(kTag, QStringLiteral("Auto-routed %1 instruments").arg(instruments.size()));
}

Result<void, RoutingError> MultiChannelRouter::applyRouting() {
    if (!selectedDevice_ || !isMultiChannelEnabled_) return {};
    log(kTag, QStringLiteral("Channel map for %1:").arg(selectedDevice_->name));
    logLine(QStringLiteral("  Main mix -> Outputs 1-2"));
    std::vector<std::pair<QString, int>> entries(routingMap_.begin(), routingMap_.end());
    // The map gives the entries in name order, and the stable sort keeps that order among names on
    // the same pair.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [name, pair] : entries) logLine(QStringLiteral("  %1 -> %2").arg(name, pairText(pair)));
    log(kTag, QStringLiteral("Routing map applied (device: %1, %2ch)").arg(selectedDevice_->name).arg(selectedDevice_->outputChannelCount));
    return {};
}

std::optional<int> MultiChannelRouter::outputPair(const QString& name) const {
    auto it = routingMap_.find(name);
    if (it == routingMap_.end()) return std::nullopt;
    return it->second;
}

// Searches the list from the last successful refresh, so a default device that has appeared since
// then gives none.
std::optional<AudioOutputDevice> MultiChannelRouter::getDefaultDevice() const {
    const auto uid = provider_->defaultOutputUid();
    if (!uid) return std::nullopt;
    for (const auto& d : availableDevices_)
        if (d.uid == *uid) return d;
    return std::nullopt;
}

} // namespace vellor
