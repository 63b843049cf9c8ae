// The latency asked of an output device: a card's own keeps its lowest, a
// sound server's device gets a buffer that outlasts the server's waits.
#include "platform/audio/PortAudio.h"

#include <gtest/gtest.h>

using namespace vellor::audio;

TEST(OutputLatency, ACardKeepsItsLowestAndASoundServerGetsRoomToWait) {
    struct Row {
        const char* device;
        double lowest;
        double asked;
    };
    const Row rows[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", 0.0058, 0.0058},
        {"USB Audio CODEC: - (plughw:1,0)", 0.0116, 0.0116},
        {"pulse", 0.0087, kServerOutputLatency},
        {"pipewire", 0.0087, kServerOutputLatency},
        {"default", 0.0087, kServerOutputLatency},
        {"default", 0.25, 0.25}, // a device's own larger lowest stands
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(outputLatencyFor(QString::fromUtf8(r.device), r.lowest), r.asked) << r.device;
}
