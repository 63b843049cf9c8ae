// The strips in a real scene (software renderer, offscreen): pointer and
// button presses through the window reach the host, the master meter lights
// for the level and the fader, the click strip folds out its tempo and
// beat-offset controls, and a row of strips for a six-stem song is grabbed
// to a PNG.
#include "app/mixer/BeatLight.h"
#include "app/mixer/ChannelStripModel.h"
#include "app/mixer/MixerModule.h"
#include "app/ui/Palette.h"
#include "app/ui/ProFader.h"
#include "app/ui/SegmentMeter.h"
#include "tests/app/mixer/FakeMixerHost.h"
#include "tests/support/QuickPage.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vellor::mixer {
namespace {

using test::FakeMixerHost;
using test::makeSong;

// Loads QML strips into a real window against one fake host, so a test can press a control and
// then read both the host and the items. Each test selects a song on `host` when it needs one,
// calls `show` once, and looks items up by object name. `click` and `pressFader` send the window's
// mouse events and then run the host's clock, so the checks that follow read a finished result.
class StripsView : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The scene graph backend has to be chosen before the first Quick window exists, so this
        // runs once for the suite and not in `show`.
        vellor::test::useSoftwareRenderer();
        initialize();
    }

    // Shows a page (the body of a Rectangle importing both modules) with the
    // host as `testHost`.
    QQuickItem* show(const QByteArray& body, QSize size = {400, 560}) {
        // A fresh view for each page. The context property goes in before the page is loaded,
        // because `host: testHost` is evaluated while the strips are being created.
        view_ = std::make_unique<QQuickView>();
        view_->rootContext()->setContextProperty(QStringLiteral("testHost"), &host);
        return vellor::test::showQml(*view_, "import QtQuick\nimport Vellor.Ui\nimport Vellor.Mixer\n"
                                             "Rectangle { color: Theme.mixerBg; width: " +
                                                 QByteArray::number(size.width()) + "; height: " +
                                                 QByteArray::number(size.height()) + "\n" + body + "\n}");
    }

    template <typename T = QQuickItem>
    T* find(QQuickItem* parent, const char* name) {
        // The cast yields null both for a missing item and for one of another type. The
        // expectation records the failure but does not stop the test, so a caller that
        // dereferences the result asserts on it first.
        T* item = qobject_cast<T*>(vellor::test::findItem(parent, QString::fromLatin1(name)));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QQuickItem* find(const char* name) { return find<QQuickItem>(view_->rootObject(), name); }

    // Mapped through the scene, so the item's position and any scale on its parents count. The
    // result is rounded to a whole window pixel.
    QPoint centreOf(QQuickItem* item) { return item->mapToScene({item->width() / 2, item->height() / 2}).toPoint(); }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        // An item that is still moving or covered would let the press land on something else, so
        // the click waits until the scene rests and the item's centre can be reached. A failed
        // assertion returns from this helper only; the test itself goes on.
        ASSERT_TRUE(vellor::test::waitFor(
            [&] { return vellor::test::sceneSettled(view_.get()) && vellor::test::centreReachable(item); }))
            << item->objectName().toStdString();
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, centreOf(item));
        // Work that the press left due on the fake clock runs here, before the caller's checks.
        host.clock.runDue();
    }
    // A press on a fader's track at a fraction of its height from the top.
    void pressFader(ui::ProFader* fader, double fromTop) {
        // The track starts `kMargin` below the item's top, and the value grows upwards: a press at
        // 0.25 from the top gives 0.75, and one at 0.0 aims at the upper end. The window takes
        // whole pixels, hence the tolerance of 0.01 where the values are checked.
        const QPointF local(fader->width() / 2, ui::ProFader::kMargin + fader->trackHeight() * fromTop);
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, fader->mapToScene(local).toPoint());
        host.clock.runDue();
    }
    // A missing item gives an empty string, so the comparison fails with a message where a
    // dereference would crash the test.
    static QString text(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }
    // Has the window draw a frame and waits for it: whatever was asked to be
    // painted before has been painted then.
    bool frameDrawn() {
        // The spy is connected before the update is asked for, so the frame cannot slip by
        // uncounted.
        QSignalSpy drawn(view_.get(), &QQuickWindow::afterRendering);
        view_->update();
        return vellor::test::waitFor([&] { return drawn.count() > 0; });
    }

    // Declared before the view and therefore destroyed after it: the strips in the view refer to
    // this host for as long as they exist.
    FakeMixerHost host;
    std::unique_ptr<QQuickView> view_;
};

