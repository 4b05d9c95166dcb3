#include "scanners/RetryBackoff.h"

#include <algorithm>

RetryBackoff::RetryBackoff() : RetryBackoff(Policy()) {}

// Doubles the first wait once per earlier retry, stopping at the ceiling, then never returns less
// than the search interval.
std::chrono::milliseconds RetryBackoff::nextDelay(std::chrono::seconds searchInterval)
{
    std::chrono::milliseconds backoff = m_policy.first;
    // With the defaults, retries 0, 1 and 2 wait 5 s, 10 s and 20 s.
    for (int doubled = 0; doubled < m_retries && backoff < m_policy.longest; ++doubled)
        backoff *= 2;
    ++m_retries;
    backoff = std::min(backoff, m_policy.longest);
    return std::max<std::chrono::milliseconds>(backoff, searchInterval);
}
