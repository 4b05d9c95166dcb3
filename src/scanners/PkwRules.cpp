/*
 * Rules for one marketplace, built on the shared paged helpers. The constructor compiles every
 * pattern once. extractListings walks the result page's <tr> rows and skips rows without a title
 * link. From each other row it cuts seven entries, stripping the fixed-length prefixes and
 * suffixes of their matches, and hands them over until the sink asks to stop. nextPageUrl follows
 * only the last paging link on the page, and only when its number lies beyond the walk.
 * fetchPhones reads one number from the detail page. The search check reads the vehicle count.
 */
#include "scanners/PkwRules.h"

#include "scanners/PagedMarketplace.h"
#include "scanners/RuleText.h"
#include "scanners/Searcher.h"

using namespace Qt::StringLiterals;
using PagedMarketplace::withoutFirst;
using PagedMarketplace::withoutLast;

// m_settings is declared first, so it is built before the patterns below read its patternOptions;
// reordering the members would break that. The vehicle count pattern takes default options and is
// case-sensitive.
PkwRules::PkwRules(const QString& host, const QString& imageHost)
    : m_settings(PagedMarketplace::settings(u"Pkw"_s)), m_hostAddress("http://" + host.toLatin1()),
      m_rowOpening(R"(<tr>)", m_settings.patternOptions), m_rowClosing(R"(</tr>)", m_settings.patternOptions),
      m_title(R"(rel='nofollow'>[^<]*)", m_settings.patternOptions),
      m_detailLink(R"(http[^"]*)", m_settings.patternOptions),
      m_price(R"(EUR [0-9][0-9]*\.[0-9]*)", m_settings.patternOptions),
      m_mileage(PagedMarketplace::kMileage, m_settings.patternOptions),
      m_mileageAnchor(PagedMarketplace::kMileageAnchor, m_settings.patternOptions),
      m_registration(R"(   [0-9]{2}\/[0-9]{2})", m_settings.patternOptions),
      // Case-sensitive: the country letters are capitals.
      m_postalCode(R"([A-Z]{1,2}\-[0-9]{5})", {.caseless = false, .dotAll = m_settings.patternOptions.dotAll}),
      m_postalCodeAnchor(R"((?<=[A-Z])\-[0-9]{5})", {.caseless = false, .dotAll = m_settings.patternOptions.dotAll}),
      m_picture(PagedMarketplace::picturePattern(imageHost), m_settings.patternOptions),
      m_pagingLink(R"(/fahrzeugsuche/[0-9]*\?[^"]*)", m_settings.patternOptions),
      m_pageNumber(R"(/fahrzeugsuche/[0-9]*)", m_settings.patternOptions),
      m_phone(R"(Work<\/span>[^<]*)", m_settings.patternOptions), m_vehicleCount(R"([0-9\.]{0,7} Fahrzeuge)")
{}

const MarketplaceSettings& PkwRules::settings() const
{
    return m_settings;
}

QByteArray PkwRules::prepareUrl(const QByteArray& pageUrl, bool /*initialPass*/) const
{
    QByteArray url = pageUrl;
    // Only the first occurrence is replaced, whatever its case. An address without the sort
    // parameter passes unchanged.
    RuleText::replaceFirstCaseless(url, "sort=price", "sort=created_at");
    return url;
}

MarketplaceRules::PageOutcome PkwRules::extractListings(const QByteArray& page, const WalkState& /*walk*/,
                                                        ExtractionSink& sink) const
{
    Searcher search(&sink);
    const auto findRow = [&](qsizetype from) { return search.findEnclosed(m_rowOpening, m_rowClosing, page, from); };
    Pattern::FindResult row = findRow(0);
    // No row at all asks for the page again. Rows that are all without a title still count as a
    // page that was read.
    if (!row.found())
        return PagedMarketplace::noListings(sink);
    // Each row search starts where the last row ended, so rows never overlap.
    for (; row.found(); row = findRow(row.end)) {
        const QByteArrayView text = row.in(page);
        // Head and layout rows carry no title link.
        const QByteArrayView title = search.match(m_title, text);
        if (title.isEmpty())
            continue;
        // Every other field is the first text of its shape anywhere in the row.
        const QByteArrayView mileage = PagedMarketplace::matchMileage(search, m_mileageAnchor, m_mileage, text);
        // The hyphen stands 2 or 1 bytes into a postal code, 6 before its end.
        const QByteArrayView postalCode =
            PagedMarketplace::matchByAnchor(search, m_postalCodeAnchor, m_postalCode, text, 2, 6);
        // The cut lengths are the sizes of the texts noted beside them. A missing match gives an
        // empty entry, since the cuts clamp to the text, and handOver then leaves price or mileage
        // unset.
        QList<QByteArray> entries = {withoutFirst(title, 15).toByteArray(), // rel='nofollow'>
                                     search.match(m_detailLink, text).toByteArray(),
                                     withoutFirst(search.match(m_price, text), 4).toByteArray(), // "EUR "
                                     withoutLast(mileage, 3).toByteArray(),                      // " km"
                                     PagedMarketplace::withoutBlanks(search.match(m_registration, text)),
                                     withoutFirst(postalCode, 2).toByteArray(), // "D-"
                                     search.match(m_picture, text).toByteArray()};
        // The sink's false ends the page early, yet the page still counts as read.
        if (!PagedMarketplace::handOver(std::move(entries), sink))
            break;
    }
    return PageOutcome::Read;
}

QByteArray PkwRules::nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink) const
{
    Searcher search(sink);
    QByteArrayView last;
    // Each search starts at the end of the previous link, and only the last link found is kept.
    for (Pattern::FindResult link = search.find(m_pagingLink, page); link.found();
         link = search.find(m_pagingLink, page, link.end))
        last = link.in(page);
    // Links beyond a search that gave up are unknown, and so is which one comes last.
    if (search.limitHit())
        return {};
    // The page number pattern stops before "?". The path prefix holds no digit, so the first run
    // of digits is the page number. For example, "/fahrzeugsuche/4?x=1" yields 4.
    if (last.isEmpty() || !PagedMarketplace::followsFurther(search.match(m_pageNumber, last), walk))
        return {};
    return RuleText::joined(m_hostAddress, last);
}

MarketplaceRules::Phones PkwRules::fetchPhones(const ScannedListing& listing, PageSource& source,
                                               ExtractionSink* sink) const
{
    Phones phones;
    QByteArray page;
    // The number is read from the page as it came, blanks and all.
    if (fetchDetailPage(listing, source, page))
        phones.phone1 = withoutFirst(Searcher(sink).match(m_phone, page), 11).toByteArray(); // Work</span>
    return phones;
}

MarketplaceRules::ProbeResult PkwRules::probeResultPage(const QByteArray& url, PageSource& source) const
{
    return PagedMarketplace::probeVehicleCount(url, source, m_vehicleCount, 10); // " Fahrzeuge"
}
