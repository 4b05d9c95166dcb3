#include "scanners/AutobildRules.h"

#include "scanners/PagedMarketplace.h"
#include "scanners/RuleText.h"
#include "scanners/Searcher.h"
#include "services/TextCleanup.h"

using namespace Qt::StringLiterals;
using PagedMarketplace::withoutFirst;
using PagedMarketplace::withoutLast;

// Two of the patterns are written so that they cannot backtrack. Read plainly, the price is
// "[0-9][0-9]*\.[0-9]*[\,][0-9]*" and the phone number "\+[0-9]*[0-9]* \(0\)[0-9| ]*"; with their repeats free to hand
// digits to each other, a page of a few thousand digits keeps the plain forms busy for minutes. The written forms find
// the same matches: a price never begins right after a digit (the digit before would begin one too), and once its
// start is fixed its digits, point, digits and comma are whatever stands there; two repeats of digits in a row take
// what one takes.
AutobildRules::AutobildRules(const QString& host, const QString& imageHost)
    : m_settings(PagedMarketplace::settings(u"Autobild"_s)), m_pageAddress("http://" + host.toLatin1() + "/autobild/"),
      m_blockOpening(R"(div class="mSRListBoxVehicles")", m_settings.patternOptions),
      m_blockClosing(R"(</div\>[\s]*\</div\>[\s]*\</div\>[\s]*)", m_settings.patternOptions),
      m_title(R"(title="[^\,]*)", m_settings.patternOptions), m_detailLink(R"(http[^"]*)", m_settings.patternOptions),
      m_price(R"((?<![0-9])[0-9]++\.[0-9]*+[\,][0-9]*+)", m_settings.patternOptions),
      m_mileage(PagedMarketplace::kMileage, m_settings.patternOptions),
      m_mileageAnchor(PagedMarketplace::kMileageAnchor, m_settings.patternOptions),
      m_registration(R"([0-9]?[0-9][\s]\/[\s][0-9][0-9][0-9][0-9])", m_settings.patternOptions),
      m_registrationAnchor(R"((?<=[0-9][\s])/)", m_settings.patternOptions),
      // Case-sensitive: a capital letter must follow.
      m_postalCode(R"([0-9]{5}[\ ][A-Z])", {.caseless = false, .dotAll = m_settings.patternOptions.dotAll}),
      m_picture(PagedMarketplace::picturePattern(imageHost), m_settings.patternOptions),
      m_pagingLink(R"(gotosearch.htm.*?")", m_settings.patternOptions),
      m_pageParameter(R"(page=[0-9]*)", m_settings.patternOptions),
      m_phone(R"(\+[0-9]*+ \(0\)[0-9| ]*)", m_settings.patternOptions), m_vehicleCount(R"([0-9\.]{0,7}</b> Inserate)")
{}

const MarketplaceSettings& AutobildRules::settings() const
{
    return m_settings;
}

QByteArray AutobildRules::startAddress(const QByteArray& queryUrl) const
{
    static constexpr QByteArrayView kSegment = "/autobild";
    const QByteArray lower = queryUrl.toLower();
    QByteArray address;
    address.reserve(queryUrl.size());
    // The second slash of "http://" is left alone: a host named autobild.something keeps its name.
    const qsizetype scheme = lower.indexOf("://");
    qsizetype from = scheme < 0 ? 0 : scheme + 3;
    address.append(QByteArrayView(queryUrl).first(from));
    for (qsizetype at = lower.indexOf(kSegment, from); at >= 0; at = lower.indexOf(kSegment, from)) {
        address.append(QByteArrayView(queryUrl).sliced(from, at - from));
        from = at + kSegment.size();
    }
    return address.append(QByteArrayView(queryUrl).sliced(from));
}

QByteArray AutobildRules::prepareUrl(const QByteArray& pageUrl, bool /*initialPass*/) const
{
    return pageUrl;
}

MarketplaceRules::PageOutcome AutobildRules::extractListings(const QByteArray& page, const WalkState& /*walk*/,
                                                             ExtractionSink& sink) const
{
    Searcher search(&sink);
    const auto findBlock = [&](qsizetype from) {
        return search.findEnclosed(m_blockOpening, m_blockClosing, page, from);
    };
    Pattern::FindResult block = findBlock(0);
    if (!block.found())
        return PagedMarketplace::noListings(sink);
    for (; block.found(); block = findBlock(block.end)) {
        const QByteArrayView text = block.in(page);
        // Every field is the first text of its shape anywhere in the block.
        const QByteArrayView title = search.match(m_title, text);
        const QByteArrayView price = search.match(m_price, text);
        const QByteArrayView mileage = PagedMarketplace::matchMileage(search, m_mileageAnchor, m_mileage, text);
        // The slash stands 3 or 2 bytes into a registration, 6 before its end.
        const QByteArrayView registration =
            PagedMarketplace::matchByAnchor(search, m_registrationAnchor, m_registration, text, 3, 6);
        const QByteArrayView postalCode = search.match(m_postalCode, text);
        QList<QByteArray> entries = {withoutFirst(title, 7).toByteArray(), // title="
                                     search.match(m_detailLink, text).toByteArray(),
                                     withoutLast(price, 3).toByteArray(),   // the comma and the cents
                                     withoutLast(mileage, 3).toByteArray(), // " km"
                                     PagedMarketplace::withoutBlanks(registration),
                                     withoutLast(postalCode, 2).toByteArray(), // the blank and the town's capital
                                     search.match(m_picture, text).toByteArray()};
        if (!PagedMarketplace::handOver(std::move(entries), sink))
            break;
    }
    return PageOutcome::Read;
}

QByteArray AutobildRules::nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink) const
{
    Searcher search(sink);
    QByteArrayView secondToLast;
    QByteArrayView last;
    for (Pattern::FindResult link = search.find(m_pagingLink, page); link.found();
         link = search.find(m_pagingLink, page, link.end)) {
        secondToLast = last;
        last = link.in(page);
    }
    // Links beyond a search that gave up are unknown, and so is which one comes last.
    if (search.limitHit())
        return {};
    if (secondToLast.isEmpty() || !PagedMarketplace::followsFurther(search.match(m_pageParameter, secondToLast), walk))
        return {};
    return RuleText::joined(m_pageAddress, secondToLast.chopped(1)); // the closing quote
}

MarketplaceRules::Phones AutobildRules::fetchPhones(const ScannedListing& listing, PageSource& source,
                                                    ExtractionSink* sink) const
{
    Phones phones;
    QByteArray page;
    if (!fetchDetailPage(listing, source, page))
        return phones;
    cleanPageText(page);
    Searcher search(sink);
    // The second number is passed over: phone 2 is the third.
    const QList<QByteArrayView> numbers = search.successiveMatches(m_phone, page, 3);
    phones.phone1 = RuleText::normaliseInternationalPhone(numbers.value(0));
    phones.phone2 = RuleText::normaliseInternationalPhone(numbers.value(2));
    return phones;
}

MarketplaceRules::ProbeResult AutobildRules::probeResultPage(const QByteArray& url, PageSource& source) const
{
    return PagedMarketplace::probeVehicleCount(url, source, m_vehicleCount, 13); // "</b> Inserate"
}
