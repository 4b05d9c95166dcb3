#pragma once

#include "MarketPages.h"

#include <string>

// The HTML of the simulated Autoscout24 marketplace. Its result pages carry the listings as a script, one
// "cars[n]=new Car(...);" per listing with the arguments in a fixed order: pictures, detail link, price, mileage,
// registration, title, location and manufacturer among fillers. Strings are quoted in single quotes (a doubled
// quote standing for one); the bare arguments never hold a blank, and no argument holds ");".
class AutoscoutPages final : public MarketPages
{
public:
    // hostName: what absolute links start with after "http://".
    explicit AutoscoutPages(std::string hostName);

    // "/List.aspx" and "/Search.aspx": results=N listings a page, page=N, sort=price (desc=1: dearest first,
    // otherwise cheapest first) or sort=age (desc=0: oldest first, otherwise newest first), newest first without
    // a sort.
    std::optional<ResultRequest> resultRequest(std::string_view path, const SearchQuery& query,
                                               int defaultPageSize) const override;
    std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const override;
    // "/Search.aspx" without a query (with one it is a result page): make, model, priceto; sends results=20,
    // sort=price and desc=0.
    bool isSearchForm(std::string_view path, bool withQuery) const override;
    std::string searchFormPage() const override;
    // "/Details.aspx?id=ID"
    std::optional<std::uint64_t> detailId(std::string_view path, const std::string& idParameter) const override;
    std::string detailPage(const Listing& listing, bool phones) const override;
    // Argument 0; argument 1 is the same picture under "/pictures/big/".
    std::string pictureUrl(const Listing& listing) const override;

    // The argument list of the listing's script entry, without the parentheses.
    std::string carArguments(const Listing& listing) const;

private:
    std::string m_hostName;
};
