#pragma once
// The window's QML engine: loads the main window (Main.qml of module
// Vellor.Window, kMainQml) over the application state, which every view
// reaches as the singleton `AppState` (app/state/StateModule.h), and shows it.
//
// For tests and screenshots: when VELLOR_WINDOW_GRAB names a PNG file, the
// window is grabbed into it once the splash has gone and the content is fully
// shown (written whole, then logged "[MainWindow] 🖼️ Saved window grab: ").
#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace vellor {
class AppState;
}

namespace vellor::window {

inline constexpr const char* kGrabVariable = "VELLOR_WINDOW_GRAB";

class WindowHost : public QObject {
    Q_OBJECT
public:
    // `appState` must outlive the host.
    explicit WindowHost(AppState& appState, QObject* parent = nullptr);
    ~WindowHost() override;

    // Builds the window (hidden, the splash on top, the content invisible);
    // false, with the QML errors logged, when it cannot be built.
    bool load();
    // Shows the built window.
    void show();

    QQuickWindow* window() const { return window_; }
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    // Opens the setup wizard sheet.
    void openSetupWizard();
    bool splashShowing() const;
    // The scene graph the window renders with: "software", "OpenGL", …
    QString sceneGraphName() const;

    // Writes a grab of the window to a PNG file, whole or not at all.
    bool saveGrab(const QString& path) const;

signals:
    // The splash has gone and the content is fully shown.
    void splashFinished();

private:
    AppState& appState_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
};

} // namespace vellor::window
