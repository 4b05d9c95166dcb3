#pragma once

#include "scanners/DigestSet.h"

#include <QSqlDatabase>

#include <memory>
#include <optional>

// The keys of every listing stored at one moment, or of those up to a given F_ID, and the highest
// F_ID they cover. Immutable once read, so any number of scanner threads may test it at once
// without a lock.
//
// F_ID counts up and is never given again (AUTOINCREMENT), so the rows stored after the moment
// are exactly those with a higher F_ID: readSince adds them to a set of a scanner's own.
class StoredListings
{
public:
    // Reads the key columns of every stored listing, or of those up to the F_ID upToId. Throws
    // DatabaseError.
    static std::shared_ptr<const StoredListings> read(QSqlDatabase& db, std::optional<qint64> upToId = std::nullopt);

    // Adds the keys of the rows with an F_ID above afterId; returns the highest F_ID read, afterId
    // when there is none. Throws DatabaseError.
    static qint64 readSince(QSqlDatabase& db, qint64 afterId, DigestSet& into);

    // The highest F_ID stored now, 0 in an empty table. Throws DatabaseError.
    static qint64 lastIdNow(QSqlDatabase& db);

    bool contains(const ListingDigest& digest) const { return m_digests.contains(digest); }
    std::size_t size() const { return m_digests.size(); }
    qint64 lastId() const { return m_lastId; }

private:
    static qint64 readRange(QSqlDatabase& db, qint64 afterId, qint64 upToId, DigestSet& into);

    DigestSet m_digests;
    qint64 m_lastId = 0;
};
