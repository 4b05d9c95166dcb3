#include "scanners/AutoscoutRules.h"

#include "scanners/RuleText.h"
#include "scanners/Searcher.h"
#include "services/TextCleanup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using RuleText::joined;
using RuleText::quoted;

MarketplaceSettings autoscoutSettings()
{
    MarketplaceSettings settings;
    settings.name = u"Autoscout24"_s;
    settings.patternOptions = {};
    settings.acceptedStatuses = {200, 302};
    settings.removeComments = false;
    settings.stopChecks = MarketplaceSettings::StopChecks::BeforePageRequestAndListing;
    settings.sameUrlGuard = false;
    settings.pictureUrlOnInitialPass = false;
    settings.errorDisplay = MarketplaceSettings::ErrorDisplay::MessageBox;
    settings.messageOnlyOnWatchPasses = true;
    return settings;
}

// The initial pass asks for pages of 80 and reads all of them; a watch pass keeps the query's page size, of which
// it reads the first 20.
constexpr int kInitialPassEntries = 80;
constexpr int kWatchPassEntries = 20;

// The highest field position a listing is built from, plus one.
constexpr qsizetype kFieldsRead = 21;

constexpr QByteArrayView kMarkerHead = "cars[";
constexpr QByteArrayView kMarkerTail = "]=new Car(";

// Where the entries 0 to count - 1 begin: the first occurrence of each one's "cars[n]=new Car(", or -1.
//
// One pass over the page rather than one search per entry: every '[' is a candidate (memchr finds them at memory
// speed), and a number is only taken in the form the entries are written in, so "cars[07]" or a number of a dozen
// digits is not entry 7.
std::array<qsizetype, kInitialPassEntries> entryMarkers(QByteArrayView page, int count)
{
    std::array<qsizetype, kInitialPassEntries> markers;
    markers.fill(-1);
    int missing = count;
    const char* const begin = page.data();
    const char* const end = begin + page.size();
    const qsizetype headLength = kMarkerHead.size() - 1; // "cars" before the bracket
    if (page.size() <= headLength)
        return markers;
    const char* from = begin + headLength;
    while (missing > 0 && from < end) {
        const char* const bracket = static_cast<const char*>(std::memchr(from, '[', end - from));
        if (!bracket)
            break;
        from = bracket + 1;
        if (std::memcmp(bracket - headLength, kMarkerHead.data(), headLength) != 0)
            continue;
        // Entry numbers below 80 have at most two digits; a third makes a number the walk never reads.
        const char* digits = bracket + 1;
        const char* after = digits;
        int number = 0;
        while (after < end && after - digits < 3 && *after >= '0' && *after <= '9')
            number = number * 10 + (*after++ - '0');
        const qsizetype length = after - digits;
        if (length == 0 || length == 3 || (length > 1 && *digits == '0'))
            continue;
        from = after;
        if (end - after < kMarkerTail.size() || std::memcmp(after, kMarkerTail.data(), kMarkerTail.size()) != 0)
            continue;
        if (number < count && markers[number] < 0) {
            markers[number] = (bracket - headLength) - begin;
            --missing;
        }
    }
    return markers;
}

// Where the first ");" at or after `from` begins, or -1.
qsizetype closingAt(QByteArrayView page, qsizetype from)
{
    const char* const begin = page.data();
    const char* const end = begin + page.size();
    const char* at = begin + from;
    while (at < end) {
        const char* const parenthesis = static_cast<const char*>(std::memchr(at, ')', end - at));
        if (!parenthesis || parenthesis + 1 >= end)
            return -1;
        if (parenthesis[1] == ';')
            return parenthesis - begin;
        at = parenthesis + 1;
    }
    return -1;
}

bool startsWithCaseless(QByteArrayView text, QByteArrayView head)
{
    return text.size() >= head.size() && text.first(head.size()).compare(head, Qt::CaseInsensitive) == 0;
}

// The text with every occurrence of `what` (in lower case) deleted, compared without regard to ASCII case.
QByteArray withoutCaseless(QByteArrayView text, QByteArrayView what)
{
    const QByteArray lower = text.toByteArray().toLower();
    QByteArray result;
    qsizetype from = 0;
    for (qsizetype at; (at = lower.indexOf(what, from)) >= 0; from = at + what.size())
        result += text.sliced(from, at - from);
    return result += text.sliced(from);
}

} // namespace

