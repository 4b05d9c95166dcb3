/*
 * Renders the Pkw marketplace's result, search-form and detail pages, and parses its request paths
 * back into page numbers, sort orders, filters and listing ids. resultRequest and detailId turn
 * incoming paths into requests, and resultPage and detailPage render the answers. Every listing
 * row comes from appendRow, which relies on pictureUrl and registration, and detailPage relies on
 * phones.
 */
#include "PkwPages.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view kResultPath = "/fahrzeugsuche";

// The trailing blank keeps neighbouring paging links apart in the page text.
std::string pagingLink(const SearchQuery& query, int page, std::string_view text)
{
    return "<a href=\"" + query.link(std::string(kResultPath) + "/" + std::to_string(page) + "?", {}, 0) + "\">" +
           std::string(text) + "</a> ";
}

std::string priceText(const Listing& listing)
{
    // A listing without a price shows "Preis auf Anfrage" instead of an amount.
    return listing.price ? "EUR " + MarketPages::groupedNumber(*listing.price) : std::string("Preis auf Anfrage");
}

} // namespace

PkwPages::PkwPages(std::string hostName, std::string imageHostName)
    : m_hostName(std::move(hostName)), m_imageHostName(std::move(imageHostName))
{}

std::optional<MarketPages::ResultRequest> PkwPages::resultRequest(std::string_view path, const SearchQuery& query,
                                                                  int defaultPageSize) const
{
    // Only a prefix test, so "/fahrzeugsucheX" gets through here and is rejected below because no
    // slash follows.
    if (!path.starts_with(kResultPath))
        return std::nullopt;
    ResultRequest request;
    request.pageSize = defaultPageSize;
    std::string_view number = path.substr(kResultPath.size());
    if (!number.empty()) {
        if (number.front() != '/')
            return std::nullopt;
        number.remove_prefix(1);
        // Seven digits at most, so the largest number, 9999999, fits in an int while it is
        // accumulated.
        if (number.size() > 7 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // A trailing slash with no digits leaves 0 here, which the clamp below raises to page 1.
        request.pageNumber = 0;
        for (const char c : number)
            request.pageNumber = request.pageNumber * 10 + (c - '0');
    }
    // "/fahrzeugsuche/12" gives page 12, while page 0 and numbers above largestPageNumber are
    // moved into range.
    request.pageNumber = std::clamp(request.pageNumber, 1, SearchQuery::largestPageNumber);
    if (SearchQuery::sameText(query.value("sort"), "price"))
        request.order = Catalogue::Order::CheapestFirst;
    request.filter = searchFilter(query, "hersteller", "preis_bis");
    return request;
}

// The form is served whether or not the address carries a query.
bool PkwPages::isSearchForm(std::string_view path, bool /*withQuery*/) const
{
    return path == "/pkw/suche.htm";
}

std::string PkwPages::searchFormPage() const
{
    // The hidden sort=price field makes a submitted form land on cheapest-first results; the form
    // has no model field.
    return searchFormHtml({.title = "pkw.de - Gebrauchtwagen suchen",
                           .action = "/fahrzeugsuche",
                           .hidden = {{"sort", "price"}},
                           .makeName = "hersteller",
                           .modelName = {},
                           .priceName = "preis_bis"});
}

// The id is taken from the path itself, so idParameter plays no part.
std::optional<std::uint64_t> PkwPages::detailId(std::string_view path, const std::string& /*idParameter*/) const
{
    static constexpr std::string_view kDetailPath = "/fahrzeug/";
    if (!path.starts_with(kDetailPath))
        return std::nullopt;
    return listingNumber(path.substr(kDetailPath.size()));
}

std::string PkwPages::pictureUrl(const Listing& listing) const
{
    return pictureAddress(m_imageHostName, listing);
}

std::string PkwPages::registration(const Listing& listing) const
{
    // "03/2005" -> "03/05"
    const std::string& full = listing.firstRegistration;
    // "03/2005" gives "03/" plus "05"; without a slash, find returns npos, npos + 1 wraps to 0,
    // and only the last two characters remain.
    return full.substr(0, full.find('/') + 1) + full.substr(full.size() - 2);
}

std::vector<std::string> PkwPages::phones(const Listing& listing) const
{
    if (listing.phones.empty())
        return {};
    // "+49 (0)30 1234567" -> "030 1234567"; "+43 (0)664 123456" -> "+43 664 123456".
    std::string phone = listing.phones.front();
    // A number without " (0)" is returned as it stands.
    const std::size_t trunk = phone.find(" (0)");
    if (trunk == std::string::npos)
        return {phone};
    if (phone.starts_with("+49"))
        return {"0" + phone.substr(trunk + 4)};
    // Erases only "(0)" and keeps the blank before it, so the country code stays separated from
    // the area code.
    return {phone.erase(trunk + 1, 3)};
}

void PkwPages::appendRow(std::string& html, const Listing& listing) const
{
    // A reader takes the first text of each shape anywhere in the row: the title link is the first address, and
    // nothing before the registration has three blanks in front of digits.
    const std::string link = "http://" + m_hostName + "/fahrzeug/" + std::to_string(listing.id);
    html.append("<tr>\r\n\t<td class=\"fahrzeug\"><a href=\"").append(link).append("\" rel='nofollow'>");
    // Some templates indent the title: a line break and tabs that make 24 blanks, which the title tidying removes.
    if (listing.indentedTitle)
        html.append("\r\n").append(22, '\t');
    html.append(listing.titleHtml).append("</a><br />");
    html.append("<span class=\"details\">").append(listing.detailsHtml).append("</span></td>\r\n");
    html.append("\t<td class=\"preis\">").append(priceText(listing)).append("</td>\r\n");
    html.append("\t<td class=\"km\">")
        .append(listing.mileage ? groupedNumber(*listing.mileage) + " km" : std::string("k.A."))
        .append("</td>\r\n");
    // The three blanks after "EZ" are the marker a reader looks for in front of the registration.
    html.append("\t<td class=\"ez\">EZ   ").append(registration(listing)).append("</td>\r\n");
    html.append("\t<td class=\"ort\">D-")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("</td>\r\n");
    html.append("\t<td class=\"bild\">");
    // The picture cell is written even when empty, so every row keeps six cells.
    if (listing.picture != Listing::Picture::None)
        html.append("<a href=\"")
            .append(link)
            .append("\"><img src=\"")
            .append(pictureUrl(listing))
            .append("\" alt=\"\" width=\"100\" height=\"75\"></a>");
    html.append("</td>\r\n</tr>\r\n");
}

std::string PkwPages::resultPage(const SearchQuery& query, const Catalogue::Page& page) const
{
    std::string html;
    // A rough estimate of a thousand bytes per row, to avoid repeated reallocation.
    html.reserve(4096 + page.listings.size() * 1000);
    html.append(documentStart);
    html.append("<title>pkw.de - Gebrauchtwagen Suchergebnis</title>\r\n</head>\r\n<body>\r\n");
    html.append("<div class=\"trefferzahl\"><strong>")
        .append(groupedNumber(static_cast<long long>(page.total)))
        .append(" Fahrzeuge</strong> gefunden</div>\r\n");
    // The header row has a class attribute, so it never opens with a bare "<tr>" and is not taken
    // as a listing.
    html.append("<table class=\"ergebnis\" cellspacing=\"0\">\r\n<tr class=\"kopf\"><th>Fahrzeug</th><th>Preis</th>"
                "<th>Kilometer</th><th>Erstzulassung</th><th>Standort</th><th>Bild</th></tr>\r\n");
    for (std::size_t i = 0; i < page.listings.size(); ++i) {
        appendRow(html, page.listings[i]);
        // The advert follows the fifth listing only when more listings come after it, so it always
        // sits between listing rows.
        if (i == 4 && page.listings.size() > 5)
            html.append("<tr class=\"werbung\"><td colspan=\"6\">Finanzierung ab 99 EUR im Monat</td></tr>\r\n");
    }
    html.append("</table>\r\n");

    // A reader follows the last paging link: "weiter" comes last, and on the last page the last link names an
    // earlier page.
    const int current = page.pageNumber;
    // On page 7 of 20 this writes a link back to 6, links 3 to 11 with 7 shown as plain text, then
    // "weiter" to 8; on page 20 the last link is 19.
    if (page.pageCount > 1 && current <= page.pageCount) {
        html.append("<div class=\"paging\">");
        if (current > 1)
            html.append(pagingLink(query, current - 1, "&laquo; zur&uuml;ck"));
        for (int number = std::max(1, current - 4); number <= std::min(page.pageCount, current + 4); ++number)
            html.append(number == current ? "<span class=\"aktuell\">" + std::to_string(number) + "</span> "
                                          : pagingLink(query, number, std::to_string(number)));
        if (current < page.pageCount)
            html.append(pagingLink(query, current + 1, "weiter &raquo;"));
        html.append("</div>\r\n");
    }
    html.append(documentEnd);
    return html;
}

std::string PkwPages::detailPage(const Listing& listing, bool phones) const
{
    std::string html;
    html.append(documentStart);
    html.append("<title>").append(listing.titleHtml).append(" - pkw.de</title>\r\n</head>\r\n<body>\r\n");
    html.append("<h1>").append(listing.titleHtml).append("</h1>\r\n");
    html.append("<div class=\"preis\">").append(priceText(listing)).append("</div>\r\n");
    html.append("<div class=\"kontakt\">\r\n\t")
        .append(listing.sellerHtml)
        .append("<br>\r\n\tD-")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("<br>\r\n");
    // Read as it stands, without any cleanup: everything after the label up to the next tag.
    if (phones)
        for (const std::string& phone : this->phones(listing))
            html.append("\t<span class=\"label\">Work</span> ").append(phone).append("<br>\r\n");
    html.append("</div>\r\n");
    html.append(documentEnd);
    return html;
}
