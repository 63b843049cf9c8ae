#pragma once
// The song page in a real scene, on the mixer screen's rig (the whole
// application state on offline audio devices and a hand-driven clock, song
// packages in a temporary library), with an image picker that answers with
// a file the test names.
#include "app/song/CoverArt.h"
#include "app/song/SongModule.h"
#include "app/song/SongPageModel.h"
#include "app/song/SongTransportModel.h"
#include "tests/app/mixer/MixerScreenRig.h"

namespace vellor::song::test {

using namespace vellor::test;

// Answers every pick with `file` (none: the dialog was cancelled).
struct FixedPicker : ImagePicker {
    std::optional<QString> file;
    void pickImage(std::function<void(std::optional<QString>)> done) override { done(file); }
};

class SongPageRig : public mixer::test::MixerScreenRig {
protected:
    static void SetUpTestSuite() {
        MixerScreenRig::SetUpTestSuite();
        song::initialize();
    }

    // Shows the song page of the selected song, `size` big.
    QQuickItem* showPage(QSize size = {900, 1100}) {
        QQuickItem* root = showOnState("import QtQuick\nimport Vellor.Song\nimport Vellor.State\nSongDetailView { width: " +
                                       QByteArray::number(size.width()) + "; height: " +
                                       QByteArray::number(size.height()) + "; song: AppState.selectedSong }");
        if (root) {
            page = root->property("model").value<SongPageModel*>();
            transport = root->property("transport").value<SongTransportModel*>();
            page->header()->setImagePicker(&picker);
        }
        settle();
        return root;
    }

    SongHeaderModel* header() const { return page->header(); }
    InstrumentsSectionModel* stems() const { return page->stems(); }

    void rightClick(QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(waitFor([&] { return sceneSettled(view.get()); }));
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(view.get(), Qt::RightButton, {}, centreOf(item));
        settle();
    }

    // An image file of one colour in the scratch folder.
    QString imageFile(const QString& name, QSize size, QColor colour = QColor(200, 60, 40)) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // A package as writeSong makes it, with a key and sections.
    Song writeSongWith(const SongSpec& spec, std::optional<std::string> key, std::vector<SongSection> structure) {
        Song s = writeSong(spec);
        s.key = std::move(key);
        s.structure = std::move(structure);
        writeFile(file(spec.id, "song.json"), json::toBytes(json::pretty(s.toJson())));
        return s;
    }

    SongPageModel* page = nullptr;
    SongTransportModel* transport = nullptr;
    FixedPicker picker;
};

} // namespace vellor::song::test
