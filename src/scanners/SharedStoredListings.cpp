#include "SharedStoredListings.h"

qint64 SharedStoredListings::boundary(QSqlDatabase& db)
{
    const std::lock_guard guard(m_lock);
    if (!m_boundary)
        m_boundary = StoredListings::lastIdNow(db);
    return *m_boundary;
}

std::shared_ptr<const StoredListings> SharedStoredListings::get(QSqlDatabase& db)
{
    // Held while the first reader reads: the others need its result, not a second reading.
    const std::lock_guard guard(m_lock);
    if (!m_boundary)
        m_boundary = StoredListings::lastIdNow(db);
    if (!m_listings)
        m_listings = StoredListings::read(db, *m_boundary);
    return m_listings;
}
