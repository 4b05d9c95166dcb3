/*
 * Renders the Mobile marketplace: results at /fahrzeuge/searchresults.html, details at
 * /fahrzeuge/showDetails.html and the search form at /fahrzeuge/search.html. resultRequest turns
 * the query into page number, order and filter. resultPage then writes one table row per listing
 * through appendRow, with paging links built from the same query, and detailPage writes a single
 * listing with its contact block. Picture addresses are absolute, built from the host name given
 * at construction, while detail and paging links are relative to /fahrzeuge/.
 */
#include "MobilePages.h"

#include <utility>

namespace {

// Relative to /fahrzeuge/, where result and detail pages both live; the '&' is written as "&amp;"
// because the link goes into an href attribute. Listing 42 gives
// "showDetails.html?id=42&amp;lang=de".
std::string detailLink(const Listing& listing)
{
    return "showDetails.html?id=" + std::to_string(listing.id) + "&amp;lang=de";
}

// No price gives "Preis auf Anfrage"; otherwise the grouped number, the blank and "EUR", so 12500
// with "&nbsp;" gives "12.500&nbsp;EUR".
std::string priceText(const Listing& listing, std::string_view blank)
{
    if (!listing.price)
        return "Preis auf Anfrage";
    return MarketPages::groupedNumber(*listing.price) + std::string(blank) + "EUR";
}

} // namespace

MobilePages::MobilePages(std::string hostName) : m_hostName(std::move(hostName)) {}

std::optional<MarketPages::ResultRequest> MobilePages::resultRequest(std::string_view path, const SearchQuery& query,
                                                                     int defaultPageSize) const
{
    if (path != "/fahrzeuge/searchresults.html")
        return std::nullopt;
    ResultRequest request;
    // A missing pageNumber means page 1. The page size is always defaultPageSize, since no
    // parameter of this marketplace sets it.
    request.pageNumber = query.number("pageNumber").value_or(1);
    request.pageSize = defaultPageSize;
    const std::string_view sortOrder = query.value("sortOption.sortOrder");
    // Sorting by price.consumerGrossEuro gives cheapest first, or dearest first when sortOrder is
    // DESCENDING. Any other sortBy, or none, gives newest first, or oldest first when sortOrder is
    // ASCENDING.
    if (SearchQuery::sameText(query.value("sortOption.sortBy"), "price.consumerGrossEuro")) {
        const bool descending = SearchQuery::sameText(sortOrder, "DESCENDING");
        request.order = descending ? Catalogue::Order::DearestFirst : Catalogue::Order::CheapestFirst;
    } else {
        const bool ascending = SearchQuery::sameText(sortOrder, "ASCENDING");
        request.order = ascending ? Catalogue::Order::OldestFirst : Catalogue::Order::NewestFirst;
    }
    // Make comes from "make" and highest price from "maxPrice", the same names the search form
    // sends.
    request.filter = searchFilter(query, "make", "maxPrice");
    return request;
}

// Only the path decides, so a form request with or without a query string gets the form.
bool MobilePages::isSearchForm(std::string_view path, bool /*withQuery*/) const
{
    return path == "/fahrzeuge/search.html";
}

std::string MobilePages::searchFormPage() const
{
    // The hidden fields make the form's first request a result page sorted by price ascending,
    // which resultRequest reads as cheapest first.
    return searchFormHtml({.title = "Gebrauchtwagen suchen",
                           .action = "/fahrzeuge/searchresults.html",
                           .hidden = {{"isSearchRequest", "true"},
                                      {"sortOption.sortBy", "price.consumerGrossEuro"},
                                      {"sortOption.sortOrder", "ASCENDING"}},
                           .makeName = "make",
                           .modelName = {},
                           .priceName = "maxPrice"});
}

std::optional<std::uint64_t> MobilePages::detailId(std::string_view path, const std::string& idParameter) const
{
    // listingNumber gives 0 for an id that is not all digits, and handle then looks that number up
    // like any other.
    if (path != "/fahrzeuge/showDetails.html")
        return std::nullopt;
    return listingNumber(idParameter);
}

std::string MobilePages::resultLink(const SearchQuery& query, int page)
{
    // pageNumber is the parameter that resultRequest reads back.
    return query.link("searchresults.html?", "pageNumber", page);
}

std::string MobilePages::pictureUrl(const Listing& listing) const
{
    return pictureAddress(m_hostName, listing);
}

