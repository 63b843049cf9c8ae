/*
 * Builds the main window from QML, reports what went wrong while loading, and then shows, queries
 * or grabs it. load() has to succeed first: it sets the window pointer that the other methods
 * test, and without a window they do nothing or return an empty or false result. The engine owns
 * the window, so the raw pointer is good for as long as the engine lives. The splash's end travels
 * from the QML root through this object's own signal, which also triggers the optional grab.
 */
#include "app/window/WindowHost.h"

#include "app/state/StateModule.h"
#include "app/window/WindowGeometry.h"
#include "app/window/WindowModule.h"
#include "platform/core/Log.h"

#include <QBuffer>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSaveFile>
#include <QTimer>

#include <memory>

namespace vellor::window {

WindowHost::WindowHost(AppState& appState, QObject* parent) : QObject(parent), appState_(appState) {}

// Defined here, where QQmlApplicationEngine is a complete type, because the header only
// forward-declares it and unique_ptr needs the full type to delete it.
WindowHost::~WindowHost() = default;

bool WindowHost::load() {
    registerTypes();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    QStringList errors;
    connect(engine_.get(), &QQmlApplicationEngine::warnings, this, [&errors](const QList<QQmlError>& warnings) {
        for (const QQmlError& w : warnings) errors << w.toString();
    });
    // The state goes in before the QML is loaded, so bindings can find it when they are first
    // evaluated.
    state::provideAppState(*engine_, appState_);
    engine_->load(QUrl(QString::fromLatin1(kMainQml)));
    // The handler writes to the local `errors` by reference, so it must be gone before load()
    // returns.
    disconnect(engine_.get(), &QQmlApplicationEngine::warnings, this, nullptr);

    window_ = engine_->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    if (!window_) {
        log("MainWindow", QStringLiteral("❌ Could not build the main window: ") +
                              (errors.isEmpty() ? QStringLiteral("no window") : errors.join(QStringLiteral("; "))));
        return false;
    }
    for (const QString& e : errors) log("MainWindow", QStringLiteral("⚠️ ") + e);

    // The signal is declared in QML and has no C++ member to point to, hence the connection by
    // name, resolved at run time.
    connect(window_, SIGNAL(splashFinished()), this, SIGNAL(splashFinished()));
    // When the window is first on screen (how long a launch takes to show
    // something is read from this line).
    auto first = std::make_shared<QMetaObject::Connection>();
    *first = connect(window_, &QQuickWindow::frameSwapped, this, [this, first] {
        // frameSwapped comes with each frame; dropping the connection here keeps the log to the
        // first. The handle is shared because the lambda is created before connect() returns it.
        disconnect(*first);
        log("MainWindow", QStringLiteral("🪟 First frame shown (%1 scene graph)").arg(sceneGraphName()));
    });
    const QString grabPath = qEnvironmentVariable(kGrabVariable);
    if (!grabPath.isEmpty()) {
        connect(this, &WindowHost::splashFinished, this, [this, grabPath] {
            // One more frame, so the grab shows the content's last fade step.
            QTimer::singleShot(50, this, [this, grabPath] {
                if (saveGrab(grabPath)) log("MainWindow", QStringLiteral("🖼️ Saved window grab: ") + grabPath);
            });
        });
    }
    return true;
}

QString WindowHost::sceneGraphName() const {
    if (!window_) return {};
    switch (window_->rendererInterface()->graphicsApi()) {
    case QSGRendererInterface::Software: return QStringLiteral("software");
    case QSGRendererInterface::OpenGL: return QStringLiteral("OpenGL");
    case QSGRendererInterface::Vulkan: return QStringLiteral("Vulkan");
    default: return QStringLiteral("other");
    }
}

void WindowHost::show() {
    if (!window_) return;
    // Placed while still hidden, so the window appears at its final size and position.
    placeWindow(*window_);
    window_->show();
}

void WindowHost::openSetupWizard() {
    if (window_) window_->setProperty("showSetupWizard", true);
}

bool WindowHost::splashShowing() const { return window_ && window_->property("showSplash").toBool(); }

bool WindowHost::saveGrab(const QString& path) const {
    if (!window_) return false;
    const QImage image = window_->grabWindow();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, so its full size can be checked against what was
    // written. QSaveFile replaces the target at commit(); a failure before that leaves an existing
    // file as it was.
    QSaveFile file(path);
    if (image.isNull() || !image.save(&buffer, "PNG") || !file.open(QIODevice::WriteOnly) ||
        file.write(png) != png.size() || !file.commit()) {
        log("MainWindow", QStringLiteral("❌ Could not save the window grab: ") + path);
        return false;
    }
    return true;
}

} // namespace vellor::window
