#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// What clients asked for, one line per request ("GET /fahrzeuge/searchresults.html?..."), with the time it came
// in, so a test can check which pages, detail pages and pictures a watcher fetched, and how they were spread over
// time. Holds the newest lines only, so a simulator left running for days does not grow without end.
class RequestLog
{
public:
    static constexpr std::size_t capacity = 200000;

    RequestLog();

    void add(std::string line);
    // Every line, each ending in a line feed, oldest first. withTimes: each begins with the milliseconds from the
    // log's start (a steady clock) to the request, and a blank.
    std::string text(bool withTimes = false) const;
    void clear();

private:
    struct Entry
    {
        std::int64_t milliseconds = 0;
        std::string line;
    };

    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};
