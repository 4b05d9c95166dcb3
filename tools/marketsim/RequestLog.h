#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// What clients asked for, one line per request ("GET /fahrzeuge/searchresults.html?..."), with the time it came
// in, so a test can check which pages, detail pages and pictures a watcher fetched, and how they were spread over
// time, and which cookies it carried. Holds the newest lines only, so a simulator left running for days does not grow
// without end.
class RequestLog
{
public:
    static constexpr std::size_t capacity = 200000;

    RequestLog();

    // cookies: the request's Cookie header, empty without one.
    void add(std::string line, std::string cookies = {});
    // Every line, each ending in a line feed, oldest first. withTimes: each begins with the milliseconds from the
    // log's start (a steady clock) to the request, and a blank. withCookies: each ends in a tab and the Cookie
    // header (nothing after the tab without one).
    std::string text(bool withTimes = false, bool withCookies = false) const;
    void clear();

private:
    struct Entry
    {
        std::int64_t milliseconds = 0;
        std::string line;
        std::string cookies;
    };

    const std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
};
