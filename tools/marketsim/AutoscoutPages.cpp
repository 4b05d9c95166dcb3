/*
 * Renders the simulated AutoScout24 marketplace, whose result pages hand the listings to a page
 * script rather than writing them as markup. resultRequest reads the page, page size and sort
 * parameters of a result path into a ResultRequest. resultPage then writes a search summary, a
 * refine link, one script line per listing built by carArguments, and the back and next links. The
 * helpers in the anonymous namespace shape the pieces: quoted makes script strings, plainTown
 * spells towns in ASCII, summaryPart strips the make and model of the query, and resultsPerPage
 * reads the page size. detailPage writes a plain HTML page for one listing.
 */
#include "AutoscoutPages.h"

#include <algorithm>
#include <utility>

namespace {

// A script string: single quotes, a quote inside doubled. A ");" would end the entry for a reader, so it cannot
// stand inside; titles given through /control/add are refused before they get here.
std::string quoted(std::string_view text)
{
    // Example: O'Neill becomes 'O''Neill', and "a);b" becomes 'a) ;b', because a blank is put
    // between every ")" and a ";" that follows it.
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            out.push_back('\'');
        out.push_back(text[i]);
        if (text[i] == ')' && i + 1 < text.size() && text[i + 1] == ';')
            out.push_back(' ');
    }
    out.push_back('\'');
    return out;
}

// The towns in plain ASCII, as the location argument has them: "München" -> "Muenchen".
std::string plainTown(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Only two-byte sequences with the lead byte 0xC3 are rewritten. Any other byte is copied
        // unchanged, and so is a 0xC3 at the very end.
        if (static_cast<unsigned char>(utf8[i]) == 0xC3 && i + 1 < utf8.size()) {
            // The second byte is consumed here, so the loop goes on after the pair.
            switch (static_cast<unsigned char>(utf8[++i])) {
            case 0xA4:
                out.append("ae");
                break;
            case 0xB6:
                out.append("oe");
                break;
            case 0xBC:
                out.append("ue");
                break;
            case 0x9F:
                out.append("ss");
                break;
            case 0x84:
                out.append("Ae");
                break;
            case 0x96:
                out.append("Oe");
                break;
            case 0x9C:
                out.append("Ue");
                break;
            default:
                // A second byte outside the table turns the whole pair into one underscore.
                out.push_back('_');
            }
        } else {
            out.push_back(utf8[i]);
        }
    }
    return out;
}

// The summary of the search the page shows, from its make and model parameters: letters, digits, blanks and
// hyphens only, so that nothing of the query reaches the page as markup.
std::string summaryPart(std::string_view value)
{
    std::string out;
    // Only the first 40 bytes count. Example: "VW+Golf<b>" gives "VW Golfb", because the plus
    // becomes a blank and the angle brackets are dropped.
    for (const char c : value.substr(0, 40)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
            out.push_back(c);
        else if (c == '+' || c == ' ')
            out.push_back(' ');
    }
    return out;
}

// The page size of "results=N": the digits it starts with, so "results=80page=2" still asks for 80.
std::optional<int> resultsPerPage(std::string_view value)
{
    int number = 0;
    std::size_t digits = 0;
    // At most five digits are read, so "123456" reads as 12345 and is then capped at 1000. "0",
    // and a value that starts with a non-digit, give no size, and the default applies.
    while (digits < value.size() && digits < 5 && value[digits] >= '0' && value[digits] <= '9')
        number = number * 10 + (value[digits++] - '0');
    if (digits == 0 || number < 1)
        return std::nullopt;
    return std::min(number, 1000);
}

} // namespace

AutoscoutPages::AutoscoutPages(std::string hostName) : m_hostName(std::move(hostName)) {}

std::optional<MarketPages::ResultRequest> AutoscoutPages::resultRequest(std::string_view path, const SearchQuery& query,
                                                                        int defaultPageSize) const
{
    if (path != "/List.aspx" && path != "/Search.aspx")
        return std::nullopt;
    ResultRequest request;
    request.pageNumber = query.number("page").value_or(1);
    // A missing or unreadable results value falls back to the caller's page size.
    request.pageSize = resultsPerPage(query.value("results")).value_or(defaultPageSize);
    const std::string_view sort = query.value("sort");
    const std::string_view descending = query.value("desc");
    // desc must be exactly "1" for dearest first, and any other value or none sorts cheapest
    // first. Sorting by age changes the order only with desc=0. Otherwise, and for a missing or
    // unknown sort, the request keeps its default order.
    if (SearchQuery::sameText(sort, "price"))
        request.order = descending == "1" ? Catalogue::Order::DearestFirst : Catalogue::Order::CheapestFirst;
    else if (SearchQuery::sameText(sort, "age") && descending == "0")
        request.order = Catalogue::Order::OldestFirst;
    request.filter = searchFilter(query, "make", "priceto");
    return request;
}

