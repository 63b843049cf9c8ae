// The custom-drawn controls in a real scene (software renderer, offscreen):
// pointer gestures through the window, and a gallery page grabbed to a PNG.
#include "app/ui/BoundLoader.h"
#include "app/ui/NeveKnob.h"
#include "app/ui/NeveSwitch.h"
#include "app/ui/Palette.h"
#include "app/ui/ProFader.h"
#include "app/ui/SegmentMeter.h"
#include "app/ui/UiModule.h"
#include "tests/support/QuickPage.h"
#include "tests/support/TestSupport.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vellor::ui {
namespace {

class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::useSoftwareRenderer();
        initialize();
    }

    // Shows a QML page (the body of an Item, importing the module) in a view.
    QQuickItem* show(const QByteArray& body, QSize size = {300, 320}) {
        view_ = std::make_unique<QQuickView>();
        return test::showQml(*view_, "import QtQuick\nimport Vellor.Ui\nItem { width: " + QByteArray::number(size.width()) +
                                         "; height: " + QByteArray::number(size.height()) + "\n" + body + "\n}");
    }

    // Shows a page of a file that binds its components: an Item `page`,
    // 300 x 200, with `body`.
    QQuickItem* showBound(const QByteArray& body) {
        view_ = std::make_unique<QQuickView>();
        return test::showQml(*view_, "pragma ComponentBehavior: Bound\nimport QtQuick\nimport Vellor.Ui\n"
                                     "Item {\n    id: page\n    width: 300; height: 200\n" + body + "}");
    }

    template <typename T>
    T* find(const char* name) {
        T* item = view_->rootObject()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    QPoint scenePoint(QQuickItem* item, QPointF local) { return item->mapToScene(local).toPoint(); }

    std::unique_ptr<QQuickView> view_;
};

TEST_F(Controls, KnobDragsRelativelyAndTheOwnerWritesTheValue) {
    ASSERT_TRUE(show("NeveKnob { objectName: 'knob'; y: 150; size: 44; label: 'GAIN'; value: 0.25\n"
                     "  property int writes: 0\n"
                     "  onMoved: (v) => { value = v; writes++ } }"));
    auto* knob = find<NeveKnob>("knob");
    ASSERT_TRUE(knob);
    QWindow* w = view_.get();
    const QPoint start = scenePoint(knob, knob->dialCentre());

    // Press without movement writes the value back once and lights the knob.
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    EXPECT_TRUE(knob->dragging());
    EXPECT_EQ(knob->property("writes").toInt(), 1);
    EXPECT_DOUBLE_EQ(knob->value(), 0.25);

    // 100 points up in small steps: 0.25 -> 0.75, wherever the pointer goes.
    for (int dy = 10; dy <= 100; dy += 10) QTest::mouseMove(w, start - QPoint(0, dy));
    EXPECT_NEAR(knob->value(), 0.75, 1e-9);
    // 200 more points up clamp at 1, and the first move back lowers at once.
    QTest::mouseMove(w, start - QPoint(0, 300));
    EXPECT_DOUBLE_EQ(knob->value(), 1.0);
    QTest::mouseMove(w, start - QPoint(0, 290));
    EXPECT_NEAR(knob->value(), 0.95, 1e-9);
    QTest::mouseRelease(w, Qt::LeftButton, {}, start - QPoint(0, 290));
    EXPECT_FALSE(knob->dragging());

    // A press on the caption below the dial does nothing.
    const int writes = knob->property("writes").toInt();
    QTest::mouseClick(w, Qt::LeftButton, {}, scenePoint(knob, {knob->width() / 2, knob->height() - 3}));
    EXPECT_EQ(knob->property("writes").toInt(), writes);
}

