#include "StopFlag.h"

void StopFlag::request()
{
    {
        // Set under the lock: a waiter between its test and its sleep would otherwise miss the wake-up.
        const std::lock_guard guard(m_lock);
        m_set = true;
    }
    m_changed.notify_all();
}

void StopFlag::clear()
{
    const std::lock_guard guard(m_lock);
    m_set = false;
}

bool StopFlag::waitFor(std::chrono::milliseconds delay) const
{
    // No wait (an interval of 0) takes no lock that every scanner would queue for.
    if (delay <= std::chrono::milliseconds::zero())
        return isSet();
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, delay, [this] { return m_set.load(); });
}
