/*
 * Holds listing digests in one power-of-two table with linear probing, placed by the low bits of
 * each digest's low half. Insert doubles the table before it would pass half full, and rehash
 * refills a new table by inserting every stored digest again.
 */
#include "DigestSet.h"

#include <algorithm>
#include <bit>

namespace {

// A small start: most sets of a scanner hold only the few listings stored while it runs.
constexpr std::size_t kFirstSlotCount = 64;

std::size_t slotOf(const ListingDigest& digest, std::size_t slotCount)
{
    // Masking stands for modulo because the slot count is always a power of two: with 64 slots, a
    // low half of 0x1234 gives slot 0x34.
    return static_cast<std::size_t>(digest.low) & (slotCount - 1);
}

} // namespace

void DigestSet::reserve(std::size_t count)
{
    // Twice the count plus one keeps the set under half full: 100 digests ask for 201 slots,
    // rounded up to 256.
    const std::size_t wanted = std::bit_ceil(std::max(kFirstSlotCount, count * 2 + 1));
    if (wanted > m_slots.size())
        rehash(wanted);
}

void DigestSet::insert(const ListingDigest& digest)
{
    // Growing first keeps an empty slot free, which is what ends every probe loop.
    if ((m_size + 1) * 2 > m_slots.size())
        rehash(std::max(kFirstSlotCount, m_slots.size() * 2));
    std::size_t i = slotOf(digest, m_slots.size());
    for (; !m_slots[i].isEmpty(); i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == digest)
            return;
    }
    m_slots[i] = digest;
    ++m_size;
}

void DigestSet::insertAll(std::span<const ListingDigest> digests)
{
    reserve(m_size + digests.size());
    for (const ListingDigest& digest : digests)
        __builtin_prefetch(&m_slots[slotOf(digest, m_slots.size())]);
    for (const ListingDigest& digest : digests)
        insert(digest);
}

bool DigestSet::contains(const ListingDigest& digest) const
{
    if (m_slots.empty())
        return false;
    for (std::size_t i = slotOf(digest, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == digest)
            return true;
        if (m_slots[i].isEmpty())
            return false;
    }
}

void DigestSet::rehash(std::size_t slotCount)
{
    std::vector<ListingDigest> old(slotCount);
    old.swap(m_slots);
    m_size = 0;
    for (const ListingDigest& digest : old) {
        if (!digest.isEmpty())
            insert(digest);
    }
}