void MobilePages::appendRow(std::string& html, const Listing& listing) const
{
    // The rules take the first "img" of a row as the start of the picture tag, the first number before " EUR" as
    // the price and the first two <br as the address line: the picture cell comes first, and nothing before the
    // seller cell has a line break.
    const std::string link = detailLink(listing);
    const std::string id = std::to_string(listing.id);
    // An HTML comment with the listing number opens each row.
    html.append("<!-- Anzeige ").append(id).append(" -->\r\n<tr>\r\n");

    html.append("\t<td class=\"picture\">");
    // A listing without a picture gets a fixed placeholder image with no link; otherwise the
    // thumbnail links to the detail page.
    if (listing.picture == Listing::Picture::None)
        html.append("<img src=\"/static/resources/images/nopic.gif\" alt=\"\" width=\"90\" height=\"68\" />");
    else
        html.append("<a href=\"")
            .append(link)
            .append("\"><img class=\"thumbnail\" alt=\"\" title=\"Fahrzeugbild\" src=\"")
            .append(pictureUrl(listing))
            .append("\" /></a>");
    html.append("</td>\r\n");

    html.append("\t<td class=\"description\">\r\n\t\t<div class=\"title\"><a href=\"").append(link).append("\">");
    // Some templates indent the title: a line break and tabs that make 24 blanks, which the title tidying removes.
    if (listing.indentedTitle)
        html.append("\r\n").append(22, '\t');
    html.append(listing.titleHtml).append("</a></div>\r\n");
    html.append("\t\t<div class=\"details\">").append(listing.detailsHtml).append("</div>\r\n\t</td>\r\n");

    html.append("\t<td class=\"mileage\"><!-- km -->");
    // Mileage is written as "125.000&nbsp;km", or "k.A." when unknown, the same way as on the
    // detail page.
    html.append(listing.mileage ? groupedNumber(*listing.mileage) + "&nbsp;km" : std::string("k.A."))
        .append("</td>\r\n");
    html.append("\t<td class=\"first-registration\">").append(listing.firstRegistration).append("</td>\r\n");
    // Listing numbers divisible by 3 separate price and EUR with &nbsp;, all others with a blank:
    // listing 9 gets "&nbsp;EUR", listing 10 gets " EUR".
    html.append("\t<td class=\"price\"><span class=\"price\">")
        .append(priceText(listing, listing.id % 3 == 0 ? "&nbsp;" : " "))
        .append("</span>");
    // The VAT note appears only for a dealer with a price.
    if (listing.dealer && listing.price)
        html.append("<div class=\"vat\">MwSt. ausweisbar</div>");
    html.append("</td>\r\n");

    html.append("\t<td class=\"seller\"><!-- Anbieter -->")
        .append(listing.sellerHtml)
        .append("<br />")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("<br />\r\n\t\t<div class=\"sellerType\">")
        .append(listing.dealer ? "Händler" : "Privat")
        .append("</div></td>\r\n");
    html.append("</tr>\r\n");
}

