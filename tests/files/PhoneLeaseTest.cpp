// The one lease on the phone's one open file: one holder at a time (a use
// within its own use included), waiters in the order they asked, and a
// reader's kept file closed before any use but its own reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/PhoneLease.h"

namespace korvane {
namespace {

using files::PhoneLease;
using Purpose = PhoneLease::Purpose;

TEST(PhoneLease, OneHolderAtATimeAndTheWaitersGoInOrder) {
    PhoneLease lease;
    int mirror = 0, served = 0, tool = 0;
    std::vector<std::string> order;
    {
        auto use = lease.Take(&served, Purpose::Read);
        ASSERT_TRUE(use);
        EXPECT_TRUE(lease.Take(&served, Purpose::Change)) << "a use within its own use";
        EXPECT_FALSE(lease.Take(&mirror, Purpose::Change));
        EXPECT_TRUE(lease.HeldByAnother(&mirror));
        EXPECT_FALSE(lease.HeldByAnother(&served));
        lease.WhenFree([&] {
            order.push_back("mirror");
            // Takes the phone: the one behind it finds it taken and waits anew.
            auto again = lease.Take(&mirror, Purpose::Change);
            EXPECT_TRUE(again);
            EXPECT_FALSE(lease.Take(&tool, Purpose::Read));
        });
        lease.WhenFree([&] { order.push_back("tool"); });
        EXPECT_TRUE(order.empty()) << "nobody goes while the phone is in use";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"mirror", "tool"}));
    EXPECT_FALSE(lease.Held());

    // With a poster, the waiters run from it, outside the release.
    std::vector<std::function<void()>> posted;
    lease.SetLater([&](std::function<void()> work) { posted.push_back(std::move(work)); });
    {
        auto use = lease.Take(&mirror, Purpose::Change);
        lease.WhenFree([&] { order.push_back("later"); });
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(order.size(), 2u);
    posted[0]();
    EXPECT_EQ(order.back(), "later");
}

TEST(PhoneLease, AReadersKeptFileIsClosedForEveryUseButItsOwnReads) {
    PhoneLease lease;
    int reader = 0, mirror = 0;
    int closes = 0;
    const auto keep = [&] {
        lease.KeepOpen(&reader, [&] {
            ++closes;
            lease.Closed(&reader);
        });
    };
    struct Case {
        const void* Who;
        Purpose Use;
        int Closes;
    };
    for (const Case& c : {Case{&reader, Purpose::Read, 0}, Case{&reader, Purpose::Change, 1},
                          Case{&mirror, Purpose::Read, 1}, Case{&mirror, Purpose::Change, 1}}) {
        closes = 0;
        keep();
        EXPECT_TRUE(lease.Take(c.Who, c.Use));
        EXPECT_EQ(closes, c.Closes);
        EXPECT_TRUE(lease.Take(&mirror, Purpose::Change));
        EXPECT_EQ(closes, 1) << "closed once, and not again once closed";
    }
    // A reader that closed its file itself is not asked again.
    closes = 0;
    keep();
    lease.Closed(&reader);
    EXPECT_TRUE(lease.Take(&mirror, Purpose::Change));
    EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace korvane
