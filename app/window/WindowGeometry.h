#pragma once
// Where the main window opens and what it remembers of its place.
//
// The first launch opens at the preferred size, shrunk to fit the screen's
// available area and centred in it, so a 1200 x 800 window never hangs below
// the edge of a 1280 x 720 screen. Later launches restore the size and
// position the window had when the application ended, as long as that place
// still lies on a screen (a monitor unplugged since falls back to the first
// launch's rule).
#include <QRect>
#include <QSize>

#include <optional>

class QSettings;
class QWindow;

namespace vellor::window {

inline constexpr QSize kPreferredWindowSize{1200, 800};
inline constexpr QSize kMinimumWindowSize{1000, 700};

// The geometry to open at on a screen whose available area is `available`.
// `saved` is the geometry remembered from the last run, if any. The result
// always lies inside `available`.
QRect initialWindowGeometry(const QRect& available, const std::optional<QRect>& saved,
                            QSize preferred = kPreferredWindowSize);

// The minimum size the window can keep on that area (never larger than it).
QSize fittedMinimumSize(const QRect& available, QSize minimum = kMinimumWindowSize);

// The remembered geometry ("mainWindowGeometry"), if any.
std::optional<QRect> savedWindowGeometry(const QSettings& settings);
void saveWindowGeometry(QSettings& settings, const QRect& geometry);

// Remembers the window's geometry unless it is maximised, full screen or
// minimised. It does not ask whether the window is shown "windowed": by the
// time the application ends the window is closed (hidden), and without a
// window manager nothing ever reports it as windowed.
void rememberWindowPlace(QSettings& settings, const QWindow& window);

// Places `window` by the rules above on the screen it is on and remembers its
// geometry when the application ends.
void placeWindow(QWindow& window);

} // namespace vellor::window
