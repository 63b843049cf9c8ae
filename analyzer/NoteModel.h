#pragma once
// The notes that sound in a recording, told from their upper partials by the
// recording's own timbre. Every frame of the constant-Q spectrogram is
// explained as a few notes, each sounding with one partial pattern that the
// whole recording shares and that is learned from it, plus a broad part for
// drums and noise. A partial rises and falls with its note over the whole
// piece, so the pattern takes it, where a fixed pattern takes too little
// from bright instruments and too much from dull ones, moving the notes a
// fifth up or down.
#include "analyzer/Spectrum.h"

#include <array>
#include <vector>

namespace vellor::analysis {

// Each frame's notes by pitch class, summing to 1 (all 0 where no note
// sounds).
std::vector<std::array<double, 12>> modelledNoteClasses(const Spectrogram& spec);

} // namespace vellor::analysis