TEST_F(Controls, FaderJumpsToThePointerUnlessLocked) {
    ASSERT_TRUE(show("ProFader { objectName: 'fader'; x: 20; y: 10; value: 0.2; onMoved: (v) => value = v }"));
    auto* fader = find<ProFader>("fader");
    ASSERT_TRUE(fader);
    QWindow* w = view_.get();
    const double top = ProFader::kMargin, h = fader->trackHeight();
    const auto at = [&](double trackY) { return scenePoint(fader, {fader->width() / 2, top + trackY}); };

    QTest::mouseClick(w, Qt::LeftButton, {}, at(h / 2));
    EXPECT_NEAR(fader->value(), 0.5, 0.01);
    QTest::mouseClick(w, Qt::LeftButton, {}, at(0));
    EXPECT_DOUBLE_EQ(fader->value(), 1.0);

    // Dragging below the fader keeps 0.
    QTest::mousePress(w, Qt::LeftButton, {}, at(h * 0.25));
    EXPECT_NEAR(fader->value(), 0.75, 0.01);
    EXPECT_TRUE(fader->dragging());
    QTest::mouseMove(w, at(h + 60));
    EXPECT_DOUBLE_EQ(fader->value(), 0.0);
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(h + 60));
    EXPECT_FALSE(fader->dragging());

    fader->setIsLocked(true);
    QTest::mouseClick(w, Qt::LeftButton, {}, at(h / 2));
    QTest::mousePress(w, Qt::LeftButton, {}, at(h * 0.1));
    QTest::mouseMove(w, at(h * 0.3));
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(h * 0.3));
    EXPECT_DOUBLE_EQ(fader->value(), 0.0);
    EXPECT_FALSE(fader->dragging());
}

TEST_F(Controls, SwitchAndHeaderToggleOnlyFromTheirFaceAndBadge) {
    ASSERT_TRUE(show("NeveSwitch { objectName: 'sw'; label: 'HPF'; isOn: true; onToggled: (on) => isOn = on }\n"
                     "NeveSectionHeader { objectName: 'hdr'; y: 100; width: 280; title: 'EQ'; isEnabled: false\n"
                     "  onToggled: (on) => isEnabled = on }"));
    auto* sw = find<NeveSwitch>("sw");
    auto* hdr = find<NeveSectionHeader>("hdr");
    ASSERT_TRUE(sw && hdr);
    QWindow* w = view_.get();

    EXPECT_DOUBLE_EQ(sw->thumbOffset(), 7.0);
    QTest::mouseClick(w, Qt::LeftButton, {}, scenePoint(sw, sw->faceRect().center()));
    EXPECT_FALSE(sw->isOn());
    // The thumb slides 14 points to the left.
    EXPECT_TRUE(test::waitFor([&] { return sw->thumbOffset() == -7.0; }));
    QTest::mouseClick(w, Qt::LeftButton, {}, scenePoint(sw, {sw->width() / 2, sw->height() - 2}));
    EXPECT_FALSE(sw->isOn()); // the caption is not clickable

    QTest::mouseClick(w, Qt::LeftButton, {}, scenePoint(hdr, {hdr->width() / 2, hdr->height() / 2}));
    EXPECT_FALSE(hdr->isEnabled()); // the title is not clickable
    QTest::mouseClick(w, Qt::LeftButton, {}, scenePoint(hdr, hdr->badgeRect().center()));
    EXPECT_TRUE(hdr->isEnabled());
}

