#include "scanners/MobileRules.h"

#include "scanners/RuleText.h"
#include "scanners/Searcher.h"
#include "services/TextCleanup.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

using RuleText::joined;
using RuleText::quoted;

bool isDigitAt(QByteArrayView text, qsizetype at)
{
    return at >= 0 && at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// The start of the run of digits that ends just before `end`.
qsizetype digitsStart(QByteArrayView text, qsizetype end)
{
    while (isDigitAt(text, end - 1))
        --end;
    return end;
}

// The first price of a row, with its " EUR": what "[0-9][0-9]*\.?[0-9]* EUR" finds, the digits before a point, the
// point, the digits after it. That pattern may begin at every digit of the row, and a row has many; so the search
// goes the other way: from each "EUR" behind a digit or a point and a blank, back over the digits. The first one that
// has a price in front has the first price of the row, since every price ends in its own " EUR".
QByteArrayView findPrice(Searcher& search, const Pattern& priceEnd, QByteArrayView row)
{
    for (Pattern::FindResult end = search.find(priceEnd, row); end.found(); end = search.find(priceEnd, row, end.end)) {
        const qsizetype blank = end.begin - 1;
        qsizetype start = digitsStart(row, blank);
        // Digits, a point and digits: the price begins with the digits before the point. Digits alone, or digits and
        // a point, are a price too.
        const qsizetype point = start - 1;
        if (point >= 0 && row[point] == '.' && isDigitAt(row, point - 1))
            start = digitsStart(row, point);
        else if (start == blank)
            continue; // a point with no digit before it
        return row.sliced(start, end.end - start);
    }
    return {};
}

MarketplaceSettings mobileSettings()
{
    MarketplaceSettings settings;
    settings.name = u"Mobile"_s;
    settings.patternOptions = {.caseless = true, .dotAll = true};
    settings.acceptedStatuses = {200};
    settings.removeComments = true;
    settings.stopChecks = MarketplaceSettings::StopChecks::AfterPageFetch;
    settings.sameUrlGuard = true;
    settings.pictureUrlOnInitialPass = true;
    settings.errorDisplay = MarketplaceSettings::ErrorDisplay::StatusBar;
    settings.messageOnlyOnWatchPasses = false;
    return settings;
}

} // namespace

