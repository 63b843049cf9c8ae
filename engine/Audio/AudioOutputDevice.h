#pragma once
// An output device as the router and the routing screen see it.
#include "platform/audio/DeviceProvider.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace vellor {

struct AudioOutputDevice {
    // Derived from `uid`, so it stays the same across refreshes and runs.
    std::uint32_t id = 0;
    QString name;  // "Unknown Device" when the backend gives none
    QString uid;   // host API and device name
    int outputChannelCount = 1;

    // Output pair k (from 0) is outputs 2k+1 and 2k+2.
    int stereoOutputPairs() const { return outputChannelCount / 2; }
    // "Outputs 1-2", "Outputs 3-4", ...; empty below two channels.
    QStringList outputPairLabels() const;

    bool operator==(const AudioOutputDevice&) const = default;

    // The record for a device the backend listed.
    static AudioOutputDevice from(const audio::OutputDeviceInfo& info);
    // The stable id of a uid (FNV-1a of its UTF-8 text).
    static std::uint32_t idFor(const QString& uid);
};

// Records for a backend's list, in its order; ids are made unique within it.
std::vector<AudioOutputDevice> outputDevicesFrom(const std::vector<audio::OutputDeviceInfo>& list);

} // namespace vellor

template <>
struct std::hash<vellor::AudioOutputDevice> {
    std::size_t operator()(const vellor::AudioOutputDevice& d) const noexcept;
};