TEST_F(Controls, SheetFrameCentresItsPanelAndClosesOnEscape) {
    QQuickItem* root = show(
        "Rectangle { anchors.fill: parent; color: Theme.mixerBg }\n"
        "SheetFrame { id: sheet; objectName: 'sheet'; title: 'NAME YOUR STEMS'; sheetWidth: 420\n"
        "  Column { width: parent.width; spacing: 10\n"
        "    SectionCaption { text: 'EXISTING STEMS' }\n"
        "    VTextField { objectName: 'field'; width: parent.width; text: 'Lead Vocal' }\n"
        "    Text { text: 'take1.WAV'; color: Theme.secondaryText; font.family: TypeScale.mono; font.pixelSize: 11 } }\n"
        "  footer: Row { spacing: 8\n"
        "    VButton { objectName: 'cancel'; text: 'Cancel'; bordered: true; onClicked: sheet.close() }\n"
        "    VButton { text: 'Import'; prominent: true; tint: Theme.systemBlue } } }",
        {640, 420});
    ASSERT_TRUE(root);
    auto* sheet = root->findChild<QObject*>(QStringLiteral("sheet"));
    auto* field = find<QQuickItem>("field");
    auto* cancel = find<QQuickItem>("cancel");
    ASSERT_TRUE(sheet && field && cancel);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(test::waitFor([&] { return sheet->property("opened").toBool(); }));

    // The panel is centred, and its content and footer lie inside it.
    auto* panel = qvariant_cast<QQuickItem*>(sheet->property("contentItem"))->parentItem();
    const QRectF box(panel->mapToScene({0, 0}), panel->size());
    EXPECT_NEAR(box.center().x(), 320, 1);
    EXPECT_NEAR(box.center().y(), 210, 1);
    for (QQuickItem* item : {field, cancel}) {
        const QRectF r(item->mapToScene({0, 0}), item->size());
        EXPECT_TRUE(box.contains(r)) << item->objectName().toStdString();
    }
    const QImage shot = view_->grabWindow();
    shot.save(test::outputDir() + QStringLiteral("/ui_sheet.png"));

    QTest::keyClick(view_.get(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitFor([&] { return !sheet->property("visible").toBool(); }));
}

// Whether a pixel of the grab is close to a colour.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(Controls, GalleryRendersAConsole) {
    view_ = std::make_unique<QQuickView>();
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setSource(QUrl::fromLocalFile(QStringLiteral(VELLOR_SOURCE_DIR "/tests/app/ui/Gallery.qml")));
    ASSERT_EQ(view_->status(), QQuickView::Ready) << view_->errors().value(0).toString().toStdString();
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    const QImage shot = view_->grabWindow();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(test::outputDir() + QStringLiteral("/ui_gallery.png")));

    // The master meter at -6 dBFS and unity: eleven green, three amber, two dark.
    auto* meter = find<SegmentMeter>("masterMeter");
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->litCount(), 14);
    const double scale = double(shot.width()) / view_->width(); // device pixels per point
    const auto pixel = [&](QQuickItem* item, QPointF local) {
        const QPointF p = item->mapToScene(local) * scale;
        return shot.pixelColor(p.toPoint());
    };
    EXPECT_TRUE(near(pixel(meter, meter->segmentRect(0).center()), toColor(palette::vuGreen)));
    EXPECT_TRUE(near(pixel(meter, meter->segmentRect(12).center()), toColor(palette::vuAmber)));
    const QColor dark = pixel(meter, meter->segmentRect(15).center());
    EXPECT_LT(dark.lightness(), 60);
    EXPECT_LT(dark.green() - dark.red(), 10); // grey, not a lit colour

    // The knob's body is cream against the dark panel.
    auto* knob = find<NeveKnob>("lowKnob");
    ASSERT_TRUE(knob);
    const QColor body = pixel(knob, knob->dialCentre() + QPointF(knob->size() * 0.25, 0));
    EXPECT_GT(body.lightness(), 140);
    EXPECT_LT(pixel(knob, {1, 1}).lightness(), 40);
}