TEST_F(StripsView, ChannelStripFaderAndButtons) {
    // The song comes first, so that the strips find their stems when they are created.
    host.selectSong(makeSong("a", {"bass", "drums", "vocals"}));
    ASSERT_TRUE(show("Row { ChannelStrip { objectName: 'bass'; host: testHost; instrumentName: 'bass' }\n"
                     "      ChannelStrip { objectName: 'drums'; host: testHost; instrumentName: 'drums'; isAlt: true } }"));
    QQuickItem* bass = find("bass");
    ASSERT_TRUE(bass);
    auto* fader = find<ui::ProFader>(bass, "fader");
    QQuickItem* gain = find<QQuickItem>(bass, "gain");
    ASSERT_TRUE(fader && gain);
    EXPECT_EQ(text(find<QQuickItem>(bass, "caption")), QStringLiteral("BASS"));
    // A gain of 0.8 reads so: 20 x log10(0.8) is -1.94.
    EXPECT_EQ(text(gain), QStringLiteral("-1.9"));

    // The thumb jumps to the pointer: half-way is gain 0.5, -6 dB.
    pressFader(fader, 0.5);
    // The host files the volume under the stem's name, "bass_stem", while the mute set and the
    // effects channel below use the plain instrument name.
    EXPECT_NEAR(host.channelVolume(QStringLiteral("bass_stem")), 0.5f, 0.01f);
    // A tighter check than the one above: only gains from about 0.498 to 0.504 round to -6.0.
    EXPECT_EQ(text(gain), QStringLiteral("-6.0"));
    EXPECT_NEAR(fader->value(), 0.5, 0.01);

    // Locked: the fader ignores the pointer, the buttons still work.
    host.setMixerLocked(true);
    // A press at the very top would raise the gain to 1 if it got through, so an unchanged 0.5
    // shows that it was ignored.
    pressFader(fader, 0.0);
    EXPECT_NEAR(host.channelVolume(QStringLiteral("bass_stem")), 0.5f, 0.01f);
    click(find<QQuickItem>(bass, "solo"));
    // Solo is kept as mutes of the other stems: with bass soloed, the two remaining names of the
    // song are in the set.
    EXPECT_EQ(host.userMuted, (QSet<QString>{QStringLiteral("drums"), QStringLiteral("vocals")}));
    click(find<QQuickItem>(bass, "eq"));
    EXPECT_EQ(host.effectsChannel, QStringLiteral("bass"));

    // The drum strip the solo silenced shows it: M lit, the colour bar dimmed.
    auto* drumsModel = find("drums")->property("viewModel").value<ChannelStripModel*>();
    ASSERT_TRUE(drumsModel);
    EXPECT_TRUE(drumsModel->isMuted());
    // Only a difference from the strip's full colour is asked for, so the shade used for dimming
    // can change without touching this test.
    EXPECT_NE(find<QQuickItem>(find("drums"), "colourBar")->property("color").value<QColor>(),
              drumsModel->stripColor());
    // Its M unmutes it.
    click(find<QQuickItem>(find("drums"), "mute"));
    // Unmuting one stem takes out that name alone. Vocals stay muted, so the rest of the solo is
    // left as it was.
    EXPECT_EQ(host.userMuted, (QSet<QString>{QStringLiteral("vocals")}));
}

