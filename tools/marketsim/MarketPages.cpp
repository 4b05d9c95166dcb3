/*
 * Holds the page pieces every simulated marketplace shares. These are the German error and
 * not-found pages, German digit grouping, picture addresses built from the listing number, and
 * strict parsing of listing numbers from addresses. It also builds the search form, whose make
 * list is the catalogue's makes plus one that has no listings, and turns a submitted query back
 * into a Catalogue::Filter.
 */
#include "MarketPages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

std::string MarketPages::registration(const Listing& listing) const
{
    return listing.firstRegistration;
}

std::vector<std::string> MarketPages::phones(const Listing& listing) const
{
    return listing.phones;
}

std::string MarketPages::notFoundPage() const
{
    return std::string(documentStart) +
           "<title>Nicht gefunden</title>\r\n</head>\r\n<body>\r\n"
           "<h1>Dieses Fahrzeug ist leider nicht mehr verf&uuml;gbar.</h1>\r\n" +
           std::string(documentEnd);
}

std::string MarketPages::serverErrorPage() const
{
    return std::string(documentStart) +
           "<title>Fehler</title>\r\n</head>\r\n<body>\r\n"
           "<h1>Es ist ein technischer Fehler aufgetreten. Bitte versuchen Sie es sp&auml;ter erneut.</h1>\r\n" +
           std::string(documentEnd);
}

// Puts a dot before every group of three digits counted from the right. For 1234567 there are
// seven digits, so dots go before i=1 and i=4, giving "1.234.567"; a negative value gets its sign
// in front again.
std::string MarketPages::groupedNumber(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back('.');
        text.push_back(digits[i]);
    }
    return value < 0 ? "-" + text : text;
}

// The extension's letter case comes from the listing itself, so the same number can be served as
// ".jpg" or ".JPG". A listing without a picture has no address and gets an empty string.
std::string MarketPages::pictureAddress(const std::string& host, const Listing& listing)
{
    switch (listing.picture) {
    case Listing::Picture::None:
        break;
    case Listing::Picture::LowerCaseJpg:
        return "http://" + host + "/pictures/" + std::to_string(listing.id) + ".jpg";
    case Listing::Picture::UpperCaseJpg:
        return "http://" + host + "/pictures/" + std::to_string(listing.id) + ".JPG";
    }
    return {};
}

// Only text made entirely of digits counts. Empty text, "12a" or a number too large for 64 bits
// all give 0.
std::uint64_t MarketPages::listingNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string MarketPages::searchFormHtml(const SearchForm& form)
{
    std::string html(documentStart);
    html.append("<title>").append(form.title).append("</title>\r\n</head>\r\n<body>\r\n");
    html.append("<h1>").append(form.title).append("</h1>\r\n");
    html.append("<form name=\"search\" method=\"get\" action=\"").append(form.action).append("\">\r\n");
    for (const FormField& field : form.hidden)
        html.append("\t<input type=\"hidden\" name=\"")
            .append(field.name)
            .append("\" value=\"")
            .append(field.value)
            .append("\">\r\n");
    html.append("\t<label>Marke <select name=\"").append(form.makeName).append("\">\r\n");
    html.append("\t\t<option value=\"\" selected>Alle Marken</option>\r\n");
    // The make without listings is sorted in among the real ones, so a search can ask for a make
    // that yields no rows.
    std::vector<std::string> makes = Catalogue::makes();
    makes.emplace_back(makeWithoutListings);
    std::sort(makes.begin(), makes.end());
    for (const std::string& make : makes)
        html.append("\t\t<option value=\"").append(make).append("\">").append(make).append("</option>\r\n");
    html.append("\t</select></label>\r\n");
    // The model field appears only when the form names one.
    if (!form.modelName.empty())
        html.append("\t<label>Modell <input type=\"text\" name=\"").append(form.modelName).append("\"></label>\r\n");
    html.append("\t<label>Preis bis <input type=\"text\" name=\"").append(form.priceName).append("\"> EUR</label>\r\n");
    html.append("\t<input type=\"submit\" value=\"Suchen\">\r\n</form>\r\n");
    html.append(documentEnd);
    return html;
}

Catalogue::Filter MarketPages::searchFilter(const SearchQuery& query, std::string_view makeName,
                                            std::string_view priceName)
{
    Catalogue::Filter filter;
    filter.make = query.decoded(makeName);
    const std::string price = query.decoded(priceName);
    // Only a complete, non-negative whole number limits the price. "5000 EUR", "-1", an empty
    // value or one that overflows int all leave maximumPrice unset.
    int euros = 0;
    const auto [end, error] = std::from_chars(price.data(), price.data() + price.size(), euros);
    if (!price.empty() && error == std::errc() && end == price.data() + price.size() && euros >= 0)
        filter.maximumPrice = euros;
    return filter;
}
