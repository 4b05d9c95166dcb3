#include "RequestLog.h"

void RequestLog::add(std::string line)
{
    std::lock_guard lock(m_mutex);
    if (m_lines.size() == capacity)
        m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

std::string RequestLog::text() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const std::string& line : m_lines)
        text.append(line).push_back('\n');
    return text;
}

void RequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}
