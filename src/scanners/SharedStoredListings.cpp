#include "SharedStoredListings.h"

std::shared_ptr<const StoredListings> SharedStoredListings::get(QSqlDatabase& db)
{
    // Held while the first reader reads: the others need its result, not a second reading.
    const std::lock_guard guard(m_lock);
    if (!m_listings)
        m_listings = StoredListings::read(db);
    return m_listings;
}
