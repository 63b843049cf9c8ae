#pragma once
// The song page in a real scene (software renderer, offscreen) over the
// whole application state on offline audio devices and a hand-driven clock,
// with its song packages in a temporary library, and an image picker that
// answers with a file the test names.
#include "app/song/CoverArt.h"
#include "app/song/InstrumentsSectionModel.h"
#include "app/song/SongHeaderModel.h"
#include "app/song/SongModule.h"
#include "app/song/SongPageModel.h"
#include "app/song/SongTransportModel.h"
#include "tests/app/state/AppStateRig.h"
#include "tests/support/QuickPage.h"

#include <QImage>
#include <QQmlContext>
#include <QQuickView>

#include <memory>

namespace vellor::song::test {

using namespace vellor::test;

// Answers every pick with `file` (none: the dialog was cancelled).
struct FixedPicker : ImagePicker {
    std::optional<QString> file;
    int asked = 0;
    void pickImage(std::function<void(std::optional<QString>)> done) override {
        ++asked;
        done(file);
    }
};

class SongPageRig : public AppStateRig {
protected:
    static void SetUpTestSuite() {
        useSoftwareRenderer();
        initialize();
    }
    void TearDown() override {
        view.reset();
        AppStateRig::TearDown();
    }

    // Shows the song page of the selected song, `size` big.
    QQuickItem* showPage(QSize size = {900, 1100}) {
        view = std::make_unique<QQuickView>();
        view->rootContext()->setContextProperty(QStringLiteral("appState"), app.get());
        QQuickItem* root = showQml(*view, "import QtQuick\nimport Vellor.Song\nSongDetailView { width: " +
                                              QByteArray::number(size.width()) + "; height: " +
                                              QByteArray::number(size.height()) + "; song: appState.selectedSong }");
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

    void settle() {
        clock.runDue();
        pumpEvents(std::chrono::milliseconds(30));
    }

    QQuickItem* find(const char* name) {
        QQuickItem* item = findItem(view ? view->contentItem() : nullptr, QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    QPoint centreOf(QQuickItem* item) { return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint(); }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        QTest::mouseClick(view.get(), button, {}, centreOf(item));
        settle();
    }

    void grab(const QString& fileName) {
        settle();
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(outputDir());
        ASSERT_TRUE(image.save(QDir(outputDir()).filePath(fileName)));
    }

    // An image file in the scratch folder.
    QString imageFile(const QString& name, QSize size, QColor colour = QColor(200, 60, 40)) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QImage storedCover(const std::string& id) { return QImage(file(id, "cover.jpg")); }

    // A package as writeSong makes it, with a key and sections.
    Song writeSongWith(const SongSpec& spec, std::optional<std::string> key, std::vector<SongSection> structure) {
        Song s = writeSong(spec);
        s.key = std::move(key);
        s.structure = std::move(structure);
        writeFile(file(spec.id, "song.json"), json::toBytes(json::pretty(s.toJson())));
        return s;
    }

    std::unique_ptr<QQuickView> view;
    SongPageModel* page = nullptr;
    SongTransportModel* transport = nullptr;
    FixedPicker picker;
};

} // namespace vellor::song::test