TEST_F(StripsView, BeatLightEasesOnThePulseAndJumpsOtherwise) {
    host.selectSong(makeSong("a", {"bass", "vocals"}, 120.0));
    ASSERT_TRUE(show("ChannelStrip { objectName: 'bass'; host: testHost; instrumentName: 'bass' }"));
    QQuickItem* light = find<QQuickItem>(find("bass"), "beatLight");
    ASSERT_TRUE(light);
    // The light has three states here: stopped is opacity 0.25 at scale 1.0, playing is 0.6 at
    // 1.1, and the pulse is 1.0 at 1.5.
    EXPECT_DOUBLE_EQ(light->opacity(), 0.25);

    host.setTransport(true, false); // shows at once
    EXPECT_DOUBLE_EQ(light->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(light->scale(), 1.1);
    host.flipBeat(); // eases over 0.3 s
    // Read straight after the flip, with no events handled in between: a light that jumped would
    // already be at 1.5.
    EXPECT_LT(light->scale(), 1.5);
    // Exact comparison works because an animation ends by setting its target value itself, not a
    // value near it.
    EXPECT_TRUE(vellor::test::waitFor([&] { return light->scale() == 1.5 && light->opacity() == 1.0; }));
    // Stopping comes while the light is at its full pulse, and the two checks follow without a
    // wait, so a return that eased would fail them.
    host.setTransport(false, false);
    EXPECT_DOUBLE_EQ(light->scale(), 1.0);
    EXPECT_DOUBLE_EQ(light->opacity(), 0.25);
}

// A pulse moves only the glow image's opacity and scale: nothing is painted
// while it eases; once the radius rests the glow is painted at it.
TEST_F(StripsView, BeatLightPulsesWithoutPainting) {
    host.selectSong(makeSong("a", {"bass", "drums", "vocals"}, 120.0));
    ASSERT_TRUE(show("Row { ChannelStrip { objectName: 'bass'; host: testHost; instrumentName: 'bass' }\n"
                     "      ChannelStrip { objectName: 'drums'; host: testHost; instrumentName: 'drums'; isAlt: true }\n"
                     "      ChannelStrip { objectName: 'vocals'; host: testHost; instrumentName: 'vocals' } }",
                     {252, 560}));
    auto* glow = find<QQuickItem>(find("bass"), "beatLight")->findChild<BeatLight*>();
    ASSERT_TRUE(glow);
    host.setTransport(true, false);
    // The glow rests at radius 4 while playing. That paint has to be over before the count is
    // taken, or it would be charged to the pulse.
    ASSERT_TRUE(vellor::test::waitFor([&] { return glow->paintedGlowRadius() == 4.0; }));
    ASSERT_TRUE(frameDrawn());
    const int paints = glow->glowPaints();

    host.flipBeat();
    // The radius travels from 4 to 10, so a value between 6 and 9 is well inside the movement. The
    // five seconds are only a limit for the wait.
    ASSERT_TRUE(vellor::test::waitFor([&] { return glow->glowRadius() > 6.0 && glow->glowRadius() < 9.0; },
                                      std::chrono::seconds(5)));
    // Grabbing renders the scene, so a repaint asked for during the easing would show up in the
    // count compared below.
    const QImage shot = view_->grabWindow();
    ASSERT_FALSE(shot.isNull());
    // Saving an image does not create its folder, so the folder is made first.
    QDir().mkpath(vellor::test::outputDir());
    ASSERT_TRUE(shot.save(vellor::test::outputDir() + QStringLiteral("/mixer_strips_mid_pulse.png")));
    EXPECT_EQ(glow->glowPaints(), paints);
    // The opacity has left its playing value of 0.6 and not yet reached 1.0, which shows that it
    // eases together with the radius.
    EXPECT_GT(glow->glowOpacity(), 0.6);
    EXPECT_LT(glow->glowOpacity(), 1.0);

    ASSERT_TRUE(vellor::test::waitFor([&] { return glow->paintedGlowRadius() == 10.0; }));
    ASSERT_TRUE(frameDrawn());
    // One paint for the whole pulse, at the final radius of 10.
    EXPECT_EQ(glow->glowPaints(), paints + 1);
}

TEST_F(StripsView, MasterMeterLightsForLevelAndFader) {
    ASSERT_TRUE(show("MasterStrip { objectName: 'master'; host: testHost; width: 96 }"));
    auto* meter = find<ui::SegmentMeter>(find("master"), "meter");
    ASSERT_TRUE(meter);
    struct Row { float master, level; int lit; };
    // The sixteen segments follow master x level x 3.5, rounded up to a whole segment. 0.5 x 0.25
    // x 3.5 is 0.4375, which is 7 of 16. With level 0.3 the product is 1.05 and stops at 16, while
    // 0.001 still lights one. A master of 0 keeps the meter dark at any level.
    for (const Row& r : {Row{1.0f, 0.25f, 14}, // 0.875: eleven green, three amber
                         Row{1.0f, 0.0f, 0}, Row{0.0f, 0.9f, 0}, Row{0.5f, 0.25f, 7},
                         Row{1.0f, 0.3f, 16}, Row{1.0f, 0.001f, 1}}) {
        host.setMaster(r.master);
        host.setOutputLevel(r.level); // eased in over 50 ms
        // Waits for the level itself, because the lit count can pass through the expected number
        // while the level is still easing.
        EXPECT_TRUE(vellor::test::waitFor([&] { return meter->level() == double(r.level); }));
        EXPECT_EQ(meter->litCount(), r.lit) << r.master << " x " << r.level;
    }

    // The mixer lock does not reach the master fader.
    host.setMixerLocked(true);
    pressFader(find<ui::ProFader>(find("master"), "fader"), 0.25);
    EXPECT_NEAR(host.master, 0.75f, 0.01f);
    // 20 x log10(0.75) is -2.5. The master's readout carries the unit, which the channel strips
    // leave out.
    EXPECT_EQ(text(find<QQuickItem>(find("master"), "gain")), QStringLiteral("-2.5 dB"));
}

TEST_F(StripsView, ClickStripFoldsOutTempoAndOffsetControls) {
    ASSERT_TRUE(show("ClickStrip { objectName: 'click'; host: testHost; width: 84 }", {200, 760}));
    QQuickItem* strip = find("click");
    QQuickItem* sync = find<QQuickItem>(strip, "sync");
    QQuickItem* fold = find<QQuickItem>(strip, "syncFold");
    ASSERT_TRUE(sync && fold);
    // A click-only entry without a song: no SYNC.
    EXPECT_FALSE(sync->isVisible());
    click(find<QQuickItem>(strip, "onOff"));
    EXPECT_EQ(text(find<QQuickItem>(strip, "onOff")), QStringLiteral("ON"));
    EXPECT_TRUE(host.clickEnabled);

    // The song arrives with the page already on screen, so this also covers SYNC appearing on a
    // live strip.
    host.selectSong(makeSong("a", {"bass"}, 120.0));
    ASSERT_TRUE(sync->isVisible());
    EXPECT_EQ(sync->property("symbol").toString(), QStringLiteral("chevron.right"));
    click(sync);
    EXPECT_EQ(sync->property("symbol").toString(), QStringLiteral("chevron.down"));
    // Both conditions are needed: the panel has to be unfolded and fully faded in before its
    // buttons are worth pressing.
    ASSERT_TRUE(vellor::test::waitFor([&] { return fold->height() > 100 && fold->opacity() == 1.0; }));

    // Hidden items are found as well, so these pointers can be taken once, before the resets and
    // the difference have appeared.
    QQuickItem* offset = find<QQuickItem>(strip, "offsetReadout");
    QQuickItem* offsetReset = find<QQuickItem>(strip, "offsetReset");
    QQuickItem* tempo = find<QQuickItem>(strip, "tempoReadout");
    QQuickItem* difference = find<QQuickItem>(strip, "tempoDifference");
    QQuickItem* tempoReset = find<QQuickItem>(strip, "tempoReset");
    EXPECT_EQ(text(offset), QStringLiteral("+0ms"));
    EXPECT_FALSE(offsetReset->isVisible());
    EXPECT_EQ(text(tempo), QStringLiteral("120.0"));
    EXPECT_FALSE(difference->isVisible());
    EXPECT_FALSE(tempoReset->isVisible());

    // Three steps of +10 and two of -1 make +28 ms. The host keeps the offset in seconds, so it
    // holds 0.028.
    for (const char* button : {"offsetPlus10", "offsetPlus10", "offsetPlus10", "offsetMinus1", "offsetMinus1"})
        click(find<QQuickItem>(strip, button));
    EXPECT_EQ(text(offset), QStringLiteral("+28ms"));
    EXPECT_NEAR(host.beatOffset, 0.028, 1e-12);
    EXPECT_TRUE(offsetReset->isVisible());
    // `rgb()` leaves the alpha out, so only the hue of the readout is compared and not its
    // transparency.
    EXPECT_EQ(offset->property("color").value<QColor>().rgb(), ui::toColor(ui::palette::clickOrange).rgb());
    click(offsetReset);
    EXPECT_EQ(text(offset), QStringLiteral("+0ms"));
    EXPECT_FALSE(offsetReset->isVisible());

    click(find<QQuickItem>(strip, "tempoPlus1"));
    EXPECT_EQ(text(tempo), QStringLiteral("121.0"));
    // The difference is measured from the song's own tempo: 121.0 against 120.0.
    EXPECT_EQ(text(difference), QStringLiteral("+1.0"));
    click(find<QQuickItem>(strip, "tempoMinus1"));
    EXPECT_EQ(text(tempo), QStringLiteral("120.0"));
    // The override now equals the song's tempo but is still set, so the difference stays on show
    // as +0.0.
    EXPECT_EQ(text(difference), QStringLiteral("+0.0"));
    EXPECT_TRUE(tempoReset->isVisible()); // the override stays until reset
    click(find<QQuickItem>(strip, "tempoMinusTenth"));
    // One tenth down from the override of 120.0 gives 119.9, which is -0.1 against the song.
    EXPECT_EQ(text(difference), QStringLiteral("-0.1"));
    click(tempoReset);
    // Reset drops the override altogether; it does not store the song's 120 as a new one.
    EXPECT_FALSE(host.clickBpm.has_value());
    EXPECT_FALSE(tempoReset->isVisible());
    EXPECT_FALSE(difference->isVisible());

    click(sync);
    EXPECT_EQ(sync->property("symbol").toString(), QStringLiteral("chevron.right"));
    // The panel stays visible while it folds away, so its disappearance has to be waited for.
    EXPECT_TRUE(vellor::test::waitFor([&] { return !fold->isVisible(); }));
}

// Pressing one spot again and again does the same thing each time: the
// resets and the tempo difference appearing move no button and do not
// change the panel's height (the faders beside it keep their length).
TEST_F(StripsView, SyncControlsStayPutUnderRepeatedPresses) {
    ASSERT_TRUE(show("ClickStrip { objectName: 'click'; host: testHost; width: 84 }", {200, 760}));
    QQuickItem* strip = find("click");
    host.selectSong(makeSong("a", {"bass"}, 120.0));
    click(find<QQuickItem>(strip, "sync"));
    QQuickItem* fold = find<QQuickItem>(strip, "syncFold");
    // The positions recorded below are only a fair reference once the fold has stopped moving.
    ASSERT_TRUE(vellor::test::waitFor(
        [&] { return fold->height() > 100 && fold->opacity() == 1.0 && vellor::test::sceneSettled(view_.get()); }));

    const std::vector<const char*> buttons = {"offsetMinus10", "offsetPlus10", "offsetMinus1", "offsetPlus1",
                                              "offsetReset",   "tempoMinus1",  "tempoPlus1",   "tempoMinusTenth",
                                              "tempoPlusTenth", "tempoReset"};
    // Takes the scene rectangle of each button, the hidden resets included, since they hold their
    // places too. The panel's own size goes last, so a change in height fails the same comparison.
    const auto places = [&] {
        std::vector<QRectF> r;
        for (const char* name : buttons) {
            QQuickItem* b = find<QQuickItem>(strip, name);
            r.push_back(b->mapRectToScene(QRectF(0, 0, b->width(), b->height())));
        }
        r.push_back(QRectF(0, 0, fold->width(), fold->height()));
        return r;
    };
    const std::vector<QRectF> before = places();

    struct Row {
        const char* button;
        double offset; // after three presses on the button's first spot
        std::optional<double> bpm;
    };
    // The rows build on each other: each starts from the offset and tempo the one before it left.
    // The offset of -0.003 from the third row therefore stays through the tempo rows. Three
    // presses take the tempo from 120 to 123, the reset clears that, and three tenths down give
    // 119.7.
    for (const Row& row : {Row{"offsetPlus10", 0.03, std::nullopt}, Row{"offsetReset", 0.0, std::nullopt},
                           Row{"offsetMinus1", -0.003, std::nullopt}, Row{"tempoPlus1", -0.003, 123.0},
                           Row{"tempoReset", -0.003, std::nullopt}, Row{"tempoMinusTenth", -0.003, 119.7}}) {
        SCOPED_TRACE(row.button);
        QQuickItem* b = find<QQuickItem>(strip, row.button);
        // The spot is fixed before the first press, so the later presses land on the same pixel
        // even when the button has vanished, as a reset does after its first press.
        const QPoint spot = b->isVisible() ? centreOf(b) : b->parentItem()->mapToScene(QPointF(28, 7)).toPoint();
        for (int press = 0; press < 3; ++press) {
            // Sent directly and not through `click`, which waits for the item to be reachable and
            // would fail on a reset that has just hidden itself.
            QTest::mouseClick(view_.get(), Qt::LeftButton, {}, spot);
            host.clock.runDue();
            ASSERT_TRUE(vellor::test::waitFor([&] { return vellor::test::sceneSettled(view_.get()); }));
        }
        EXPECT_NEAR(host.beatOffset, row.offset, 1e-9);
        EXPECT_EQ(host.clickBpm.has_value(), row.bpm.has_value());
        // Guarded so that a missing tempo is reported by the line above and not dereferenced here.
        if (row.bpm && host.clickBpm) EXPECT_NEAR(*host.clickBpm, *row.bpm, 1e-9);
        EXPECT_EQ(places(), before);
    }
    // The last rows left an offset of -3 ms and a tempo of 119.7, so the picture shows the panel
    // with a reset and the difference visible.
    EXPECT_TRUE(find<QQuickItem>(strip, "offsetReset")->isVisible());
    EXPECT_TRUE(find<QQuickItem>(strip, "tempoDifference")->isVisible());

    const QImage shot = view_->grabWindow();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(vellor::test::outputDir() + QStringLiteral("/sync_panel_after_press.png")));
}

