#pragma once
// The shared play position of a set of file players (the stems of a song,
// which start together on one frame): at a given frame it is the position of
// the first member that is playing there with a position above 0. The set is
// changed on the main thread and read lock-free by other nodes on the audio
// thread, so a click or meter can follow the stems frame by frame.
#include "platform/audio/FilePlayerNode.h"
#include "platform/audio/LockFree.h"

#include <memory>
#include <optional>
#include <vector>

namespace vellor::audio {

class PlayheadGroup {
public:
    using Members = std::vector<std::shared_ptr<FilePlayerNode>>;

    // Main thread.
    void setMembers(Members members);
    const Members& members() const;
    // Position at the frame clock's render position, or none.
    std::optional<std::int64_t> position() const;
    // Frees member lists the audio thread has let go of.
    void collect() { cell_.collect(); }

    // Audio thread, from a node's process(): the position heard at `frame`
    // (a frame of the block being rendered), or none.
    std::optional<std::int64_t> positionAt(std::int64_t frame) noexcept;

private:
    RcuCell<Members> cell_;
};

} // namespace vellor::audio
