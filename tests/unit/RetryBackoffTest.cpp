/*
 * Checks that RetryBackoff's nextDelay doubles from its first delay up to a cap, is never shorter
 * than the search interval passed in, and starts over after reset.
 */
#include "scanners/RetryBackoff.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

TEST(RetryBackoff, DoublesFromFiveSecondsToFiveMinutesButNeverWaitsLessThanTheSearchInterval)
{
    const struct
    {
        std::chrono::seconds interval;
        std::vector<std::chrono::milliseconds> delays;
    } cases[] = {
        {0s, {5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s}},
        {30s, {30s, 30s, 30s, 40s, 80s}},
        {600s, {600s, 600s}},
    };
    for (const auto& c : cases) {
        RetryBackoff backoff;
        for (std::size_t retry = 0; retry < c.delays.size(); ++retry)
            EXPECT_EQ(backoff.nextDelay(c.interval), c.delays[retry]) << "interval " << c.interval.count() << " s";
    }
}

TEST(RetryBackoff, StartsAgainAfterASuccess)
{
    // With a first delay of 100 ms and a longest of 250 ms, the third doubling gives 400 ms, which
    // is cut to 250 ms.
    RetryBackoff backoff({.first = 100ms, .longest = 250ms});
    EXPECT_EQ(backoff.nextDelay(0s), 100ms);
    EXPECT_EQ(backoff.nextDelay(0s), 200ms);
    EXPECT_EQ(backoff.nextDelay(0s), 250ms);
    backoff.reset();
    EXPECT_EQ(backoff.nextDelay(0s), 100ms);
}
