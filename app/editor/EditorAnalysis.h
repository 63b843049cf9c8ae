#pragma once
// What the song editor asks of the analysis services: a tempo and key
// detection of one stem, and the section analysis service's own run (its
// server try, then the local script) that the editor falls back to when its
// own "/analyze" request fails. The shared services by default; tests give
// a fake. (The editor's own request goes to the setting "analysisServerURL".)
// Both end early, their requests aborted and processes killed, when `cancel`
// is cancelled (the sheet closed).
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/SectionAnalysisService.h"

#include <QCoroTask>
#include <QString>

namespace vellor::editor {

class EditorAnalysis {
public:
    virtual ~EditorAnalysis() = default;
    virtual QCoro::Task<BPMKeyDetectionService::Outcome> detect(QString audioFile, CancelToken cancel) = 0;
    virtual QCoro::Task<SectionAnalysisService::Outcome> analyzeSections(QString audioFile, double bpm,
                                                                         qint64 beatsPerBar, CancelToken cancel) = 0;
    // BPMKeyDetectionService::shared() and SectionAnalysisService::shared().
    static EditorAnalysis& shared();
};

} // namespace vellor::editor
