#pragma once

#include <chrono>

// How long a scanner waits before it asks a marketplace again for a page that just failed (an error answer, or a
// page without any listing on it). Asking again at once would hammer a server that is down or blocking us, and get
// the user's address blocked; so the first retry waits a few seconds and every further retry of the same failure
// waits twice as long, up to a ceiling, and never less than the search interval.
class RetryBackoff
{
public:
    struct Policy
    {
        std::chrono::milliseconds first{std::chrono::seconds(5)};
        std::chrono::milliseconds longest{std::chrono::minutes(5)};
    };

    RetryBackoff();
    explicit RetryBackoff(Policy policy) : m_policy(policy) {}

    // The wait before the next retry; each call counts one more retry of the same failure.
    std::chrono::milliseconds nextDelay(std::chrono::seconds searchInterval);
    // The failure is over: the next one starts again at the first wait.
    void reset() { m_retries = 0; }

private:
    Policy m_policy;
    int m_retries = 0;
};
