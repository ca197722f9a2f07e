/*
 * Checks the virtual-time scheduler and the notification center that other tests depend on. Work
 * runs only when a test advances the clock, and an observer receives posts only while its token
 * lives.
 */
#include <gtest/gtest.h>

#include "core/NotificationCenter.h"
#include "fakes/ManualScheduler.h"

using namespace vextil;
using namespace std::chrono_literals;

TEST(ManualScheduler, RunsDelayedWorkInDueOrderUnderVirtualTime) {
    fakes::ManualScheduler s;
    std::vector<int> order;
    s.postMainAfter(0.2s, [&] { order.push_back(2); });
    s.postMainAfter(0.1s, [&] { order.push_back(1); });
    auto cancelled = s.postMainAfter(0.15s, [&] { order.push_back(99); });
    cancelled->cancel();
    s.postMain([&] { order.push_back(0); });
    // Runs the undelayed task first and then the one due exactly at 0.1 s, so the limit is
    // inclusive.
    s.advance(0.1s);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    s.advance(1s);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(s.monotonic().count(), 1.1);
}

TEST(ManualScheduler, RepeatingTimerFiresEachIntervalUntilCancelled) {
    fakes::ManualScheduler s;
    int fired = 0;
    auto timer = s.repeatMain(1.5s, [&] { ++fired; });
    s.advance(4.6s);
    // Due at 1.5, 3.0 and 4.5 s, so three firings fit into 4.6 s.
    EXPECT_EQ(fired, 3);
    timer->cancel();
    s.advance(10s);
    EXPECT_EQ(fired, 3);
}

TEST(NotificationCenter, DeliversPayloadUntilTokenIsDropped) {
    NotificationCenter center;
    int seen = 0;
    {
        auto token = center.observe("dictionariesDidReload", Delivery::PosterThread, [&](const Notification& n) {
            // A string read as bool gives no value. If it were read as false, it would add 10 and
            // the final sum would not be 1.
            if (auto v = n.get<bool>("hasPermissions")) seen += *v ? 1 : 10;
        });
        center.post("dictionariesDidReload", {{"hasPermissions", true}});
        center.post("other");
        center.post("dictionariesDidReload", {{"hasPermissions", std::string("mistyped")}});
    }
    // The token went out of scope with the block above, so this post reaches nobody.
    center.post("dictionariesDidReload", {{"hasPermissions", true}});
    EXPECT_EQ(seen, 1);
}

