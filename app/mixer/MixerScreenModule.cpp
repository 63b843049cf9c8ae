/*
 * Lets QML reach the count-in helpers by turning QML values into the types they take.
 */
#include "app/mixer/MixerScreenModule.h"

#include "app/mixer/TransportLogic.h"

namespace vellor::mixer {

int MixerTextObject::countInBeat(const QString& display) const { return mixer::countInBeat(display); }
int MixerTextObject::countInDots(qint64 beatsPerBar) const { return ui::shownBeats(beatsPerBar); }
QString MixerTextObject::countInTempo(const QVariant& clickBpm, double songBpm) const {
    // Undefined, null or non-numeric values become an empty optional, which leaves the song's
    // tempo to be used.
    bool ok = false;
    const double bpm = clickBpm.toDouble(&ok);
    return mixer::countInTempo(ok && !clickBpm.isNull() ? std::optional<double>(bpm) : std::nullopt, songBpm);
}

} // namespace vellor::mixer