// Whether a pixel of the grab is close to a colour.
bool near(QColor a, QColor b, int tolerance = 45) {
    // The three channel differences are added up, so the tolerance is shared between them: 15 off
    // in each of red, green and blue is 45 and still passes.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(StripsView, RowOfStripsForASixStemSong) {
    host.selectSong(makeSong("midnight", {"vocals", "bass", "drums", "guitar", "piano", "other"}, 118.0));
    const std::map<const char*, float> levels = {{"vocals", 0.86f}, {"bass", 0.72f}, {"drums", 0.8f},
                                                 {"guitar", 0.55f}, {"piano", 0.62f}, {"other", 0.4f}};
    for (const auto& [name, level] : levels) host.setVolume(QString::fromLatin1(name), level);
    host.userMuted.insert(QStringLiteral("other"));
    // Plain fields are set here without their setters: the page does not exist yet and reads them
    // when it is created.
    host.master = 0.9f;
    host.setGenerator(true, 0.75f);
    host.setTransport(true, false);
    host.beatOffset = 0.012;
    host.effectsChannel = QStringLiteral("vocals");

    // The page is 695 wide: six strips of 84, the divider of 1, the click strip of 84, the master
    // of 104, and a margin of 1 on either side.
    QQuickItem* root = show(R"(
        id: page
        readonly property var stems: ["bass", "drums", "guitar", "other", "piano", "vocals"]
        Row {
            id: row
            anchors.fill: parent
            anchors.margins: 1
            spacing: 0
            Repeater {
                model: page.stems
                ChannelStrip {
                    objectName: modelData
                    host: testHost
                    instrumentName: modelData
                    isAlt: index % 2 === 1
                    width: 84
                    height: row.height
                }
            }
            Rectangle { width: 1; height: row.height; color: Theme.alpha("white", 0.08) }
            ClickStrip { objectName: "click"; host: testHost; width: 84; height: row.height }
            MasterStrip { objectName: "master"; host: testHost; width: 104; height: row.height }
        })",
                            {6 * 84 + 1 + 84 + 104 + 2, 680});
    ASSERT_TRUE(root);
    // Open the click strip's sync controls, start the beat and light the meter.
    click(find<QQuickItem>(find("click"), "sync"));
    QTest::mouseMove(view_.get(), {2, view_->height() - 2}); // no hover shade in the picture
    host.flipBeat();
    host.setOutputLevel(0.22f); // 0.9 x 0.22 x 3.5: twelve segments
    auto* meter = find<ui::SegmentMeter>(find("master"), "meter");
    ASSERT_TRUE(meter);
    // 0.9 x 0.22 x 3.5 is 0.693, and 0.693 of sixteen segments is 11.09, which rounds up to 12.
    EXPECT_TRUE(vellor::test::waitFor([&] { return meter->litCount() == 12; }));
    QQuickItem* fold = find<QQuickItem>(find("click"), "syncFold");
    ASSERT_TRUE(vellor::test::waitFor([&] { return fold->opacity() == 1.0; }));
    // Longer than the 0.3 s that a pulse takes to ease.
    vellor::test::pumpEvents(std::chrono::milliseconds(400)); // the beat lights settle

    const QImage shot = view_->grabWindow();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(vellor::test::outputDir() + QStringLiteral("/mixer_strips.png")));

    // The grab is in device pixels while items are measured in logical ones. On a display with
    // ratio 2 the picture is 1390 wide for a view of 695, and positions have to be doubled.
    const double scale = double(shot.width()) / view_->width();
    const auto pixel = [&](QQuickItem* item, QPointF local) {
        return shot.pixelColor((item->mapToScene(local) * scale).toPoint());
    };
    using namespace ui::palette;
    // "other" is left out, because its bar is dimmed by the mute and gets a check of its own
    // below.
    for (const auto& [name, colour] : std::map<const char*, ui::Rgb>{
             {"vocals", voxColor}, {"bass", bassColor}, {"drums", drumColor}, {"guitar", gtrColor}, {"piano", keysColor}}) {
        QQuickItem* bar = find<QQuickItem>(find(name), "colourBar");
        EXPECT_TRUE(near(pixel(bar, {bar->width() / 2, 1.5}), ui::toColor(colour))) << name;
    }
    // 20 x log10(0.86) is -1.31.
    EXPECT_EQ(text(find<QQuickItem>(find("vocals"), "gain")), QStringLiteral("-1.3"));
    // The muted stem's bar is dim, the meter's first segment lit green, its last dark.
    QQuickItem* otherBar = find<QQuickItem>(find("other"), "colourBar");
    EXPECT_LT(pixel(otherBar, {otherBar->width() / 2, 1.5}).lightness(), 60);
    EXPECT_TRUE(near(pixel(meter, meter->segmentRect(0).center()), ui::toColor(vuGreen)));
    // Index 11 is the twelfth segment, the last one lit and the first above the eleven green ones.
    // Index 15 is the top of the sixteen and stays dark.
    EXPECT_TRUE(near(pixel(meter, meter->segmentRect(11).center()), ui::toColor(vuAmber)));
    EXPECT_LT(pixel(meter, meter->segmentRect(15).center()).lightness(), 60);
}

} // namespace
} // namespace vellor::mixer
