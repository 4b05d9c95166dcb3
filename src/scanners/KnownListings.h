#pragma once

#include "scanners/DigestSet.h"
#include "scanners/StoredListings.h"

#include <QByteArrayView>
#include <QSqlDatabase>

#include <memory>
#include <optional>

class SharedStoredListings;

// The listings a scanner knows: those stored when it started, plus its own inserts. A listing is
// known when marketplace, title, mileage, first registration and price are all equal, texts as
// they are stored (cut to their columns), a missing number distinct from every number.
//
// The set never sees another scanner's later inserts, exactly like a private snapshot of the table.
// It is made of the stored listings its search reads once for every scanner, and a small set of its
// own: the rows stored between the search's start and the scanner's, and the scanner's inserts.
class KnownListings
{
public:
    // Reads the listings stored now, for this scanner alone. Throws DatabaseError.
    void load(QSqlDatabase& db);
    // Shares what the search reads: reads now only what was stored since the search's start; the
    // search's listings follow with finishLoading. Throws DatabaseError.
    void start(QSqlDatabase& db, SharedStoredListings& search);
    // Before the first test or insert: the search's listings, read by the first scanner that gets
    // here while the others wait. Does nothing once they are there. Throws DatabaseError.
    void finishLoading(QSqlDatabase& db);

    // Texts are page bytes (Windows-1252).
    bool contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                  QByteArrayView firstRegistration, std::optional<qint32> price) const;
    void insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                QByteArrayView firstRegistration, std::optional<qint32> price);

    // Listings known, counting one stored twice (before and after the search read the table) twice.
    std::size_t size() const { return (m_stored ? m_stored->size() : 0) + m_own.size(); }

private:
    SharedStoredListings* m_search = nullptr; // until its listings are here
    std::shared_ptr<const StoredListings> m_stored;
    DigestSet m_own;
};