// The phone number is written so that it cannot backtrack. Read plainly it is "\+[0-9]*[0-9]* \(0\)[0-9| ]*"; with
// its repeats free to hand digits to each other, a page of a few thousand digits keeps the plain form busy for
// minutes, and the match limit does not see it. Two repeats of digits in a row take what one takes. The price is
// found from its end (findPrice), which cannot backtrack either.
MobileRules::MobileRules(const QString& host)
    : m_settings(mobileSettings()), m_baseAddress("http://" + host.toLatin1() + "/fahrzeuge/"),
      m_rowOpening(R"(<tr[\ ]*>)", m_settings.patternOptions), m_rowClosing(R"(</tr>)", m_settings.patternOptions),
      m_descriptionOpening(R"(td class="description")", m_settings.patternOptions),
      m_divClosing(R"(</div>)", m_settings.patternOptions), m_title(R"(>[^<]*</a>)", m_settings.patternOptions),
      m_detailLink(R"(showDetails.html[^"]*)", m_settings.patternOptions),
      m_priceEnd(R"((?<=[0-9.] )EUR)", m_settings.patternOptions),
      m_mileageCellOpening(R"(td class="mileage)", m_settings.patternOptions),
      m_cellClosing(R"(</td>)", m_settings.patternOptions),
      m_mileage(R"([0-9]{0,4}\.?[0-9]{1,3})", m_settings.patternOptions),
      m_registrationCellOpening(R"(td class="first-registration")", m_settings.patternOptions),
      m_registration(R"(\b[0-9]?[0-9]\/[0-9][0-9][0-9][0-9]\b)", m_settings.patternOptions),
      m_lineBreak(R"(<br)", m_settings.patternOptions), m_postalCode(R"([0-9]{5})", m_settings.patternOptions),
      m_pictureTagOpening(R"(img)", m_settings.patternOptions),
      m_pictureTagRest(R"(alt=""[\ ]*title="Fahrzeugbild"[\ ]*src="http.*?JPG)", m_settings.patternOptions),
      m_pictureUrl(R"(http.*?jpg)", m_settings.patternOptions),
      m_forwardLink(R"(searchresults[^>]*><img src="/static/resources/images/icons/page_forward.gif)",
                    m_settings.patternOptions),
      m_forwardTarget(R"(searchresults[^"]*)", m_settings.patternOptions),
      m_phone(R"(\+[0-9]*+ \(0\)[0-9| ]*)", m_settings.patternOptions),
      m_summaryLink(R"(class="popupSelectLink">[^<]*<)"), m_summary(R"(>[^<]*<)"),
      m_refineLink(R"(href="[^"]*">Suche ver)")
{}

const MarketplaceSettings& MobileRules::settings() const
{
    return m_settings;
}

QByteArray MobileRules::prepareUrl(const QByteArray& pageUrl, bool /*initialPass*/) const
{
    QByteArray url = pageUrl;
    RuleText::replaceFirstCaseless(url, "sortOption.sortBy=price.consumerGrossEuro", "sortOption.sortBy=creationTime");
    RuleText::replaceFirstCaseless(url, "sortOption.sortOrder=ASCENDING", "sortOption.sortOrder=DESCENDING");
    return url;
}

MarketplaceRules::PageOutcome MobileRules::extractListings(const QByteArray& page, const WalkState& /*walk*/,
                                                           ExtractionSink& sink) const
{
    Searcher search(&sink);
    const auto within = [&search](QByteArrayView part, const Pattern& inner) {
        return part.isEmpty() ? QByteArrayView() : search.match(inner, part);
    };
    // The first row is the table's head.
    Pattern::FindResult row = search.findEnclosed(m_rowOpening, m_rowClosing, page);
    while (row.found()) {
        row = search.findEnclosed(m_rowOpening, m_rowClosing, page, row.end);
        if (!row.found())
            return PageOutcome::Read;
        const QByteArrayView rowText = row.in(page);
        const QByteArrayView description = search.matchEnclosed(m_descriptionOpening, m_divClosing, rowText);
        if (description.isEmpty()) {
            // Whatever follows is not a listing row as we know it; the page's next-page link is still used.
            sink.message(QByteArrayLiteral("Fehler: Car link not found"));
            return PageOutcome::Read;
        }

        QByteArray title = search.match(m_title, description).toByteArray();
        if (!title.isEmpty())
            title.chop(3); // "/a>": what is left, ">VW Golf<", is what the e-mail has always shown
        const QByteArrayView detailLink = search.match(m_detailLink, description);
        const QByteArray detailUrl = detailLink.isEmpty() ? QByteArray() : joined(m_baseAddress, detailLink);
        QByteArrayView priceText = findPrice(search, m_priceEnd, rowText);
        if (!priceText.isEmpty())
            priceText.chop(4); // " EUR"
        const QByteArrayView mileageText =
            within(search.matchEnclosed(m_mileageCellOpening, m_cellClosing, rowText), m_mileage);
        const QByteArrayView registration =
            within(search.matchEnclosed(m_registrationCellOpening, m_cellClosing, rowText), m_registration);
        const QByteArrayView postalCode = within(search.matchEnclosed(m_lineBreak, m_lineBreak, rowText), m_postalCode);
        const QByteArrayView pictureUrl =
            within(search.matchEnclosed(m_pictureTagOpening, m_pictureTagRest, rowText), m_pictureUrl);

        ScannedListing listing;
        // A number the page shows but that cannot be read would give the listing a made-up value, and an
        // announcement on every pass: it is left out instead, and the rest of the page still counts.
        if (!priceText.isEmpty()) {
            listing.price = readInteger(priceText);
            if (!listing.price) {
                sink.message("Fehler: price " + quoted(priceText) + " not readable, listing skipped");
                continue;
            }
        }
        if (!mileageText.isEmpty()) {
            listing.mileage = readInteger(mileageText);
            if (!listing.mileage) {
                sink.message("Fehler: mileage " + quoted(mileageText) + " not readable, listing skipped");
                continue;
            }
        }
        listing.title = title;
        tidyTitle(listing.title);
        listing.manufacturer = firstWord(listing.title);
        listing.detailUrl = detailUrl;
        listing.firstRegistration = registration.toByteArray();
        listing.postalCode = postalCode.toByteArray();
        listing.pictureUrl = pictureUrl.toByteArray();
        listing.fields = {
            std::move(title),          detailUrl,          priceText.toByteArray(), mileageText.toByteArray(),
            listing.firstRegistration, listing.postalCode, listing.pictureUrl};
        if (!sink.listing(std::move(listing)))
            return PageOutcome::Read;
    }
    return PageOutcome::Read;
}

QByteArray MobileRules::nextPageUrl(const QByteArray& page, WalkState& /*walk*/, ExtractionSink* sink) const
{
    Searcher search(sink);
    const QByteArrayView target = search.matchWithin(m_forwardLink, m_forwardTarget, page);
    return target.isEmpty() ? QByteArray() : joined(m_baseAddress, target);
}

MarketplaceRules::Phones MobileRules::fetchPhones(const ScannedListing& listing, PageSource& source,
                                                  ExtractionSink* sink) const
{
    Phones phones;
    QByteArray page;
    if (!fetchDetailPage(listing, source, page))
        return phones;
    cleanPageText(page);
    Searcher search(sink);
    const QList<QByteArrayView> numbers = search.successiveMatches(m_phone, page, 2);
    phones.phone1 = RuleText::normaliseInternationalPhone(numbers.value(0));
    phones.phone2 = RuleText::normaliseInternationalPhone(numbers.value(1));
    return phones;
}

MarketplaceRules::ProbeResult MobileRules::probeResultPage(const QByteArray& url, PageSource& source) const
{
    ProbeResult result;
    result.url = url;
    QByteArray page;
    QByteArray statusLine;
    if (source.fetch(url, page, statusLine) != 200)
        return result;
    result.accepted = true;
    cleanPageText(page);
    Searcher search(nullptr);
    result.summary = search.matchWithin(m_summaryLink, m_summary, page).toByteArray();
    const QByteArrayView refine = search.match(m_refineLink, page);
    if (!refine.isEmpty()) {
        // href=" ... ">Suche ver
        QByteArray address = joined(m_baseAddress, refine.sliced(6, refine.size() - 6 - 11));
        result.searchUrl = address.replace("&amp;", "&");
    }
    return result;
}
