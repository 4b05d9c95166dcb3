#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The misbehaviour a test asked for, per request-target prefix: which requests get a broken answer, and how many.
class FaultTable
{
public:
    enum class Mode
    {
        None,
        // Status 500 with an error page.
        ServerError,
        // Headers and half the body, then ten seconds of silence, then the rest.
        Stall,
        // Headers and half the body, then the connection is closed.
        Reset,
        // Status 200 with nothing in it: a result page without rows, a detail page without phone numbers, a
        // picture of no bytes.
        Empty,
        // Headers at once, then the body one byte a second.
        Trickle,
        // Result pages from the second on link forward to the page before them (Mobile, Autoscout24): a walk that
        // follows forward links goes round between the first pages.
        Loop
    };

    // "500", "stall", "reset", "empty", "trickle", "loop", "none"
    static std::optional<Mode> parse(std::string_view text);

    // Requests whose target starts with prefix get mode, the next count of them (0: every one until cleared).
    // Mode::None clears the prefix.
    void set(const std::string& prefix, Mode mode, std::uint64_t count);
    void clearAll();
    // The fault for one request, counted: the longest matching prefix wins.
    Mode take(std::string_view target);

private:
    struct Fault
    {
        std::string prefix;
        Mode mode = Mode::None;
        // 0: no limit.
        std::uint64_t remaining = 0;
    };

    std::mutex m_mutex;
    std::vector<Fault> m_faults;
};
