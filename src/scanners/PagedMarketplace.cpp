/*
 * Helpers shared by two paged marketplace rule sets: their settings, the picture pattern, blank
 * removal, turning seven captured entries into a listing for the sink, deciding whether a paging
 * link leads beyond the walk, searching around a cheap anchor, and judging a search address by its
 * vehicle count. The functions keep no state of their own. They change only the WalkState's
 * highest page number and what they send to the sink or put into a ProbeResult.
 */
#include "scanners/PagedMarketplace.h"

#include "scanners/Pattern.h"
#include "scanners/ProbeError.h"
#include "scanners/RuleText.h"
#include "scanners/Searcher.h"
#include "services/TextCleanup.h"

#include <algorithm>
#include <utility>

namespace PagedMarketplace {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A number the page shows but that cannot be read would give the listing a made-up value, and an announcement on
// every pass: the listing is left out instead.
bool readNumber(const QByteArray& text, const char* what, std::optional<qint32>& number, ExtractionSink& sink)
{
    // Empty text is no fault: the number stays unset and the listing goes on. Only text that is
    // present but unreadable skips it.
    if (text.isEmpty())
        return true;
    number = MarketplaceRules::readInteger(text);
    if (!number)
        sink.message("Fehler: " + QByteArray(what) + ' ' + RuleText::quoted(text) + " not readable, listing skipped");
    // False only after the message above has been sent.
    return number.has_value();
}

MarketplaceRules::ProbeMessage messageBox(const char* text)
{
    return {MarketplaceRules::ProbeMessage::Shown::MessageBox, QByteArray(text)};
}

} // namespace

MarketplaceSettings settings(const QString& name)
{
    MarketplaceSettings settings;
    settings.name = name;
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

QByteArray picturePattern(const QString& imageHost)
{
    QByteArray pattern = "http://";
    for (const char c : imageHost.toLatin1()) {
        if (c != '.' && !isLetterOrDigit(c))
            pattern += '\\';
        pattern += c;
    }
    return pattern + ".*?jpg";
}

QByteArray withoutBlanks(QByteArrayView text)
{
    QByteArray result = text.toByteArray();
    // Only the space byte is removed, so "   12/05" becomes "12/05"; tabs and line breaks stay.
    result.removeIf([](char c) { return c == ' '; });
    return result;
}

MarketplaceRules::PageOutcome noListings(ExtractionSink& sink)
{
    sink.message(QByteArrayLiteral("Fehler: Car link not found"));
    return MarketplaceRules::PageOutcome::RequestAgain;
}

bool handOver(QList<QByteArray>&& entries, ExtractionSink& sink)
{
    // The order is title, detail link, price, mileage, registration, postal code, picture; the
    // indexes below rely on it.
    Q_ASSERT(entries.size() == 7);
    ScannedListing listing;
    // The short circuit leaves mileage unread once the price fails. True tells the caller to go on
    // with the page's next row.
    if (!readNumber(entries[2], "price", listing.price, sink) ||
        !readNumber(entries[3], "mileage", listing.mileage, sink))
        return true;
    listing.title = entries[0];
    tidyTitle(listing.title);
    // Taken from the tidied title, so the manufacturer is the first word after tidying.
    listing.manufacturer = firstWord(listing.title);
    listing.detailUrl = entries[1];
    listing.firstRegistration = entries[4];
    listing.postalCode = entries[5];
    listing.pictureUrl = entries[6];
    // The named fields were assigned from the entries before the list itself is moved in here.
    listing.fields = std::move(entries);
    return sink.listing(std::move(listing));
}

bool followsFurther(QByteArrayView numbered, WalkState& walk)
{
    // With no digit, first and last are both end and the link names no page. For example,
    // "/fahrzeugsuche/4" yields "4".
    const char* const first = std::find_if(numbered.begin(), numbered.end(), isDigit);
    const char* const last = std::find_if_not(first, numbered.end(), isDigit);
    if (first == last)
        return false;
    const std::optional<qint32> number = MarketplaceRules::readInteger(QByteArrayView(first, last));
    // A number equal to or below the highest already followed refuses the link. With highest 3, a
    // link to page 4 is followed and raises it to 4, while a link back to 2 is not.
    if (!number || *number <= walk.highestPageNumber)
        return false;
    walk.highestPageNumber = *number;
    return true;
}

QByteArrayView matchByAnchor(Searcher& search, const Pattern& anchor, const Pattern& pattern, QByteArrayView subject,
                             qsizetype before, qsizetype after)
{
    // The next anchor search starts one byte past this anchor's start, so overlapping anchors are
    // each tried.
    for (Pattern::FindResult near = search.find(anchor, subject); near.found();
         near = search.find(anchor, subject, near.begin + 1)) {
        // The window runs from `before` bytes ahead of the anchor to `after` bytes past its start,
        // clipped to the subject. For mileage (9, 2) with "km" at 20, it is bytes 11 to 22: enough
        // for the longest match "1234.567 km".
        const qsizetype from = qMax(qsizetype(0), near.begin - before);
        const QByteArrayView around = subject.sliced(from, qMin(subject.size(), near.begin + after) - from);
        // An earlier anchor's match would have been found at that anchor: the first match here is the first of all.
        const QByteArrayView match = search.match(pattern, around);
        if (!match.isEmpty())
            return match;
    }
    // Empty when no anchor's window holds a match, including when the anchor never occurs.
    return {};
}

MarketplaceRules::ProbeResult probeVehicleCount(const QByteArray& url, PageSource& source, const Pattern& count,
                                                qsizetype suffixLength)
{
    MarketplaceRules::ProbeResult result;
    QByteArray page;
    QByteArray statusLine;
    // Any status other than 200 empties the page, so the count search below finds nothing.
    if (source.fetch(url, page, statusLine) == 200)
        cleanPageText(page);
    else
        page.clear();

    qint32 vehicles = 0;
    Searcher search(nullptr);
    const QByteArrayView shown = search.match(count, page);
    if (shown.isEmpty()) {
        // Vehicles stays 0 here, so the zero-count message below is added as well and the search
        // is refused.
        result.messages.append(messageBox("Investigate: No hit"));
    } else {
        // For example, "1.234 Fahrzeuge" minus its last 10 bytes leaves "1.234" for readInteger.
        const std::optional<qint32> number = MarketplaceRules::readInteger(withoutLast(shown, suffixLength));
        if (!number)
            throw ProbeError("the result page shows a vehicle count without digits: " +
                             RuleText::quoted(shown).toStdString());
        vehicles = *number;
    }

    bool refused = false;
    // Accepted only from 1 through 1000: exactly 1000 passes, while 1001 is refused.
    if (vehicles == 0) {
        result.messages.append(messageBox("Es konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden "
                                          "werden\r\nBitte machen Sie weniger oder andere Angaben."));
        refused = true;
    } else if (vehicles > 1000) {
        result.messages.append(
            messageBox("Es wurden mehr als 1000 Fahrzeuge gefunden\r\nGrenzen Sie Ihre Suche weiter ein."));
        refused = true;
    }
    result.accepted = !refused;
    // A refused search leaves url empty, and searchUrl, copied from it, is empty too.
    if (!refused)
        result.url = url;
    result.searchUrl = result.url;
    return result;
}

} // namespace PagedMarketplace
