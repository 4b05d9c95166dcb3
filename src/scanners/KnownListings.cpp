#include "KnownListings.h"

#include "scanners/SharedStoredListings.h"

void KnownListings::load(QSqlDatabase& db)
{
    loadSince(db, StoredListings::read(db));
}

void KnownListings::load(QSqlDatabase& db, SharedStoredListings& search)
{
    loadSince(db, search.get(db));
}

void KnownListings::loadSince(QSqlDatabase& db, std::shared_ptr<const StoredListings> stored)
{
    m_own = DigestSet();
    StoredListings::readSince(db, stored->lastId(), m_own);
    m_stored = std::move(stored);
}

bool KnownListings::contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                             QByteArrayView firstRegistration, std::optional<qint32> price) const
{
    const ListingDigest digest = ListingDigest::ofPageTexts(marketplace, title, mileage, firstRegistration, price);
    return m_own.contains(digest) || (m_stored && m_stored->contains(digest));
}

void KnownListings::insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                           QByteArrayView firstRegistration, std::optional<qint32> price)
{
    m_own.insert(ListingDigest::ofPageTexts(marketplace, title, mileage, firstRegistration, price));
}