std::string MobilePages::resultPage(const SearchQuery& query, const Catalogue::Page& page) const
{
    std::string html;
    // A capacity guess of about 1400 bytes per row; only allocation depends on it.
    html.reserve(2048 + page.listings.size() * 1400);
    html.append(documentStart);
    html.append("<title>Gebrauchtwagen - Suchergebnisse</title>\r\n"
                "<link rel=\"stylesheet\" type=\"text/css\" href=\"/static/resources/css/results.css\">\r\n"
                "</head>\r\n<body>\r\n"
                "<div id=\"header\"><img src=\"/static/resources/images/logo.gif\" alt=\"Fahrzeugmarkt\" /></div>\r\n"
                "<!-- Trefferzahl und Suche -->\r\n"
                "<div id=\"resultHeader\">\r\n\t<h1>Gebrauchtwagen</h1>\r\n"
                "\t<div class=\"summary\"><a href=\"#\" onclick=\"return false;\" class=\"popupSelectLink\">");
    // The total of all matching listings, grouped: 1234 gives "1.234 Treffer".
    html.append(groupedNumber(static_cast<long long>(page.total))).append(" Treffer</a></div>\r\n");
    html.append("\t<div class=\"refine\"><a class=\"refineLink\" href=\"")
        .append(resultLink(query, 0))
        .append("\">Suche verfeinern</a></div>\r\n</div>\r\n");

    html.append("<!-- Ergebnisliste -->\r\n<table class=\"resultList\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
                "<tr>\r\n\t<th class=\"picture\">&nbsp;</th>\r\n\t<th>Fahrzeug</th>\r\n\t<th>Kilometer</th>\r\n"
                "\t<th>Erstzulassung</th>\r\n\t<th>Preis</th>\r\n\t<th>Anbieter</th>\r\n</tr>\r\n");
    // The advertisement follows the fifth row only when a sixth row follows, so it always sits
    // between two listings.
    for (std::size_t i = 0; i < page.listings.size(); ++i) {
        appendRow(html, page.listings[i]);
        // An advertisement between the listings; its row has attributes, so the rules pass it by.
        if (i == 4 && page.listings.size() > 5)
            html.append("<tr class=\"advertising\"><td colspan=\"6\"><!-- Werbung -->"
                        "<div class=\"ad\">Jetzt finanzieren: Ihr Wunschauto in 3 Schritten</div></td></tr>\r\n");
    }
    html.append("</table>\r\n");

    html.append("<div class=\"paging\">\r\n");
    // A back link appears only for pages 2 to pageCount, so a page number past the last gets none.
    if (page.pageNumber > 1 && page.pageNumber <= page.pageCount)
        html.append("\t<a href=\"")
            .append(resultLink(query, page.pageNumber - 1))
            .append("\" class=\"pagingBack\" ><img src=\"/static/resources/images/icons/page_back.gif\" "
                    "alt=\"zur&uuml;ck\" /></a>\r\n");
    html.append("\t<span class=\"pageNumbers\">Seite ")
        .append(std::to_string(page.pageNumber))
        .append(" von ")
        .append(std::to_string(page.pageCount))
        .append("</span>\r\n");
    // The forward link follows hasNext and forwardPageNumber rather than pageNumber + 1, so the
    // server's Loop fault can point it backwards.
    if (page.hasNext)
        html.append("\t<a href=\"")
            .append(resultLink(query, page.forwardPageNumber))
            .append("\" class=\"pagingForward\" ><img src=\"/static/resources/images/icons/page_forward.gif\" "
                    "alt=\"vor\" /></a>\r\n");
    html.append("</div>\r\n");
    html.append(documentEnd);
    return html;
}

std::string MobilePages::detailPage(const Listing& listing, bool phones) const
{
    std::string html;
    html.append(documentStart);
    // titleHtml goes in unescaped, in the title and in the heading alike, as it does in result
    // rows.
    html.append("<title>").append(listing.titleHtml).append(" - Fahrzeugdetails</title>\r\n</head>\r\n<body>\r\n");
    html.append("<div id=\"vehicleDetails\">\r\n\t<h1>").append(listing.titleHtml).append("</h1>\r\n");
    html.append("\t<div class=\"price\">").append(priceText(listing, " ")).append("</div>\r\n");
    html.append("\t<table class=\"technicalData\">\r\n");
    const auto row = [&html](std::string_view label, const std::string& value) {
        html.append("\t\t<tr><td>").append(label).append("</td><td>").append(value).append("</td></tr>\r\n");
    };
    row("Kilometer", listing.mileage ? groupedNumber(*listing.mileage) + "&nbsp;km" : std::string("k.A."));
    row("Erstzulassung", listing.firstRegistration);
    row("Ausstattung", listing.detailsHtml);
    html.append("\t</table>\r\n");
    // The main picture appears only when the listing has a picture address.
    if (const std::string picture = pictureUrl(listing); !picture.empty())
        html.append("\t<img class=\"mainPicture\" alt=\"\" src=\"").append(picture).append("\" />\r\n");

    // Seller, then postal code and city, each closed by <br />. When phones is true the first
    // number is labelled Telefon and every further one Mobil; when false, none is written.
    html.append("\t<!-- Kontakt -->\r\n\t<div class=\"contact\">\r\n\t\t<strong>")
        .append(listing.sellerHtml)
        .append("</strong><br />\r\n\t\t")
        .append(listing.postalCode)
        .append(" ")
        .append(listing.cityHtml)
        .append("<br />\r\n");
    // The number is followed by markup, never by a blank: the number rule would take trailing blanks along.
    if (phones)
        for (std::size_t i = 0; i < listing.phones.size(); ++i)
            html.append(i == 0 ? "\t\tTelefon: " : "\t\tMobil: ")
                .append("<span class=\"phone\">")
                .append(listing.phones[i])
                .append("</span><br />\r\n");
    html.append("\t</div>\r\n</div>\r\n");
    html.append(documentEnd);
    return html;
}