bool AutoscoutPages::isSearchForm(std::string_view path, bool withQuery) const
{
    // With a query the same address is the refine link's result page.
    return path == "/Search.aspx" && !withQuery;
}

std::string AutoscoutPages::searchFormPage() const
{
    // The hidden fields make the result page of the form ask for 20 listings, cheapest first.
    return searchFormHtml({.title = "AutoScout24 - Fahrzeugsuche",
                           .action = "/List.aspx",
                           .hidden = {{"results", "20"}, {"sort", "price"}, {"desc", "0"}},
                           .makeName = "make",
                           .modelName = "model",
                           .priceName = "priceto"});
}

std::optional<std::uint64_t> AutoscoutPages::detailId(std::string_view path, const std::string& idParameter) const
{
    if (path != "/Details.aspx")
        return std::nullopt;
    return listingNumber(idParameter);
}

std::string AutoscoutPages::pictureUrl(const Listing& listing) const
{
    return pictureAddress(m_hostName, listing);
}

std::string AutoscoutPages::carArguments(const Listing& listing) const
{
    const std::string id = std::to_string(listing.id);
    // The large picture inserts "big/" right after "/pictures/", which is 10 characters long. An
    // empty address stays empty for both pictures.
    std::string large = pictureUrl(listing);
    if (!large.empty())
        large.insert(large.find("/pictures/") + 10, "big/");
    // Both forms of the detail link occur: a path behind the host, and a full address.
    const std::string detail =
        (listing.id % 2 == 0 ? std::string() : "http://" + m_hostName) + "/Details.aspx?id=" + id;
    // The same price form as on the detail page, for example "EUR 12.345,-". For this marketplace
    // adapt fills in a price, so "Preis auf Anfrage" appears only where an override removed it.
    const std::string price = listing.price ? "EUR " + groupedNumber(*listing.price) + ",-" : "Preis auf Anfrage";

    std::string text;
    // Joins the arguments with commas and no blanks. The numbered comments give each argument's
    // position in the Car parameter list.
    const auto add = [&text](const std::string& argument) {
        if (!text.empty())
            text.push_back(',');
        text.append(argument);
    };
    add(quoted(pictureUrl(listing)));                                           // 0
    add(quoted(large));                                                         // 1
    add(quoted(detail));                                                        // 2
    // The number, mileage, registration, flags and colour stand bare, without quotes.
    add(id);                                                                    // 3
    add(quoted(price));                                                         // 4
    add(quoted(listing.dealer && listing.price ? "MwSt. ausweisbar" : ""));     // 5
    add(listing.dealer ? "1" : "0");                                            // 6
    // The mileage without a unit, or "-" when there is none. adapt fills in a mileage here, so the
    // dash comes only from an override that removed it.
    add(listing.mileage ? groupedNumber(*listing.mileage) : std::string("-"));  // 7
    add(listing.firstRegistration);                                             // 8
    add(quoted(listing.detailsHtml));                                           // 9
    add(listing.picture == Listing::Picture::None ? "0" : "1");                 // 10
    add(quoted(listing.titleHtml));                                             // 11
    add(quoted(listing.sellerHtml));                                            // 12
    add("''");                                                                  // 13
    add(quoted(listing.dealer ? "Haendler" : "Privat"));                        // 14
    // "D-", the postal code, a blank and the town spelt in ASCII by plainTown.
    add(quoted("D-" + listing.postalCode + " " + plainTown(listing.cityHtml))); // 15
    add(listing.dealer ? "true" : "false");                                     // 16
    add(quoted("DE, EU"));                                                      // 17
    add("''");                                                                  // 18
    // The colour as the decimal integer of its RGB value.
    add(std::to_string(listing.colour));                                        // 19
    add(quoted(listing.make));                                                  // 20
    add(quoted("de-DE"));                                                       // 21
    return text;
}

