// The icons as the application makes them, drawn: a window's and the tray's. An SVG file turns into
// pixels only through Qt's SVG plugins, which are packages of their own on Debian; a QIcon made without
// them is not null, yet draws nothing. The GNOME 48 tests run this program in the Debian 13 system too.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>

#include "shell/StatusTray.h"
#include "support/TestEnvironment.h"
#include "ui/Symbols.h"

using namespace vandrel;

namespace {

int drawnPixels(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
    return drawn;
}

}  // namespace

TEST(Icons, TheWindowIconAndEveryTrayIconDrawAtTitleBarSize) {
    test::TestWorld world;
    // A quarter of the square at least: each drawing fills most of it.
    constexpr int enough = 32 * 32 / 4;
    EXPECT_GT(drawnPixels(applicationIcon()), enough);

    StatusTray tray([] { return StatusMenuInput{}; }, [](StatusMenuAction, const std::string&) {});
    using Recording = StatusMenuInput::Recording;
    for (const auto recording : {Recording::idle, Recording::recording, Recording::transcribing}) {
        for (const bool loaded : {false, true}) {
            StatusMenuInput state;
            state.recordingState = recording;
            state.isModelLoaded = loaded;
            const auto icon = statusIconFor(state);
            tray.setIcon(icon);
            EXPECT_GT(drawnPixels(tray.trayIcon()->icon()), enough) << icon.symbol;
        }
    }
}
