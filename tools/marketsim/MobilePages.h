#pragma once

#include "Catalogue.h"
#include "Listing.h"
#include "SearchQuery.h"

#include <string>

// The HTML of the simulated Mobile marketplace, shaped as the watcher's Mobile rules read real pages: a table whose
// first plain row is a header and every further plain row one listing, a description block with the title link,
// price, mileage and registration cells, the postal code between the first two line breaks of the row, the
// picture tag, the forward link, the hit count and the refine link; with comments, entities, UTF-8 umlauts, CR LF
// line ends and tabs as the real pages have them.
class MobilePages
{
public:
    // hostName: what absolute links start with after "http://", such as "127.0.0.1:8080".
    explicit MobilePages(std::string hostName);

    std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const;
    // phones: false leaves the contact block without any number.
    std::string detailPage(const Listing& listing, bool phones) const;
    std::string notFoundPage() const;
    std::string serverErrorPage() const;

    // Empty for a listing without picture.
    std::string pictureUrl(const Listing& listing) const;

    // 12500 -> "12.500"
    static std::string groupedNumber(long long value);

private:
    void appendRow(std::string& html, const Listing& listing) const;

    std::string m_hostName;
};
