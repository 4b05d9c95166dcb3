#pragma once

#include "MarketPages.h"

#include <string>

// The HTML of the simulated Autobild marketplace: one nested div block per listing that closes with three div end
// tags in a row (and nowhere else inside), holding in this order the price ("12.345,00 EUR"), the detail link with
// a title attribute ("title, details"), mileage, registration ("05 / 2004"), the picture on the image host and the
// seller's postal code and town; the vehicle count in bold before " Inserate"; paging links whose second-to-last
// names the next page; detail pages that show the first phone number twice, then the second.
class AutobildPages final : public MarketPages
{
public:
    // hostName: the listing host of absolute links; imageHostName: the host of the picture addresses.
    AutobildPages(std::string hostName, std::string imageHostName);

    // "quicksearch.htm" and "gotosearch.htm" at "/" and under "/autobild/": page=N, newest first.
    std::optional<ResultRequest> resultRequest(std::string_view path, const SearchQuery& query,
                                               int defaultPageSize) const override;
    std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const override;
    // "/autobild/suche.htm" (also "/suche.htm"): hersteller, preis_bis; sends to "/autobild/quicksearch.htm".
    bool isSearchForm(std::string_view path, bool withQuery) const override;
    std::string searchFormPage() const override;
    // "/autobild/detail.htm?id=ID" (and "/detail.htm?id=ID")
    std::optional<std::uint64_t> detailId(std::string_view path, const std::string& idParameter) const override;
    std::string detailPage(const Listing& listing, bool phones) const override;
    std::string pictureUrl(const Listing& listing) const override;
    // The subscriber number in two groups: "+49 (0)171 123 4567".
    std::vector<std::string> phones(const Listing& listing) const override;

private:
    void appendBlock(std::string& html, const Listing& listing) const;

    std::string m_hostName;
    std::string m_imageHostName;
};
