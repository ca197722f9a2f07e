// What the program's entry decides before any service exists: the kind of
// session, and SIGTERM/SIGINT turned into a call on the event loop.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <csignal>
#include <map>
#include <string>

#include "WidgetTestSupport.h"
#include "app/DesktopSession.h"
#include "app/TerminationSignals.h"

namespace vextil {
namespace {

// A session type, when given, outweighs WAYLAND_DISPLAY. DISPLAY alone settles whether there is an
// X display, and an empty value counts as absent.
TEST(DesktopSession, WaylandIsToldFromTheSessionTypeOrItsSocket) {
    struct Case {
        std::map<std::string, std::string> env;
        bool wayland;
        bool display;
    } cases[] = {
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false, true},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, true},
        {{{"XDG_SESSION_TYPE", "wayland"}}, true, false},
        // No session type (a bare login, a script): the socket tells.
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, true, true},
        // An X11 session with a nested Wayland compositor stays X11.
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}, false, true},
        {{{"DISPLAY", ""}}, false, false},
        {{}, false, false},
    };
    for (const auto& c : cases) {
        // The lookup behaves like getenv, with null for an unset name, so the machine's real
        // variables cannot sway the result. The returned pointer stays valid because the case
        // outlives the call.
        auto session = DesktopSession::fromEnvironment([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        std::string label;
        for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
        EXPECT_EQ(session.isWayland(), c.wayland) << label;
        EXPECT_EQ(session.hasXDisplay(), c.display) << label;
    }
}

// Turns the event loop in slices of up to 10 ms until the condition holds or 2 seconds pass.
// Asking once more at the end lets a change made by the last slice count.
bool pumpUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(TerminationSignals, SigtermAndSigintArriveOnTheEventLoopAndTheOldHandlersComeBack) {
    widgettest::widgetTestApplication();
    struct sigaction before {};
    // With a null new action, sigaction reports the current handler and leaves it in place.
    sigaction(SIGTERM, nullptr, &before);
    std::vector<int> received;
    {
        TerminationSignals signalsOnLoop([&](int s) { received.push_back(s); });
        ASSERT_TRUE(signalsOnLoop.isActive());
        ::raise(SIGTERM);
        ::raise(SIGINT);
        // raise() returns after the handler has run, so a callback made straight from the handler
        // would already be in the list.
        EXPECT_TRUE(received.empty()) << "handled on the loop, not in the signal handler";
        EXPECT_TRUE(pumpUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));

        // The first instance is still alive here. Leaving the scope destroys the inactive one
        // first, and that must not disturb the handlers the first one puts back.
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.isActive()) << "one instance at a time";
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

} // namespace
} // namespace vextil
