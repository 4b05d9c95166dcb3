#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The request to stop a search, set by the program and read by its scanners. A scanner waiting for
// its next pass sleeps on it rather than looking every few milliseconds: two hundred idle scanners
// then cost nothing between passes, and a stop still wakes each of them at once.
class StopFlag
{
public:
    // Sets the flag and wakes every waiting scanner.
    void request();
    // For the next search.
    void clear();
    bool isSet() const { return m_set.load(); }
    // Waits until the flag is set or the delay has passed; true when it is set.
    bool waitFor(std::chrono::milliseconds delay) const;

private:
    std::atomic<bool> m_set{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
};
