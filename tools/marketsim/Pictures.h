#pragma once

#include "Listing.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

// The listing pictures: a drawing of the car in its paint, as a JPEG of exactly the listing's picture size, so tests
// can put a picture just below or at the size limit of the watcher. A new listing's picture is asked for by every
// watcher at about the same time, so the recent ones are kept instead of being drawn again.
class Pictures
{
public:
    // Smaller pictures cannot be made; a listing asking for less gets the smallest possible one.
    static constexpr std::size_t smallestBytes = 1000;
    static constexpr std::size_t largestBytes = 5000000;

    std::shared_ptr<const std::string> jpeg(const Listing& listing);

    static std::string draw(const Listing& listing);

private:
    static constexpr std::size_t keptBytes = 32 * 1024 * 1024;

    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<const std::string>> m_kept;
    // Oldest first.
    std::deque<std::uint64_t> m_order;
    std::size_t m_keptSize = 0;
};
