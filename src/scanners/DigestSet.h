#pragma once

#include "scanners/ListingDigest.h"

#include <cstddef>
#include <span>
#include <vector>

// A set of listing digests: open addressing with linear probing, at most half full, an all-zero slot
// empty. 32 bytes a listing; a test makes no allocation.
class DigestSet
{
public:
    // Makes room for this many digests at once, so that filling the set never rehashes.
    void reserve(std::size_t count);
    void insert(const ListingDigest& digest);
    // The same for many at once: their slots are fetched from memory together, not one miss after another, which
    // in a large set is most of the time an insert takes.
    void insertAll(std::span<const ListingDigest> digests);
    bool contains(const ListingDigest& digest) const;
    std::size_t size() const { return m_size; }

private:
    void rehash(std::size_t slotCount);

    std::vector<ListingDigest> m_slots;
    std::size_t m_size = 0;
};
