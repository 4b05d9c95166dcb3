#pragma once

#include "scanners/StoredListings.h"

#include <QSqlDatabase>

#include <memory>
#include <mutex>
#include <optional>

// The stored listings as one search found them, read once for all of its scanners. At a million
// listings a private copy per scanner would cost every scanner most of a second and 32 MB.
//
// The first scanner to start fixes which rows belong to the search's listings: those up to the
// highest F_ID stored then (F_ID counts up and is never given again). Each scanner reads for itself
// what was stored after that up to its own start (StoredListings::readSince), so it knows exactly
// what was stored before it started. The rows up to the boundary are read once, when the first
// scanner needs them to judge a listing: by then every scanner has asked for its first page, the
// reading does not hold them up. The others wait for that reading and share it. One object per
// search; the last scanner to let go of it frees the listings.
class SharedStoredListings
{
public:
    // The highest F_ID of the search's listings, fixed at the first call. Throws DatabaseError.
    qint64 boundary(QSqlDatabase& db);
    // The listings up to the boundary, read at the first call. Throws DatabaseError; a later call
    // tries again.
    std::shared_ptr<const StoredListings> get(QSqlDatabase& db);

private:
    std::mutex m_lock;
    std::optional<qint64> m_boundary;
    std::shared_ptr<const StoredListings> m_listings;
};