std::string AutoscoutPages::resultPage(const SearchQuery& query, const Catalogue::Page& page) const
{
    std::string html;
    // The page frame plus about 800 bytes a listing.
    html.reserve(4096 + page.listings.size() * 800);
    html.append(documentStart);
    html.append(
        "<title>AutoScout24 - Gebrauchtwagen</title>\r\n"
        "<script type=\"text/javascript\">\r\n"
        "function Car(picture, largePicture, link, id, price, vat, dealer, mileage, registration, details,\r\n"
        "             pictures, title, seller, note, sellerType, location, isDealer, country, badge, colour,\r\n"
        "             make, language) {\r\n"
        "    this.picture = picture; this.link = link; this.title = title;\r\n"
        "}\r\n"
        "</script>\r\n</head>\r\n<body>\r\n");

    // Without a usable make the summary reads "Alle Marken". A model is added after a comma only
    // if some of its characters survive summaryPart.
    std::string summary = summaryPart(query.value("make"));
    if (summary.empty())
        summary = "Alle Marken";
    if (const std::string model = summaryPart(query.value("model")); !model.empty())
        summary.append(", ").append(model);
    html.append("<div id=\"ctl00_ctl00_decoratedArea_contentArea_searchSummary\">"
                "<span id=\"ctl00_ctl00_decoratedArea_contentArea_searchSummary_make\">")
        .append(summary)
        .append("</span> <span class=\"count\">")
        .append(groupedNumber(static_cast<long long>(page.total)))
        .append(" Angebote</span></div>\r\n");
    // Search.aspx with the query's parameters and page 0. isSearchForm treats that address with a
    // query as a result page, not as the form.
    html.append("<div class=\"refine\"><a href=\"")
        .append(query.link("Search.aspx?", "page", 0))
        .append("\">Suche verfeinern</a></div>\r\n");

    html.append("<div id=\"resultList\"></div>\r\n<script type=\"text/javascript\">\r\nvar cars = new Array();\r\n");
    // Entries are numbered from 0 in page order. Each ends with ");", which quoted keeps out of
    // the strings.
    for (std::size_t i = 0; i < page.listings.size(); ++i)
        html.append("cars[")
            .append(std::to_string(i))
            .append("]=new Car(")
            .append(carArguments(page.listings[i]))
            .append(");\r\n");
    html.append("showCars(cars);\r\n</script>\r\n");

    html.append("<div class=\"navi\">\r\n");
    // The back link appears only from page 2 on, and only for a page that exists.
    if (page.pageNumber > 1 && page.pageNumber <= page.pageCount)
        html.append("\t<a class=\"navi-button-prev\" href=\"")
            .append(query.link("List.aspx?", "page", page.pageNumber - 1))
            .append("\">zur&uuml;ck</a>\r\n");
    // "Seite N von M" is written every time, even for a page past the last one.
    html.append("\tSeite ")
        .append(std::to_string(page.pageNumber))
        .append(" von ")
        .append(std::to_string(page.pageCount))
        .append("\r\n");
    // The next link follows hasNext and names forwardPageNumber, which the catalogue sets to the
    // current page plus one.
    if (page.hasNext)
        html.append("\t<a class=\"navi-button-next\" href=\"")
            .append(query.link("List.aspx?", "page", page.forwardPageNumber))
            .append("\">weiter</a>\r\n");
    html.append("</div>\r\n");
    html.append(documentEnd);
    return html;
}

std::string AutoscoutPages::detailPage(const Listing& listing, bool phones) const
{
    std::string html;
    html.append(documentStart);
    html.append("<title>").append(listing.titleHtml).append(" - AutoScout24</title>\r\n</head>\r\n<body>\r\n");
    html.append("<div id=\"vehicle\">\r\n\t<h1>").append(listing.titleHtml).append("</h1>\r\n");
    // The same price form as argument 4 of the script entry.
    html.append("\t<div class=\"price\">")
        .append(listing.price ? "EUR " + groupedNumber(*listing.price) + ",-" : std::string("Preis auf Anfrage"))
        .append("</div>\r\n");
    html.append("\t<div class=\"data\">")
        .append(listing.mileage ? groupedNumber(*listing.mileage) + " km" : std::string("k.A."))
        .append(", EZ ")
        .append(listing.firstRegistration)
        .append(", ")
        .append(listing.detailsHtml)
        .append("</div>\r\n");
    html.append("\t<div class=\"contact\">\r\n\t\t<b>")
        .append(listing.sellerHtml)
        .append("</b><br />\r\n\t\t")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("<br />\r\n");
    // The number is followed by markup: the number rule takes blanks along.
    if (phones)
        for (const std::string& phone : listing.phones)
            html.append("\t\t<b>Tel.:</b> ").append(phone).append("<br />\r\n");
    html.append("\t</div>\r\n</div>\r\n");
    html.append(documentEnd);
    return html;
}
