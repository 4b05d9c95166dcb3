/*
 * Tests listing digests against two sets, a stored set and the scanner's own. load reads the
 * stored set for this scanner alone; start clears it, reads only the rows since the search's
 * boundary into the own set, and leaves the shared set to finishLoading, which has to run before
 * contains or insert.
 */
#include "KnownListings.h"

#include "scanners/SharedStoredListings.h"

void KnownListings::load(QSqlDatabase& db)
{
    m_search = nullptr;
    m_stored = StoredListings::read(db);
    m_own = DigestSet();
}

void KnownListings::start(QSqlDatabase& db, SharedStoredListings& search)
{
    m_stored.reset();
    m_own = DigestSet();
    StoredListings::readSince(db, search.boundary(db), m_own);
    m_search = &search;
}

void KnownListings::finishLoading(QSqlDatabase& db)
{
    if (!m_search)
        return;
    m_stored = m_search->get(db);
    m_search = nullptr;
}

bool KnownListings::contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                             QByteArrayView firstRegistration, std::optional<qint32> price) const
{
    const ListingDigest digest = ListingDigest::ofPageTexts(marketplace, title, mileage, firstRegistration, price);
    // Between start and finishLoading m_stored is null, so only the scanner's own digests count.
    return m_own.contains(digest) || (m_stored && m_stored->contains(digest));
}

void KnownListings::insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                           QByteArrayView firstRegistration, std::optional<qint32> price)
{
    m_own.insert(ListingDigest::ofPageTexts(marketplace, title, mileage, firstRegistration, price));
}
