/*
 * Checks how a session table lets sessions go: by making room when it is full, by closing on
 * request, and by expiry of idle ones.
 */
#include "server/ServerSessions.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cu;

TEST(ServerSessions, TheLeastRecentlyUsedMakesRoom) {
    TServerSessions sessions(std::chrono::hours(1), 2);
    std::vector<int64_t> closed;
    const auto note = [&](int64_t id) { closed.push_back(id); };
    const int64_t a = sessions.Open("a", note);
    const int64_t b = sessions.Open("b", note);
    // Let the clock move so that "a" is the more recently used one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asking for the user counts as use. Without this call "a", opened first, would be the one to
    // go.
    EXPECT_EQ(sessions.UserOf(a), "a");
    const int64_t c = sessions.Open("c", note);
    EXPECT_EQ(closed, std::vector<int64_t>{b});
    EXPECT_EQ(sessions.UserOf(b), std::nullopt);
    EXPECT_EQ(sessions.UserOf(a), "a");
    EXPECT_EQ(sessions.UserOf(c), "c");
    EXPECT_TRUE(sessions.Close(a));
    EXPECT_FALSE(sessions.Close(a));
}

TEST(ServerSessions, IdleSessionsExpire) {
    // With an idle time of zero, a pause of 2 ms is already too long.
    TServerSessions sessions(std::chrono::seconds(0));
    const int64_t a = sessions.Open("a", [](int64_t) {});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sessions.UserOf(a), std::nullopt);
}
