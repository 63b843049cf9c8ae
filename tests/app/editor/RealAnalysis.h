#pragma once
// The song editor's analysis through the real tempo/key and section services
// and the built analysis scripts on this machine's Python, with no server:
// the scripts hand over to whatever analyser VELLOR_ANALYZER names (a test's
// fake one).
#include "app/editor/EditorAnalysis.h"

namespace vellor::editor::test {

struct RealAnalysis : EditorAnalysis {
    static AnalysisServiceConfig config() {
        AnalysisServiceConfig c;
        c.pythonCandidates = {QStringLiteral("/usr/bin/python3")};
        c.scriptPlaces = ScriptPlaces{QStringLiteral(VELLOR_BINARY_DIR "/resources"), {}, {}};
        return c;
    }
    BPMKeyDetectionService keys{config()};
    SectionAnalysisService sections{config()};

    QCoro::Task<BPMKeyDetectionService::Outcome> detect(QString audioFile, CancelToken cancel) override {
        co_return co_await keys.detect(std::move(audioFile), std::move(cancel));
    }
    QCoro::Task<SectionAnalysisService::Outcome> analyzeSections(QString audioFile, double bpm, qint64 beatsPerBar,
                                                                 CancelToken cancel) override {
        co_return co_await sections.analyzeSectionsAsync(std::move(audioFile), bpm, beatsPerBar, std::move(cancel));
    }
};

} // namespace vellor::editor::test