// A file that binds its components loads them through BoundLoader (Qt 6.4's
// Loader refuses a bound component): the item reads the file's ids, takes
// the sizes set on the loader and lends it the ones that are not, goes when
// the loader turns inactive and follows a change of component.
TEST_F(Controls, BoundLoaderBuildsTheBoundComponentsOfItsFile) {
    ASSERT_TRUE(showBound(R"(
    property string word: "bound"
    property bool open: true
    property int loads: 0
    BoundLoader {
        objectName: "filled"
        anchors.fill: parent
        active: page.open
        sourceComponent: Text { objectName: "filledText"; text: page.word }
        onLoaded: page.loads++
    }
    Component { id: wide; Rectangle { implicitWidth: 120; height: 30 } }
    Component { id: narrow; Rectangle { implicitWidth: 40; height: 50 } }
    BoundLoader {
        objectName: "sized"
        width: 80
        sourceComponent: wide
    }
)"));
    auto* filled = find<BoundLoader>("filled");
    auto* sized = find<BoundLoader>("sized");
    ASSERT_TRUE(filled && sized);
    QObject* page = view_->rootObject();
    auto placed = [](BoundLoader* loader) { return qobject_cast<QQuickItem*>(loader->item()); };

    ASSERT_TRUE(filled->item());
    EXPECT_EQ(placed(filled)->property("text").toString(), QStringLiteral("bound"));
    EXPECT_EQ(placed(filled)->size(), QSizeF(300, 200));
    EXPECT_EQ(page->property("loads").toInt(), 1);
    page->setProperty("word", QStringLiteral("follows"));
    EXPECT_EQ(placed(filled)->property("text").toString(), QStringLiteral("follows"));

    // The width set here goes to the item; the height is the item's own.
    ASSERT_TRUE(sized->item());
    EXPECT_EQ(placed(sized)->width(), 80);
    EXPECT_EQ(sized->implicitWidth(), 120);
    EXPECT_EQ(sized->height(), 30);
    sized->setSourceComponent(nullptr);
    EXPECT_EQ(sized->item(), nullptr);
    QQmlComponent* narrow = qobject_cast<QQmlComponent*>(qmlContext(page)->objectForName(QStringLiteral("narrow")));
    ASSERT_TRUE(narrow);
    sized->setSourceComponent(narrow);
    ASSERT_TRUE(sized->item());
    EXPECT_EQ(placed(sized)->width(), 80);
    EXPECT_EQ(sized->height(), 50);

    // Inactive: no item, and the old one leaves the scene.
    QPointer<QQuickItem> old = placed(filled);
    page->setProperty("open", false);
    EXPECT_EQ(filled->item(), nullptr);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parentItem(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    page->setProperty("open", true);
    ASSERT_TRUE(filled->item());
    EXPECT_EQ(page->property("loads").toInt(), 2);
}

// `asynchronous`: the component is built between frames, out of sight; the
// item shown stays until its successor is whole, which then takes its place
// and size. A change of component during a build drops that build.
TEST_F(Controls, AsynchronousBoundLoaderShowsItsItemUntilTheNextIsWhole) {
    ASSERT_TRUE(showBound(R"(
    property string word: "row"
    property int bigBuilt: 0
    Component { id: small; Rectangle { objectName: "small" } }
    Component { id: other; Rectangle { objectName: "other" } }
    Component {
        id: big
        Column {
            objectName: "big"
            Repeater { model: 300; Text { required property int index; text: page.word + index } }
            Component.onCompleted: page.bigBuilt++
        }
    }
    BoundLoader {
        objectName: "loader"
        anchors.fill: parent
        asynchronous: sourceComponent === big
        sourceComponent: small
    }
)"));
    auto* loader = find<BoundLoader>("loader");
    ASSERT_TRUE(loader);
    QObject* page = view_->rootObject();
    const auto component = [&](const char* id) {
        return qobject_cast<QQmlComponent*>(qmlContext(page)->objectForName(QString::fromLatin1(id)));
    };
    const auto shown = [&] { return loader->item() ? loader->item()->objectName() : QString(); };
    ASSERT_EQ(shown(), QStringLiteral("small"));
    QPointer<QQuickItem> before = qobject_cast<QQuickItem*>(loader->item());

    // Built a little at a time: the item before stays in view meanwhile.
    loader->setSourceComponent(component("big"));
    EXPECT_TRUE(loader->asynchronous());
    EXPECT_EQ(shown(), QStringLiteral("small"));
    EXPECT_TRUE(before->isVisible());
    ASSERT_TRUE(test::waitFor([&] { return shown() == QLatin1String("big"); }));
    auto* built = qobject_cast<QQuickItem*>(loader->item());
    EXPECT_EQ(built->parentItem(), loader);
    EXPECT_TRUE(built->isVisible());
    EXPECT_EQ(built->size(), QSizeF(300, 200));
    EXPECT_EQ(built->childItems().size(), 301); // the rows and their repeater
    EXPECT_EQ(page->property("bigBuilt").toInt(), 1);
    // The item before has left the scene and goes.
    EXPECT_TRUE(before.isNull() || before->parentItem() == nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());

    // A build that is not wanted any more leaves nothing behind.
    loader->setSourceComponent(component("small"));
    loader->setSourceComponent(component("big"));
    loader->setSourceComponent(component("other"));
    EXPECT_EQ(shown(), QStringLiteral("other"));
    QTest::qWait(200);
    EXPECT_EQ(shown(), QStringLiteral("other"));
    EXPECT_EQ(page->property("bigBuilt").toInt(), 1);
}

} // namespace
} // namespace vellor::ui
