/*
 * Turns the backend's device list into records whose ids come from hashing each uid, settles id
 * clashes within that list, and supplies the pair labels and a hash for keyed containers.
 */
#include "engine/Audio/AudioOutputDevice.h"

#include <QHash>

#include <algorithm>

namespace vellor {

QStringList AudioOutputDevice::outputPairLabels() const {
    QStringList labels;
    // An odd last output gets no label: 5 channels make 2 pairs, ending with "Outputs 3-4".
    for (int k = 0; k < stereoOutputPairs(); ++k) labels << QStringLiteral("Outputs %1-%2").arg(2 * k + 1).arg(2 * k + 2);
    return labels;
}

std::uint32_t AudioOutputDevice::idFor(const QString& uid) {
    std::uint32_t h = 2166136261u;
    for (const char c : uid.toUtf8()) {
        // Without the cast, bytes from 0x80 up would sign-extend where char is signed and change
        // the id.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

AudioOutputDevice AudioOutputDevice::from(const audio::OutputDeviceInfo& info) {
    AudioOutputDevice d;
    d.id = idFor(info.uid);
    d.name = info.name.isEmpty() ? QStringLiteral("Unknown Device") : info.name;
    d.uid = info.uid;
    d.outputChannelCount = std::max(1, info.outputChannels);
    return d;
}

std::vector<AudioOutputDevice> outputDevicesFrom(const std::vector<audio::OutputDeviceInfo>& list) {
    std::vector<AudioOutputDevice> out;
    for (const auto& info : list) {
        if (info.outputChannels < 1) continue;
        // On a clash the later device moves to the next free id, so that id depends on list order.
        auto d = AudioOutputDevice::from(info);
        while (std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.id == d.id; })) ++d.id;
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace vellor

std::size_t std::hash<vellor::AudioOutputDevice>::operator()(const vellor::AudioOutputDevice& d) const noexcept {
    // Covers the same four fields operator== compares, so equal records hash equally.
    std::size_t h = std::hash<std::uint32_t>{}(d.id);
    h = h * 31 + qHash(d.name);
    h = h * 31 + qHash(d.uid);
    h = h * 31 + std::hash<int>{}(d.outputChannelCount);
    return h;
}
