// The real program as the launch tests start it, printing what its window's
// banner says: "banner: <text>" once the window is open and at each change
// ("banner: " when it says nothing). On request, through its environment:
//   VELLOR_TEST_STUCK_OUTPUT=1   its one output device, real-time, never
//                                returns from its stop
//   VELLOR_TEST_HOLD_QUIT=<file> once a quit has begun it prints
//                                "quit begun" and goes on only when <file>
//                                exists (a minute at most)
#include "app/state/AppState.h"
#include "app/window/Program.h"
#include "platform/audio/DeviceProvider.h"

#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <future>

namespace {

using namespace vellor;

// Starts as a device does; its stop waits for what never comes.
class StuckSink final : public audio::AudioSink {
public:
    Status start(audio::AudioGraph& graph) override {
        setLeadFor(graph, true, audio::kDeviceBlockFrames);
        running_ = true;
        return {};
    }
    void stop() override {
        if (!running_) return;
        std::puts("output stopping");
        std::fflush(stdout);
        never_.get_future().wait();
    }
    bool isRunning() const override { return running_; }
    int channelCount() const override { return 2; }
    bool isRealTime() const override { return true; }
    QString name() const override { return QStringLiteral("Stuck"); }

private:
    bool running_ = false;
    std::promise<void> never_;
};

class StuckDevices final : public audio::DeviceProvider {
public:
    Result<std::vector<audio::OutputDeviceInfo>, audio::DeviceError> outputDevices(bool) override {
        return std::vector<audio::OutputDeviceInfo>{device()};
    }
    std::optional<QString> defaultOutputUid() override { return device().uid; }
    Result<std::unique_ptr<audio::AudioSink>, audio::DeviceError> openSink(const QString&, int, double) override {
        return std::unique_ptr<audio::AudioSink>(std::make_unique<StuckSink>());
    }

private:
    static audio::OutputDeviceInfo device() {
        return {QStringLiteral("Test: Stuck"), QStringLiteral("Stuck"), QStringLiteral("Test"), 2};
    }
};

void printBanner(AppState& app) {
    std::printf("banner: %s\n", app.effectsMix().saveProblem().toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    window::ProgramHooks hooks;
    hooks.started = [](AppState& app) {
        printBanner(app);
        QObject::connect(&app.effectsMix(), &EffectsMixState::saveProblemChanged, &app, [&app] { printBanner(app); });
    };
    if (qEnvironmentVariable("VELLOR_TEST_STUCK_OUTPUT") == QLatin1String("1"))
        hooks.devices = std::make_shared<StuckDevices>();
    if (const QString hold = qEnvironmentVariable("VELLOR_TEST_HOLD_QUIT"); !hold.isEmpty()) {
        hooks.quitting = [hold] {
            std::puts("quit begun");
            std::fflush(stdout);
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!QFileInfo::exists(hold) && std::chrono::steady_clock::now() < until) QThread::msleep(20);
        };
    }
    return window::runProgram(argc, argv, hooks);
}
