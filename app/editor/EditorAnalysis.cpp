/*
 * Hands the editor's two analysis requests to the process-wide tempo and section services. The
 * file name and the cancel token are moved through, and the service's outcome comes back
 * unchanged.
 */
#include "app/editor/EditorAnalysis.h"

namespace vellor::editor {

namespace {

class SharedAnalysis final : public EditorAnalysis {
public:
    QCoro::Task<BPMKeyDetectionService::Outcome> detect(QString audioFile, CancelToken cancel) override {
        co_return co_await BPMKeyDetectionService::shared().detect(std::move(audioFile), std::move(cancel));
    }
    QCoro::Task<SectionAnalysisService::Outcome> analyzeSections(QString audioFile, double bpm, qint64 beatsPerBar,
                                                                 CancelToken cancel) override {
        co_return co_await SectionAnalysisService::shared().analyzeSectionsAsync(std::move(audioFile), bpm, beatsPerBar,
                                                                                 std::move(cancel));
    }
};

} // namespace

EditorAnalysis& EditorAnalysis::shared() {
    // Built on the first call and kept until the program ends, so a run may hold this reference
    // across its waits.
    static SharedAnalysis analysis;
    return analysis;
}

} // namespace vellor::editor