// Every pattern here is either anchored on text of its own and followed by classes that cannot give back what they
// took, or is written possessively, so a hostile page is read in one pass.
AutoscoutRules::AutoscoutRules(const QString& host)
    : m_settings(autoscoutSettings()), m_host(host.toLatin1()), m_baseAddress("http://" + m_host + "/"),
      m_nextButton(R"(class="navi-button-next"[^"]*+"[^>]*+)", m_settings.patternOptions),
      m_nextTarget(R"(List.aspx[^"]*+)", m_settings.patternOptions),
      m_phone(R"(Tel.:</b> [\+0-9\- ()]*+)", m_settings.patternOptions),
      m_summaryBlock(R"(ctl00_ctl00_decoratedArea_contentArea_searchSummary_make">[^<]*+<)"), m_summary(R"(>[^<]*+<)"),
      m_refineLink(R"(Search.aspx?[^"]*+">Suche verfeinern)")
{}

const MarketplaceSettings& AutoscoutRules::settings() const
{
    return m_settings;
}

QByteArray AutoscoutRules::prepareUrl(const QByteArray& pageUrl, bool initialPass) const
{
    QByteArray url = pageUrl;
    if (initialPass) {
        // "results=" and whichever two characters follow (but a line feed), as the page-size pattern has always
        // read it: "results=5&page=2" becomes "results=80page=2".
        static constexpr QByteArrayView kKey = "results=";
        static constexpr QByteArrayView kSize = "results=80";
        qsizetype at = 0;
        while ((at = url.indexOf(kKey, at)) >= 0) {
            const qsizetype value = at + kKey.size();
            if (value + 2 <= url.size() && url[value] != '\n' && url[value + 1] != '\n') {
                url.replace(at, kSize.size(), kSize);
                at += kSize.size();
            } else {
                ++at;
            }
        }
        return url;
    }
    RuleText::replaceFirstCaseless(url, "sort=price", "sort=age");
    if (url.contains("desc=0"))
        RuleText::replaceFirstCaseless(url, "desc=0", "desc=1");
    else
        url.append("&desc=1");
    return url;
}

MarketplaceRules::PageOutcome AutoscoutRules::extractListings(const QByteArray& page, const WalkState& walk,
                                                              ExtractionSink& sink) const
{
    const int count = walk.initialPass ? kInitialPassEntries : kWatchPassEntries;
    const std::array<qsizetype, kInitialPassEntries> markers = entryMarkers(page, count);

    // Each entry's arguments end at the first ");" after its marker. Taken in page order, one search serves every
    // entry that begins before the ");" it found, so a page without any ");" is still read once, not once per entry.
    std::array<int, kInitialPassEntries> byPosition;
    int found = 0;
    for (int n = 0; n < count; ++n)
        if (markers[n] >= 0)
            byPosition[found++] = n;
    std::sort(byPosition.begin(), byPosition.begin() + found,
              [&markers](int a, int b) { return markers[a] < markers[b]; });
    std::array<QByteArrayView, kInitialPassEntries> arguments;
    std::array<bool, kInitialPassEntries> closed{};
    qsizetype closing = -1;
    bool closingSearched = false;
    for (int i = 0; i < found; ++i) {
        const int n = byPosition[i];
        const qsizetype start = markers[n] + kMarkerHead.size() + (n < 10 ? 1 : 2) + kMarkerTail.size();
        if (!closingSearched || (closing >= 0 && closing < start)) {
            closing = closingAt(page, start);
            closingSearched = true;
        }
        if (closing >= 0) {
            arguments[n] = QByteArrayView(page).sliced(start, closing - start);
            closed[n] = true;
        }
    }

    for (int n = 0; n < count; ++n) {
        if (markers[n] < 0)
            continue;
        // An entry that cannot be read is left out rather than given made-up values (and announced on every
        // pass); the rest of the page still counts.
        const auto entrySkipped = [n, &sink](const QByteArray& why) {
            sink.message("Fehler: entry " + QByteArray::number(n) + " " + why + ", listing skipped");
        };
        if (!closed[n]) {
            entrySkipped("has no end \");\"");
            continue;
        }
        QList<QByteArray> fields = splitArguments(arguments[n]);
        if (fields.size() < kFieldsRead) {
            entrySkipped("has " + QByteArray::number(fields.size()) + " fields");
            continue;
        }

        ScannedListing listing;
        // The price reads "EUR 9.990,-": the currency and its blank, and the ",-", are not part of the number.
        const QByteArray& priceText = fields[4];
        const QByteArrayView priceNumber =
            priceText.size() > 5 ? QByteArrayView(priceText).sliced(3, priceText.size() - 5) : QByteArrayView();
        listing.price = readInteger(priceNumber);
        if (!listing.price) {
            sink.message("Fehler: price " + quoted(priceText) + " not readable, listing skipped");
            continue;
        }
        listing.mileage = readInteger(fields[7]);
        if (!listing.mileage) {
            sink.message("Fehler: mileage " + quoted(fields[7]) + " not readable, listing skipped");
            continue;
        }
        listing.pictureUrl = fields[0];
        const QByteArray& detailLink = fields[2];
        // The stored URL is opened as it is and the phones are read from it, so it is made absolute once here.
        if (detailLink.isEmpty() || startsWithCaseless(detailLink, "http://") ||
            startsWithCaseless(detailLink, "https://"))
            listing.detailUrl = detailLink;
        else
            listing.detailUrl = behindBase(detailLink);
        listing.firstRegistration = fields[8];
        listing.title = fields[11];
        tidyTitle(listing.title);
        // "D-80331 Muenchen": the postal code after the country letter and its hyphen.
        listing.postalCode = fields[15].mid(2, 5);
        listing.manufacturer = fields[20];
        listing.fields = std::move(fields);
        if (!sink.listing(std::move(listing)))
            break;
    }
    return PageOutcome::Read;
}

