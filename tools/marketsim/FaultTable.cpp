/*
 * Keeps the faults a test asked for as a mutex-guarded list of target prefixes, each with a mode
 * and a remaining count. set replaces whatever the same prefix held before. take is called once
 * per request: it picks the longest prefix the target starts with, counts it down, and drops it
 * when its count runs out. parse turns the control words into modes.
 */
#include "FaultTable.h"

#include <algorithm>

std::optional<FaultTable::Mode> FaultTable::parse(std::string_view text)
{
    if (text == "500")
        return Mode::ServerError;
    if (text == "stall")
        return Mode::Stall;
    if (text == "reset")
        return Mode::Reset;
    if (text == "empty")
        return Mode::Empty;
    if (text == "trickle")
        return Mode::Trickle;
    if (text == "loop")
        return Mode::Loop;
    if (text == "none")
        return Mode::None;
    return std::nullopt;
}

void FaultTable::set(const std::string& prefix, Mode mode, std::uint64_t count)
{
    std::lock_guard lock(m_mutex);
    // Erasing first keeps at most one entry per prefix. It also makes Mode::None a plain removal.
    std::erase_if(m_faults, [&prefix](const Fault& fault) { return fault.prefix == prefix; });
    if (mode != Mode::None)
        m_faults.push_back({prefix, mode, count});
}

void FaultTable::clearAll()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

FaultTable::Mode FaultTable::take(std::string_view target)
{
    std::lock_guard lock(m_mutex);
    auto best = m_faults.end();
    for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault)
        if (target.starts_with(fault->prefix) && (best == m_faults.end() || fault->prefix.size() > best->prefix.size()))
            best = fault;
    if (best == m_faults.end())
        return Mode::None;
    // The mode is copied before the erase below, because erasing invalidates best. With count 3,
    // the third matching request still gets the fault and then removes it; remaining 0 is never
    // counted down, so that fault stays until cleared.
    const Mode mode = best->mode;
    if (best->remaining > 0 && --best->remaining == 0)
        m_faults.erase(best);
    return mode;
}
