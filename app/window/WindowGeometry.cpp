/*
 * Works out where a window opens from the screen's available area and the rectangle kept in the
 * settings, and writes that rectangle back at quit. The rectangle arithmetic takes plain values
 * and touches no screen or window; placeWindow gathers the real ones, applies the result and hooks
 * up the saving. Reading and writing share one settings key, and both refuse invalid rectangles.
 */
#include "app/window/WindowGeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

namespace vellor::window {

namespace {

constexpr const char* kGeometryKey = "mainWindowGeometry";

QRect centredIn(const QRect& area, QSize size) {
    QRect r(QPoint(0, 0), size);
    r.moveCenter(area.center());
    return r;
}

// `r` shrunk to `area` and moved inside it.
QRect keptInside(const QRect& area, QRect r) {
    // Shrinking comes first: std::clamp needs a lower bound no greater than the upper one, which
    // holds once r fits the area. In an area 1280 wide starting at 0, an r 1200 wide may have its
    // left edge from 0 to 1279 - 1200 + 1 = 80.
    r.setSize(r.size().boundedTo(area.size()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() - r.height() + 1));
    return r;
}

} // namespace

QRect initialWindowGeometry(const QRect& available, const std::optional<QRect>& saved, QSize preferred) {
    if (!available.isValid()) return saved && saved->isValid() ? *saved : QRect(QPoint(0, 0), preferred);
    // A remembered place counts while its title bar's middle is on this area.
    if (saved && saved->isValid() && available.contains(QPoint(saved->center().x(), saved->top())))
        return keptInside(available, *saved);
    // With 1200 x 800 preferred and 1280 x 720 available at the origin, this gives 1200 x 720 at
    // (40, 0).
    return centredIn(available, preferred.boundedTo(available.size()));
}

QSize fittedMinimumSize(const QRect& available, QSize minimum) {
    return available.isValid() ? minimum.boundedTo(available.size()) : minimum;
}

std::optional<QRect> savedWindowGeometry(const QSettings& settings) {
    const QVariant v = settings.value(QLatin1String(kGeometryKey));
    // A missing key yields an invalid variant, which cannot convert.
    if (!v.canConvert<QRect>()) return std::nullopt;
    const QRect r = v.toRect();
    return r.isValid() ? std::optional<QRect>(r) : std::nullopt;
}

void saveWindowGeometry(QSettings& settings, const QRect& geometry) {
    if (geometry.isValid()) settings.setValue(QLatin1String(kGeometryKey), geometry);
}

void rememberWindowPlace(QSettings& settings, const QWindow& window) {
    if (window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    saveWindowGeometry(settings, window.geometry());
}

void placeWindow(QWindow& window) {
    const std::optional<QRect> saved = savedWindowGeometry(QSettings());
    // The screen the remembered place lies on, else the window's own.
    QScreen* screen = saved ? QGuiApplication::screenAt(QPoint(saved->center().x(), saved->top())) : nullptr;
    if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window.setMinimumSize(fittedMinimumSize(available));
    window.setGeometry(initialWindowGeometry(available, saved));

    // The window is the connection's context object: if it is destroyed before the application
    // quits, the connection goes with it and w is not used.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [w = &window] {
        QSettings settings;
        rememberWindowPlace(settings, *w);
    });
}

} // namespace vellor::window