QByteArray AutoscoutRules::nextPageUrl(const QByteArray& page, WalkState& /*walk*/, ExtractionSink* sink) const
{
    Searcher search(sink);
    const QByteArrayView target = search.matchWithin(m_nextButton, m_nextTarget, page);
    if (target.isEmpty())
        return {};
    return joined(m_baseAddress, target).replace("&amp;", "&");
}

MarketplaceRules::Phones AutoscoutRules::fetchPhones(const ScannedListing& listing, PageSource& source,
                                                     ExtractionSink* sink) const
{
    Phones phones;
    QByteArray page;
    if (!fetchDetailPage(listing, source, page))
        return phones;
    cleanPageText(page);
    Searcher search(sink);
    const auto normalised = [](QByteArrayView match) {
        // The label goes, the blank after it stays: " +49 (0)89 1234567" is how the number has always been stored.
        return withoutCaseless(withoutCaseless(match, "</b>"), "tel.:");
    };
    const QList<QByteArrayView> numbers = search.successiveMatches(m_phone, page, 2);
    phones.phone1 = normalised(numbers.value(0));
    phones.phone2 = normalised(numbers.value(1));
    return phones;
}

QByteArray AutoscoutRules::storedPictureUrl(const ScannedListing& listing) const
{
    return listing.fields.value(1);
}

MarketplaceRules::ProbeResult AutoscoutRules::probeResultPage(const QByteArray& url, PageSource& source) const
{
    ProbeResult result;
    result.url = url.contains(m_host) ? url : behindBase(url);
    QByteArray page;
    QByteArray statusLine;
    if (source.fetch(result.url, page, statusLine) != 200) {
        result.messages.append(
            {ProbeMessage::Shown::ScannerPanel, "Investigate: Cannot access autoscout: " + result.url});
        return result;
    }
    result.accepted = true;
    // Read as downloaded: the patterns were written against the page's own bytes.
    Searcher search(nullptr);
    result.summary = search.matchWithin(m_summaryBlock, m_summary, page).toByteArray();
    const QByteArrayView refine = search.match(m_refineLink, page);
    if (!refine.isEmpty()) {
        static constexpr qsizetype kRefineTail = sizeof("\">Suche verfeinern") - 1;
        result.searchUrl = joined(m_baseAddress, refine.chopped(kRefineTail)).replace("&amp;", "&");
    }
    return result;
}

QList<QByteArray> AutoscoutRules::splitArguments(QByteArrayView text)
{
    // A NUL ends the text: read on, it would stand before every next argument as an empty one, for ever.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);
    // Blanks and control characters; bytes from 0x80 on are letters of the page's code page.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const qsizetype size = text.size();
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < size && isBlank(text[at]))
            ++at;
    };

    QList<QByteArray> fields;
    skipBlanks();
    while (at < size) {
        QByteArray value;
        if (text[at] == '\'') {
            qsizetype from = at + 1;
            for (;;) {
                const qsizetype quote = text.indexOf('\'', from);
                if (quote < 0) {
                    // An argument whose quote is never closed loses its last character, as it always has.
                    value += text.sliced(from);
                    value.chop(1);
                    at = size;
                    break;
                }
                value += text.sliced(from, quote - from);
                if (quote + 1 < size && text[quote + 1] == '\'') {
                    value += '\'';
                    from = quote + 2;
                    continue;
                }
                at = quote + 1;
                break;
            }
        } else {
            const qsizetype start = at;
            while (at < size && text[at] != ',' && !isBlank(text[at]))
                ++at;
            value = text.sliced(start, at - start).toByteArray();
        }
        fields.append(std::move(value));
        skipBlanks();
        if (at < size && text[at] == ',') {
            if (at + 1 == size)
                fields.append(QByteArray());
            ++at;
            skipBlanks();
        }
    }
    return fields;
}

QByteArray AutoscoutRules::behindBase(QByteArrayView path) const
{
    while (path.startsWith('/'))
        path = path.sliced(1);
    return joined(m_baseAddress, path);
}
