#pragma once

#include "Catalogue.h"
#include "Listing.h"
#include "SearchQuery.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One simulated marketplace's side of the server: which request paths are its result and detail pages, the HTML it
// answers them with, and how it writes a listing's fields, so that /control/listings names what a reader of its
// pages finds there.
class MarketPages
{
public:
    // What a result-page request asks for.
    struct ResultRequest
    {
        int pageNumber = 1;
        int pageSize = 20;
        Catalogue::Order order = Catalogue::Order::NewestFirst;
        Catalogue::Filter filter;
    };

    // Offered in every search form, but no made-up listing is of it: a search for it finds nothing.
    static constexpr std::string_view makeWithoutListings = "Lada";

    virtual ~MarketPages() = default;

    // nullopt: path is none of this marketplace's result pages.
    virtual std::optional<ResultRequest> resultRequest(std::string_view path, const SearchQuery& query,
                                                       int defaultPageSize) const = 0;
    virtual std::string resultPage(const SearchQuery& query, const Catalogue::Page& page) const = 0;
    // Whether a request for path is the marketplace's search form; withQuery: the request has a query string.
    virtual bool isSearchForm(std::string_view path, bool withQuery) const = 0;
    // A plain GET form that leads to the first result page.
    virtual std::string searchFormPage() const = 0;
    // The listing number a detail-page request asks for (0 when unreadable); nullopt: path is none of this
    // marketplace's detail pages. idParameter: the request's decoded "id" parameter.
    virtual std::optional<std::uint64_t> detailId(std::string_view path, const std::string& idParameter) const = 0;
    // phones: false leaves the page without any number.
    virtual std::string detailPage(const Listing& listing, bool phones) const = 0;

    // The picture address that the marketplace's rules read; empty for a listing without picture.
    virtual std::string pictureUrl(const Listing& listing) const = 0;
    // The first registration as the marketplace's rules read it: "03/2005".
    virtual std::string registration(const Listing& listing) const;
    // The phone numbers as the detail page prints them.
    virtual std::vector<std::string> phones(const Listing& listing) const;

    std::string notFoundPage() const;
    std::string serverErrorPage() const;

    // 12500 -> "12.500"
    static std::string groupedNumber(long long value);
    // "/pictures/ID.jpg" or ".JPG" behind "http://" and host; empty for a listing without picture.
    static std::string pictureAddress(const std::string& host, const Listing& listing);
    // A listing number from the digits of text; 0 when text is anything else.
    static std::uint64_t listingNumber(std::string_view text);

protected:
    struct FormField
    {
        std::string_view name;
        std::string_view value;
    };

    struct SearchForm
    {
        std::string_view title;
        std::string_view action;
        // Sent as they are, before the visible fields.
        std::vector<FormField> hidden;
        // A choice of every make of the catalogue and makeWithoutListings, "" for all makes.
        std::string_view makeName;
        // A free text; empty: none.
        std::string_view modelName;
        // Euros, a free text.
        std::string_view priceName;
    };

    static std::string searchFormHtml(const SearchForm& form);
    // The filter of a search from its make and highest price; a price that is not a number is left out.
    static Catalogue::Filter searchFilter(const SearchQuery& query, std::string_view makeName,
                                          std::string_view priceName);

    static constexpr std::string_view documentStart =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
        "<html>\r\n"
        "<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n";
    static constexpr std::string_view documentEnd =
        "<!-- Fusszeile -->\r\n"
        "<div id=\"footer\">&copy; Fahrzeugmarkt &middot; Impressum</div>\r\n"
        "</body>\r\n"
        "</html>\r\n";
};
