#pragma once

#include "scanners/StoredListings.h"

#include <QSqlDatabase>

#include <memory>
#include <mutex>

// The stored listings as one search found them, read once for all of its scanners: the first
// scanner to ask reads the table, the others wait for it and share what it read. At a million
// listings a private copy per scanner would cost every scanner most of a second and 32 MB.
//
// A scanner that shares it still knows every listing stored before it started: what was stored
// after the reading it adds itself (StoredListings::readSince). One object per search; the last
// scanner to let go of it frees the listings.
class SharedStoredListings
{
public:
    // Throws DatabaseError; a later call tries again.
    std::shared_ptr<const StoredListings> get(QSqlDatabase& db);

private:
    std::mutex m_lock;
    std::shared_ptr<const StoredListings> m_listings;
};
