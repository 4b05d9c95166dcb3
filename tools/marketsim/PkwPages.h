#pragma once

#include "MarketPages.h"

#include <string>

// The HTML of the simulated Pkw marketplace: a table in which every row that opens with a bare "<tr>" is one
// listing (header and advertisement rows have attributes), holding in this order the detail link with
// rel='nofollow' around the title, "EUR 7.950", "123.456 km", the registration after three blanks ("   03/05"),
// "D-12345" and the picture on the image host; the count before " Fahrzeuge"; paging links whose last one names the
// next page; detail pages with the first phone number after a "Work" label.
class PkwPages final : public MarketPages
{
public:
    // hostName: the listing host of absolute links; imageHostName: the host of the picture addresses.
    PkwPages(std::string hostName, std::string imageHostName);

    // "/fahrzeugsuche/N" (page N) and "/fahrzeugsuche" (page 1): sort=price cheapest first, anything else newest
    // first.
    std::optional<ResultRequest> resultRequest(std::string_view path, const SearchQuery& query,
                                               int defaultPageSize) const override;
    std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const override;
    // "/pkw/suche.htm": hersteller, preis_bis; sends sort=price to "/fahrzeugsuche".
    bool isSearchForm(std::string_view path, bool withQuery) const override;
    std::string searchFormPage() const override;
    // "/fahrzeug/ID"
    std::optional<std::uint64_t> detailId(std::string_view path, const std::string& idParameter) const override;
    std::string detailPage(const Listing& listing, bool phones) const override;
    std::string pictureUrl(const Listing& listing) const override;
    // Month and two-digit year: "03/05".
    std::string registration(const Listing& listing) const override;
    // The first number only, in the national form ("030 1234567"; Austrian ones "+43 664 1234567"), as the
    // reader stores it after its leading blank.
    std::vector<std::string> phones(const Listing& listing) const override;

private:
    void appendRow(std::string& html, const Listing& listing) const;

    std::string m_hostName;
    std::string m_imageHostName;
};
