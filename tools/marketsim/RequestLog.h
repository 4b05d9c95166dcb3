#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

// What clients asked for, one line per request ("GET /fahrzeuge/searchresults.html?..."), so a test can check
// which pages, detail pages and pictures a watcher fetched. Holds the newest lines only, so a simulator left
// running for days does not grow without end.
class RequestLog
{
public:
    static constexpr std::size_t capacity = 200000;

    void add(std::string line);
    // Every line, each ending in a line feed, oldest first.
    std::string text() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
};
