/*
 * Renders the simulated Autobild marketplace: it tells result, search-form and detail paths apart
 * and builds their HTML from catalogue listings. resultRequest turns a result path and its page
 * parameter into a ResultRequest for the catalogue. The page that comes back goes to resultPage,
 * which writes one block per listing through appendBlock and then the paging links. detailId maps
 * a detail path to a listing number, and detailPage writes that listing with the numbers split by
 * phones. The two host names given at construction are the only state, and every method is const.
 */
#include "AutobildPages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The addresses that serve result pages, compared exactly against the path.
constexpr std::array<std::string_view, 4> kResultPaths{"/quicksearch.htm", "/gotosearch.htm",
                                                       "/autobild/quicksearch.htm", "/autobild/gotosearch.htm"};

// A listing without a price reads "Preis auf Anfrage" and gets no EUR suffix; for example, 12345
// reads "12.345,00 EUR".
std::string priceText(const Listing& listing)
{
    if (!listing.price)
        return "Preis auf Anfrage";
    // Below a thousand there is no thousands point: "950,00 EUR".
    return MarketPages::groupedNumber(*listing.price) + ",00 EUR";
}

// The query's link to gotosearch.htm with page as its page parameter, followed by a blank so that
// consecutive links stay apart.
std::string pagingLink(const SearchQuery& query, int page, std::string_view text)
{
    return "<a href=\"" + query.link("gotosearch.htm?", "page", page) + "\">" + std::string(text) + "</a> ";
}

} // namespace

AutobildPages::AutobildPages(std::string hostName, std::string imageHostName)
    : m_hostName(std::move(hostName)), m_imageHostName(std::move(imageHostName))
{}

std::optional<MarketPages::ResultRequest> AutobildPages::resultRequest(std::string_view path, const SearchQuery& query,
                                                                       int defaultPageSize) const
{
    if (std::find(kResultPaths.begin(), kResultPaths.end(), path) == kResultPaths.end())
        return std::nullopt;
    ResultRequest request;
    // A missing page parameter means the first page, and the catalogue raises zero or negative
    // numbers to 1.
    request.pageNumber = query.number("page").value_or(1);
    // There is no page-size or sort parameter here, so every result page has the caller's default
    // size and the request's default order.
    request.pageSize = defaultPageSize;
    request.filter = searchFilter(query, "hersteller", "preis_bis");
    return request;
}

bool AutobildPages::isSearchForm(std::string_view path, bool /*withQuery*/) const
{
    return path == "/autobild/suche.htm" || path == "/suche.htm";
}

std::string AutobildPages::searchFormPage() const
{
    return searchFormHtml({.title = "AUTO BILD Autob&ouml;rse - Suche",
                           .action = "/autobild/quicksearch.htm",
                           .hidden = {},
                           .makeName = "hersteller",
                           .modelName = {},
                           .priceName = "preis_bis"});
}

std::optional<std::uint64_t> AutobildPages::detailId(std::string_view path, const std::string& idParameter) const
{
    if (path != "/autobild/detail.htm" && path != "/detail.htm")
        return std::nullopt;
    // Only the path is checked here, and whether a listing has that number is left to the caller.
    return listingNumber(idParameter);
}

std::string AutobildPages::pictureUrl(const Listing& listing) const
{
    return pictureAddress(m_imageHostName, listing);
}

std::vector<std::string> AutobildPages::phones(const Listing& listing) const
{
    std::vector<std::string> printed;
    for (const std::string& phone : listing.phones) {
        // Example: in "+49 (0)171 1234567" the last blank stands before "1234567", so digits is 7
        // and the split comes after 7 / 2 = 3 digits, giving "+49 (0)171 123 4567". With an odd
        // count, the longer group comes second.
        const std::size_t blank = phone.rfind(' ');
        const std::size_t digits = phone.size() - blank - 1;
        printed.push_back(phone.substr(0, blank + 1 + digits / 2) + " " + phone.substr(blank + 1 + digits / 2));
    }
    return printed;
}

