#pragma once
// The machine's output devices and the user's output plan: which device is
// selected, whether it counts as multi-channel, and which stereo output pair
// each instrument (or channel) is routed to. The audio engine follows this
// state: it opens the selected device and plays routed channels on their
// pairs (see VellorAudioEngine). Main thread only.
#include "engine/Audio/AudioOutputDevice.h"
#include "platform/audio/DeviceProvider.h"
#include "platform/core/Result.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vellor {

struct RoutingError {
    enum class Kind { deviceSetFailed, routingFailed, formatCreationFailed };
    Kind kind = Kind::deviceSetFailed;
    int status = 0;  // deviceSetFailed
    QString message; // routingFailed
    QString description() const;
};

class MultiChannelRouter : public QObject {
    Q_OBJECT
public:
    // What the router applies the selected device to: the audio engine's
    // output. Returns 0 on success, else the backend's error status.
    class DeviceTarget {
    public:
        virtual ~DeviceTarget() = default;
        virtual int setCurrentDevice(const AudioOutputDevice& device) = 0;
    };

    // Enumerates the devices at once.
    explicit MultiChannelRouter(std::shared_ptr<audio::DeviceProvider> provider, QObject* parent = nullptr);

    const std::vector<AudioOutputDevice>& availableDevices() const { return availableDevices_; }
    const std::optional<AudioOutputDevice>& selectedDevice() const { return selectedDevice_; }
    // Name -> output pair. Names are instruments ("bass": its stem and MIDI
    // channels) or channels ("bass_stem"), and "click" for the click.
    const std::map<QString, int>& routingMap() const { return routingMap_; }
    bool isMultiChannelEnabled() const { return isMultiChannelEnabled_; }

    // Lists the devices again (new devices appear only when nothing is audible,
    // see PortAudioDevices). The selection stays, even for a device now gone.
    void refreshDevices();
    void selectDevice(const AudioOutputDevice& device);
    // Puts back an earlier selection (none: no device chosen) after a device
    // could not be opened; the routing plan stays.
    void restoreSelection(const std::optional<AudioOutputDevice>& device);
    // Makes the selected device the output of `target`.
    Result<void, RoutingError> applyDeviceToEngine(DeviceTarget& target);
    void routeInstrument(const QString& name, int pair);
    // Replaces the plan: the k-th name (from 1) gets pair min(k, last pair).
    void autoRoute(const QStringList& instruments);
    // Logs the plan for the selected multi-channel device.
    Result<void, RoutingError> applyRouting();
    std::optional<int> outputPair(const QString& name) const;
    std::optional<AudioOutputDevice> getDefaultDevice() const;

    audio::DeviceProvider& provider() const { return *provider_; }

signals:
    void availableDevicesChanged();
    void selectedDeviceChanged();
    void routingMapChanged();
    void multiChannelEnabledChanged();

private:
    bool route(const QString& name, int pair); // records and logs; true when stored

    std::shared_ptr<audio::DeviceProvider> provider_;
    std::vector<AudioOutputDevice> availableDevices_;
    std::optional<AudioOutputDevice> selectedDevice_;
    std::map<QString, int> routingMap_;
    bool isMultiChannelEnabled_ = false;
};

} // namespace vellor
