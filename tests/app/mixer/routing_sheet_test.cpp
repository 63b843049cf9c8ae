// The output-routing sheet over the real audio graph on offline devices: an
// eight-output device becomes the output when chosen, the click routed to
// outputs 3-4 is heard there and no longer on 1-2, and a device that cannot
// be opened leaves the output as it was and says why. A screenshot of the
// sheet goes to the test output folder.
#include "app/mixer/RoutingSheetModel.h"
#include "tests/app/mixer/MixerScreenRig.h"

namespace vellor::mixer::test {
namespace {

class RoutingSheet : public MixerScreenRig {
protected:
    void SetUp() override {
        devices->setDevices({audio::OfflineDevices::stereo(), audio::OfflineDevices::device("Quad", 4),
                             audio::OfflineDevices::device("Octo", 8)});
        devices->failOpening(QStringLiteral("Offline: Quad"), -9985);
        // Silent stems: whatever sounds is the click.
        writeSong({"a", 120, 4, 6, {"bass", "drums"}});
        for (const char* stem : {"stems/bass.wav", "stems/drums.wav"})
            ASSERT_TRUE(writeSineFile(file("a", stem), 100, 6, kRate, 0.0f));
        start();
        select("a");
        ASSERT_TRUE(showMixer());
        click(find("routing"));
        ASSERT_TRUE(screen->showRoutingSheet());
    }
    RoutingSheetModel* model() {
        return view->rootObject()->findChild<QObject*>("routingSheet")->property("routing").value<RoutingSheetModel*>();
    }
    QString pickerText(const char* name) {
        QQuickItem* picker = findInWindow(name);
        return picker ? picker->property("displayText").toString() : QString();
    }
    // Peak of each output over `seconds` of playback, the timers running alongside.
    std::vector<float> peaks(double seconds) {
        auto* sink = app->engine().audioEngine().offlineSink();
        std::vector<float> p(std::size_t(sink->channelCount()), 0.0f);
        for (std::int64_t done = 0; done < std::llround(seconds * kRate); done += 256) {
            const auto& out = sink->render(256);
            for (int c = 0; c < out.channels(); ++c)
                p[std::size_t(c)] = std::max(p[std::size_t(c)], test::peak(out, c));
            clock.advance(Scheduler::seconds(256.0 / kRate));
        }
        return p;
    }
};

TEST_F(RoutingSheet, ClickRoutedToOutputsThreeFourSoundsThereOnly) {
    EXPECT_FALSE(findInWindow("channelRouting")->isVisible());
    EXPECT_FALSE(findInWindow("autoRoute")->isVisible());
    EXPECT_EQ(text(findInWindow("routingInfoTitle")),
              "Connect a multi-output USB interface (Focusrite, MOTU, Behringer) for stem routing");

    // The eight-output device: the output now has eight channels.
    click(findInWindow("device_Octo"));
    ASSERT_EQ(app->engine().audioEngine().offlineSink()->channelCount(), 8);
    EXPECT_TRUE(findInWindow("channelRouting")->isVisible());
    EXPECT_EQ(text(findInWindow("routingInfoTitle")), "Multi-channel output ready");
    EXPECT_EQ(model()->pairLabels(), (QStringList{"Out 1-2", "Out 3-4", "Out 5-6", "Out 7-8"}));
    EXPECT_EQ(model()->rowNames(), QStringList{"click"});
    EXPECT_EQ(pickerText("picker_click"), "Out 1-2");

    // Auto-Route: the song's stems from 3-4 on; the click stays on 1-2.
    click(findInWindow("autoRoute"));
    EXPECT_EQ(model()->rowNames(), (QStringList{"click", "bass", "drums"}));
    EXPECT_EQ(pickerText("picker_bass"), "Out 3-4");
    EXPECT_EQ(pickerText("picker_drums"), "Out 5-6");
    grab("mixer_routing_sheet.png");

    // The click on the main outputs first.
    app->setCountInBars(0);
    app->setClickEnabled(true);
    app->play();
    auto before = peaks(1.2);
    EXPECT_GT(before[0], 0.01f);
    EXPECT_EQ(before[2], 0.0f);

    // Out 3-4 from the click's picker.
    QQuickItem* picker = findInWindow("picker_click");
    picker->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_Down);
    settle();
    EXPECT_EQ(app->engine().audioEngine().router().outputPair("click"), 1);
    EXPECT_EQ(pickerText("picker_click"), "Out 3-4");
    auto after = peaks(1.2);
    EXPECT_GT(after[2], 0.01f);
    EXPECT_GT(after[3], 0.01f);
    EXPECT_EQ(after[0], 0.0f);
    EXPECT_EQ(after[1], 0.0f);
    for (int c = 4; c < 8; ++c) EXPECT_EQ(after[std::size_t(c)], 0.0f) << c;
}

TEST_F(RoutingSheet, ADeviceThatCannotOpenLeavesTheOutputAndSaysWhy) {
    click(findInWindow("device_Octo"));
    click(findInWindow("device_Quad"));
    EXPECT_EQ(text(findInWindow("routingError")), "Could not open Quad: device refused");
    EXPECT_EQ(app->engine().audioEngine().router().selectedDevice()->name, "Octo");
    EXPECT_EQ(app->engine().audioEngine().offlineSink()->channelCount(), 8);
    const auto devices = model()->devices();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_TRUE(devices[2].selected);
    EXPECT_FALSE(devices[1].selected);
    EXPECT_TRUE(devices[1].multi);
    EXPECT_FALSE(devices[0].multi);
    EXPECT_EQ(devices[2].caption, "8 channels / 4 stereo pairs");
    // QML reads the same values.
    EXPECT_EQ(model()->deviceValues()[2].value<RoutingDevice>(), devices[2]);

    // A device that opens clears the message; Done closes the sheet.
    click(findInWindow("device_Offline"));
    EXPECT_TRUE(text(findInWindow("routingError")).isEmpty());
    EXPECT_EQ(app->engine().audioEngine().offlineSink()->channelCount(), 2);
    EXPECT_FALSE(findInWindow("channelRouting")->isVisible());
    click(findInWindow("routingDone"));
    EXPECT_FALSE(screen->showRoutingSheet());
}

} // namespace
} // namespace vellor::mixer::test
