/*
 * Runs DisplayReachable over a table of platform, Wayland and X11 settings, with a temporary
 * folder as the runtime folder.
 */
#include "TestEnv.h"
#include "app/qtloader/DisplayCheck.h"

#include <gtest/gtest.h>

using namespace cu;

TEST(DisplayReachable, ChoosesQtOnlyForADisplayThatCanBeOpened) {
    test::TempDir dir;
    // An empty plain file is enough for the Wayland cases: "wayland-7" is found through
    // XDG_RUNTIME_DIR or by its absolute path, while "wayland-8" has no file.
    std::ofstream(dir / "wayland-7") << "";
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
    const std::string absolute = dir / "wayland-7";
    const struct {
        const char* qpa;
        const char* wayland;
        const char* x11;
        bool reachable;
    } cases[] = {
        {"", "", "", false},
        {"offscreen", "", "", true},
        {"", "wayland-7", "", true},
        {"", "wayland-8", "", false},
        {"", absolute.c_str(), "", true},
        {"", "", ":987654", false}, // no such local X socket
        {"", "", ":987654.0", false},
        {"", "", "remotehost:10.0", true}, // not probed
        {"", "wayland-8", "remotehost:10.0", true},
    };
    for (const auto& c : cases) {
        // Each row sets all three variables, so values inherited from the developer's desktop
        // cannot decide the result.
        test::ScopedEnv qpa("QT_QPA_PLATFORM", c.qpa);
        test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        test::ScopedEnv x11("DISPLAY", c.x11);
        EXPECT_EQ(DisplayReachable(), c.reachable) << c.qpa << "|" << c.wayland << "|" << c.x11;
    }
}
