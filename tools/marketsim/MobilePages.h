#pragma once

#include "MarketPages.h"

#include <string>

// The HTML of the simulated Mobile marketplace, shaped as the watcher's Mobile rules read real pages: a table whose
// first plain row is a header and every further plain row one listing, a description block with the title link,
// price, mileage and registration cells, the postal code between the first two line breaks of the row, the
// picture tag, the forward link, the hit count and the refine link; with comments, entities, UTF-8 umlauts, CR LF
// line ends and tabs as the real pages have them.
class MobilePages final : public MarketPages
{
public:
    // hostName: what absolute links start with after "http://", such as "127.0.0.1:8080".
    explicit MobilePages(std::string hostName);

    // "/fahrzeuge/searchresults.html": a price sort gives a price order, anything else newest first.
    std::optional<ResultRequest> resultRequest(std::string_view path, const SearchQuery& query,
                                               int defaultPageSize) const override;
    std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const override;
    // "/fahrzeuge/search.html": make, maxPrice; sends isSearchRequest=true and a price sort, cheapest first.
    bool isSearchForm(std::string_view path, bool withQuery) const override;
    std::string searchFormPage() const override;
    // "/fahrzeuge/showDetails.html?id=ID"
    std::optional<std::uint64_t> detailId(std::string_view path, const std::string& idParameter) const override;
    std::string detailPage(const Listing& listing, bool phones) const override;
    std::string pictureUrl(const Listing& listing) const override;

private:
    void appendRow(std::string& html, const Listing& listing) const;
    static std::string resultLink(const SearchQuery& query, int page);

    std::string m_hostName;
};
