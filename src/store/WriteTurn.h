#pragma once

#include <mutex>

// The scanner threads of this process write to the database one after another. SQLite lets one
// connection write at a time anyway, but makes the others wait in sleeps that grow to 100 ms: two
// hundred scanners starting at once would need seconds to get their first status written. Waiting
// here, a thread writes as soon as the one before it is done. Hold it for the write only.
class WriteTurn
{
public:
    WriteTurn() : m_turn(turn()) {}

private:
    static std::mutex& turn();

    std::lock_guard<std::mutex> m_turn;
};
