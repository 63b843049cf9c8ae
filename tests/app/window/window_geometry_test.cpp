// Where the main window opens: fitted to the screen's available area on a
// first launch, the last place restored on later ones while it is on screen.
#include "app/window/WindowGeometry.h"

#include <QSettings>
#include <QWindow>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vellor::window {
namespace {

// A window size is capped to the available area first and only then placed, which the rows show in
// numbers. On 1920x1080 the preferred 1200x800 sits at x = (1920 - 1200) / 2 = 360 and y = (1080 -
// 800) / 2 = 140. The saved 1000x700 at (600, 100) would end at 1600 and 800 on a 1280x720 screen,
// so it moves to 1280 - 1000 = 280 and 720 - 700 = 20 and keeps its size.
TEST(WindowGeometry, FitsTheScreenAndRestoresTheLastPlace) {
    struct Case {
        const char* what;
        QRect available;
        std::optional<QRect> saved;
        QRect expected;
    };
    // The panel takes the top 32 rows, so the area starts at y = 32 and its height is 720 - 32 =
    // 688.
    const QRect fullHd(0, 0, 1920, 1080), hd(0, 0, 1280, 720), hdUnderPanel(0, 32, 1280, 688);
    const Case cases[] = {
        {"first launch on a large screen: the preferred size, centred", fullHd, std::nullopt, QRect(360, 140, 1200, 800)},
        {"first launch on 1280x720: as tall as the screen", hd, std::nullopt, QRect(40, 0, 1200, 720)},
        {"a top panel: below it", hdUnderPanel, std::nullopt, QRect(40, 32, 1200, 688)},
        {"the last place on screen is restored", fullHd, QRect(100, 50, 1400, 900), QRect(100, 50, 1400, 900)},
        {"a last size larger than the screen shrinks", hd, QRect(0, 0, 1600, 1000), QRect(0, 0, 1280, 720)},
        {"a last place hanging off the edge is moved in", hd, QRect(600, 100, 1000, 700), QRect(280, 20, 1000, 700)},
        {"a last place on an unplugged monitor falls back", fullHd, QRect(2500, 100, 1200, 800), QRect(360, 140, 1200, 800)},
        {"an invalid last place falls back", hd, QRect(), QRect(40, 0, 1200, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = initialWindowGeometry(c.available, c.saved);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(c.available.contains(r));
    }
    // The minimum of 1000x700 is capped as well: under the panel its height drops to 688, or the
    // window could not fit the area.
    EXPECT_EQ(fittedMinimumSize(fullHd), QSize(1000, 700));
    EXPECT_EQ(fittedMinimumSize(hdUnderPanel), QSize(1000, 688));
}

TEST(WindowGeometry, RemembersThePlaceInTheSettings) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("v.ini"), QSettings::IniFormat);
    EXPECT_FALSE(savedWindowGeometry(settings));
    saveWindowGeometry(settings, QRect(10, 20, 1100, 750));
    EXPECT_EQ(savedWindowGeometry(settings), QRect(10, 20, 1100, 750));
    // This must be the key that saveWindowGeometry writes. Under another one the rectangle saved
    // above would still be read back and the next check would fail.
    settings.setValue("mainWindowGeometry", QStringLiteral("not a rectangle"));
    EXPECT_FALSE(savedWindowGeometry(settings));
}

// The place is kept when the application ends with its window closed (as
// it always is by then), but not while it is maximised or full screen.
TEST(WindowGeometry, ClosedWindowsKeepTheirPlaceMaximisedOnesDoNot) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        Qt::WindowStates states;
        bool kept;
    };
    for (const Case& c : {Case{"resized, then closed", Qt::WindowNoState, true},
                          Case{"active", Qt::WindowActive, true},
                          Case{"maximised", Qt::WindowMaximized, false},
                          Case{"full screen", Qt::WindowFullScreen, false},
                          Case{"minimised", Qt::WindowMinimized, false}}) {
        SCOPED_TRACE(c.what);
        // One settings file per row, so that a place kept by an earlier row can't be read back in
        // a row that expects none.
        QSettings settings(dir.filePath(QString::fromLatin1(c.what) + ".ini"), QSettings::IniFormat);
        QWindow window;
        window.setGeometry(QRect(30, 40, 1100, 760));
        window.setWindowStates(c.states);
        ASSERT_FALSE(window.isVisible());
        rememberWindowPlace(settings, window);
        EXPECT_EQ(savedWindowGeometry(settings).has_value(), c.kept);
        if (c.kept) EXPECT_EQ(savedWindowGeometry(settings), QRect(30, 40, 1100, 760));
    }
}

} // namespace
} // namespace vellor::window
