/*
 * Keeps the latest requests, each with its cookies and the milliseconds since the log was created.
 * One mutex guards add, text and clear, so several threads may use them.
 */
#include "RequestLog.h"

RequestLog::RequestLog() : m_start(std::chrono::steady_clock::now()) {}

void RequestLog::add(std::string line, std::string cookies)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    std::lock_guard lock(m_mutex);
    // When the log is full, the oldest entry is dropped first, so it never holds more than
    // capacity entries.
    if (m_entries.size() == capacity)
        m_entries.pop_front();
    m_entries.push_back({elapsed.count(), std::move(line), std::move(cookies)});
}

std::string RequestLog::text(bool withTimes, bool withCookies) const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const Entry& entry : m_entries) {
        // Each line reads "milliseconds request<TAB>cookies", with the time and the cookies
        // present only when asked for.
        if (withTimes)
            text.append(std::to_string(entry.milliseconds)).push_back(' ');
        text.append(entry.line);
        if (withCookies)
            text.append("\t").append(entry.cookies);
        text.push_back('\n');
    }
    return text;
}

void RequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}
