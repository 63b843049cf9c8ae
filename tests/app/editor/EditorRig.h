#pragma once
// The editors over the song page's rig (the whole application state on
// offline audio devices and a hand-driven clock, WAV stems in a temporary
// library): a fake of the analysis services, the user's locale pinned, and
// the sheets shown on their own.
#include "app/editor/EditorAnalysis.h"
#include "app/editor/EditorModule.h"
#include "app/editor/SongEditorModel.h"
#include "app/editor/TrimEditorModel.h"
#include "tests/app/song/SongPageRig.h"

#include <QLocale>
#include <QSettings>

#include <vector>

namespace vellor::editor::test {

using namespace vellor::test;

// Pins the user's locale while it lives.
struct LocaleScope {
    explicit LocaleScope(const char* name) : old_(QLocale()) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleScope() { QLocale::setDefault(old_); }

private:
    QLocale old_;
};

// Sets "analysisServerURL" while it lives.
struct ServerSetting {
    explicit ServerSetting(const QString& base) { QSettings().setValue(QStringLiteral("analysisServerURL"), base); }
    ~ServerSetting() { QSettings().remove(QStringLiteral("analysisServerURL")); }
};

// Answers at once with what the test set, and remembers what it was asked.
struct FakeAnalysis : EditorAnalysis {
    struct SectionCall {
        QString file;
        double bpm = 0;
        qint64 beatsPerBar = 0;
    };
    BPMKeyDetectionService::Outcome detection = BPMKeyDetectionService::DetectionResult{};
    SectionAnalysisService::Outcome sections = SectionAnalysisService::AnalysisResult{};
    std::vector<QString> detected;
    std::vector<SectionCall> analysed;

    QCoro::Task<BPMKeyDetectionService::Outcome> detect(QString audioFile, CancelToken) override {
        detected.push_back(audioFile);
        co_return detection;
    }
    QCoro::Task<SectionAnalysisService::Outcome> analyzeSections(QString audioFile, double bpm, qint64 beatsPerBar,
                                                                 CancelToken) override {
        analysed.push_back({audioFile, bpm, beatsPerBar});
        co_return sections;
    }
};

class EditorRig : public song::test::SongPageRig {
protected:
    static void SetUpTestSuite() {
        SongPageRig::SetUpTestSuite();
        initialize();
    }

    // A package as writeSong makes it, then song.json changed by `edit`.
    Song writeSongEdited(const SongSpec& spec, const std::function<void(Song&)>& edit) {
        Song s = writeSong(spec);
        edit(s);
        writeFile(file(spec.id, "song.json"), json::toBytes(json::pretty(s.toJson())));
        return s;
    }

    // The song's record as song.json holds it now.
    Song stored(const std::string& id) { return Song::fromJson(json::parse(readFile(file(id, "song.json")))); }

    // A model of the song editor for the song, on the running state.
    std::unique_ptr<SongEditorModel> editorFor(const std::string& id) {
        auto m = std::make_unique<SongEditorModel>();
        m->setAnalysis(&analysis);
        m->setApp(app.get());
        m->setSongId(QString::fromStdString(id));
        EXPECT_TRUE(m->hasSong());
        return m;
    }

    // Shows a sheet ("SongEditorView" or "AudioTrimView") of the song alone
    // in a window `size` big; the sheet's model is returned.
    template <class Model>
    Model* showSheet(const char* type, const std::string& id, QSize size = {900, 900}) {
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Editor\nItem { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) +
                                       "; property alias sheet: sheet\n Rectangle { anchors.fill: parent; color: '#1c1c1e' }\n " +
                                       type + " { id: sheet; songId: '" + QByteArray::fromStdString(id) + "' } }");
        if (!root) return nullptr;
        QObject* sheet = root->property("sheet").value<QObject*>();
        QMetaObject::invokeMethod(sheet, "open");
        settle();
        return sheet->property("model").value<Model*>();
    }

    FakeAnalysis analysis;
};

} // namespace vellor::editor::test