void AutobildPages::appendBlock(std::string& html, const Listing& listing) const
{
    // A reader takes the first text of each shape anywhere in the block: the price comes first, since the title
    // attribute may hold a text of the price's shape ("Golf 1.6, ..."), and the detail link is the first address.
    const std::string id = std::to_string(listing.id);
    std::string registration = listing.firstRegistration;
    // "05/2004" becomes "05 / 2004". This relies on the slash that every registration invented by
    // the catalogue carries.
    registration.replace(registration.find('/'), 1, " / ");
    html.append("<!-- Inserat ").append(id).append(" -->\r\n");
    html.append("<div class=\"mSRListBoxVehicles\">\r\n\t<div class=\"mSRListBoxVehiclesInner\">\r\n");
    html.append("\t\t<div class=\"mSRPrice\"><span class=\"price\">").append(priceText(listing)).append("</span>");
    // The VAT note follows only a real price from a dealer, never "Preis auf Anfrage".
    if (listing.dealer && listing.price)
        html.append("<br />MwSt. ausweisbar");
    html.append("</div>\r\n");
    // The absolute detail link on m_hostName is the first address in the block. Its title
    // attribute joins the title and the details with a comma, and Catalogue::adapt keeps Autobild
    // titles free of commas for that reason.
    html.append("\t\t<div class=\"mSRTitle\"><a href=\"http://")
        .append(m_hostName)
        .append("/autobild/detail.htm?id=")
        .append(id)
        .append("\" title=\"")
        .append(listing.titleHtml)
        .append(", ")
        .append(listing.detailsHtml)
        .append("\">")
        .append(listing.titleHtml)
        .append("</a></div>\r\n");
    html.append("\t\t<div class=\"mSRData\">")
        .append(listing.mileage ? groupedNumber(*listing.mileage) + " km" : std::string("k.A."))
        .append(" &middot; EZ ")
        .append(registration)
        .append(" &middot; ")
        .append(listing.detailsHtml)
        .append("</div>\r\n");
    html.append("\t\t<div class=\"mSRPicture\">");
    // A listing without a picture gets a placeholder on the page's own host instead of an image on
    // the image host, and the placeholder has no size attributes.
    if (listing.picture == Listing::Picture::None)
        html.append("<img src=\"/img/keinbild.gif\" alt=\"\" />");
    else
        html.append("<img src=\"").append(pictureUrl(listing)).append("\" alt=\"\" width=\"120\" height=\"90\" />");
    html.append("</div>\r\n");
    html.append("\t\t<div class=\"mSRSeller\">")
        .append(listing.sellerHtml)
        .append("<br />")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("\r\n\t\t</div>\r\n\t</div>\r\n</div>\r\n");
}

std::string AutobildPages::resultPage(const SearchQuery& query, const Catalogue::Page& page) const
{
    std::string html;
    // Room for the page frame plus about 1200 bytes a listing, so that the appends rarely
    // reallocate.
    html.reserve(4096 + page.listings.size() * 1200);
    html.append(documentStart);
    html.append("<title>AUTO BILD Autob&ouml;rse - Suchergebnis</title>\r\n</head>\r\n<body>\r\n");
    html.append("<div id=\"mSRHeader\"><b>")
        .append(groupedNumber(static_cast<long long>(page.total)))
        .append("</b> Inserate gefunden</div>\r\n");
    html.append("<div id=\"mSRList\">\r\n");
    for (const Listing& listing : page.listings)
        appendBlock(html, listing);
    html.append("</div>\r\n");

    // A reader follows the second-to-last paging link: "weiter" before "letzte Seite", and on the last page a
    // numbered link to an earlier page.
    const int current = page.pageNumber;
    // Paging appears only when there is more than one page and the requested page exists. Past the
    // last page the list is empty and no links are written.
    if (page.pageCount > 1 && current <= page.pageCount) {
        html.append("<div class=\"mSRPaging\">Seite: ");
        if (current > 1)
            html.append(pagingLink(query, 1, "erste Seite")).append(pagingLink(query, current - 1, "zur&uuml;ck"));
        // Up to four numbers on each side of the current page. Example: page 7 of 20 gives erste
        // Seite, zurück to 6, the numbers 3 to 11 with 7 in bold, weiter to 8 and letzte Seite to
        // 20. On page 20 there is no weiter, so the link before the last one names 19.
        for (int number = std::max(1, current - 4); number <= std::min(page.pageCount, current + 4); ++number)
            html.append(number == current ? "<b>" + std::to_string(number) + "</b> "
                                          : pagingLink(query, number, std::to_string(number)));
        if (current < page.pageCount)
            html.append(pagingLink(query, current + 1, "weiter"));
        html.append(pagingLink(query, page.pageCount, "letzte Seite")).append("</div>\r\n");
    }
    html.append(documentEnd);
    return html;
}

std::string AutobildPages::detailPage(const Listing& listing, bool phones) const
{
    // A reader takes the first number as the first phone and the third as the second: the header shows the first
    // number, the contact box all of them. Each number is followed by markup, since the number rule takes blanks.
    const std::vector<std::string> numbers = phones ? this->phones(listing) : std::vector<std::string>();
    std::string html;
    html.append(documentStart);
    html.append("<title>").append(listing.titleHtml).append(" - AUTO BILD Autob&ouml;rse</title>\r\n");
    html.append("</head>\r\n<body>\r\n<div id=\"mDVHeader\">\r\n\t<h1>").append(listing.titleHtml).append("</h1>\r\n");
    if (!numbers.empty())
        html.append("\t<div class=\"mDVHotline\">Anbieter anrufen: <span class=\"phone\">")
            .append(numbers.front())
            .append("</span></div>\r\n");
    html.append("</div>\r\n<div id=\"mDVData\">\r\n\t<div class=\"price\">").append(priceText(listing));
    html.append("</div>\r\n\t<div class=\"data\">")
        .append(listing.mileage ? groupedNumber(*listing.mileage) + " km" : std::string("k.A."))
        .append("</div>\r\n</div>\r\n");
    html.append("<div id=\"mDVContact\">\r\n\t")
        .append(listing.sellerHtml)
        .append("<br />\r\n\t")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("<br />\r\n");
    // The first number is labelled Telefon and each later one Mobil, whatever kind of number it
    // is.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        html.append(i == 0 ? "\tTelefon: " : "\tMobil: ").append(numbers[i]).append("<br />\r\n");
    html.append("</div>\r\n");
    html.append(documentEnd);
    return html;
}
