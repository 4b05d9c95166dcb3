/*
 * Tests pemvaro-marketsim, a marketplace simulator started as a child process through MarketSim.
 * Its Mobile, Autoscout24, Autobild and Pkw pages must be readable with the same patterns the
 * watcher's readers use. Most tests start a seeded simulator in the MarketSimulator fixture and
 * take /control/listings as the expected data. They walk result pages with walk and a nextOf for
 * each marketplace, then compare the extracted values in order. Bytes go to QString and back as
 * Latin-1, so every byte survives matching. Other tests drive the control paths: added listings,
 * faults, the request log, cookies, seeds and refused input.
 */
#include "support/MarketSim.h"
#include "services/TextCleanup.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The Mobile search, newest first. Its leading "/fahrzeuge/" is 11 characters, which the relative
// next-page links lack.
const QByteArray kSearch = "/fahrzeuge/searchresults.html?isSearchRequest=true&sortOption.sortBy=creationTime"
                           "&sortOption.sortOrder=DESCENDING";

using Reply = ::MarketSim::Reply;

// The simulator under test, started by the tests' common helper.
class Simulator : public ::MarketSim
{
public:
    // The program's path comes from the PEMVARO_PROGRAM_DIR build macro.
    Simulator() : ::MarketSim(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim")) {}
};

// The result page as the watcher's Mobile, Autobild and Pkw rules see it: comments deleted, then the cleanup.
QByteArray prepared(const QByteArray& page)
{
    // "<![^>]*>" removes everything from "<!" to the next ">", comments and doctype alike; Latin-1
    // both ways keeps each byte as it was.
    QByteArray text = QString::fromLatin1(page).remove(QRegularExpression(u"<![^>]*>"_s)).toLatin1();
    cleanPageText(text);
    return text;
}

// The first match of a case-sensitive pattern; empty when none.
QByteArray findExact(const QByteArray& text, const QString& pattern)
{
    // No options here: the match is case-sensitive and "." does not cross line breaks, unlike
    // rule.
    return QRegularExpression(pattern).match(QString::fromLatin1(text)).captured().toLatin1();
}

// Every reader pattern is case-insensitive, and "." matches line breaks, so a lazy ".*?" can span
// lines.
QRegularExpression rule(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}

// The first match of pattern in text, or of inner within that match when given; empty when none.
QByteArray find(const QByteArray& text, const QString& pattern, const QString& inner = {})
{
    // The inner pattern is applied only to the outer match; an empty outer match gives an empty
    // result.
    const QString found = rule(pattern).match(QString::fromLatin1(text)).captured();
    if (inner.isEmpty() || found.isEmpty())
        return found.toLatin1();
    return rule(inner).match(found).captured().toLatin1();
}

// Every plain table row of a prepared page, the header row first.
QList<QByteArray> rows(const QByteArray& preparedPage)
{
    QList<QByteArray> found;
    auto matches = rule(u"<tr[\\ ]*>.*?</tr>"_s).globalMatch(QString::fromLatin1(preparedPage));
    while (matches.hasNext())
        found << matches.next().captured().toLatin1();
    return found;
}

QByteArray nextPage(const QByteArray& preparedPage)
{
    // The link is the one just before the forward-arrow icon; the inner pattern cuts it to
    // "searchresults…" up to its closing quote.
    return find(preparedPage, u"searchresults[^>]*><img src=\"/static/resources/images/icons/page_forward.gif\""_s,
                u"searchresults[^\"]*"_s);
}

QByteArray listingId(const QByteArray& row)
{
    // mid(20) drops "showDetails.html?id=", so "showDetails.html?id=123&x" gives "123".
    return find(row, u"showDetails.html\\?id=[0-9]+"_s).mid(20);
}

QList<QList<QByteArray>> listings(const QByteArray& text)
{
    return ::MarketSim::listings(text);
}

QByteArray withoutLast(const QByteArray& text, qsizetype count)
{
    // Clamped at zero, so a text shorter than count gives an empty result.
    return text.left(std::max<qsizetype>(text.size() - count, 0));
}

QByteArray pathOf(const QByteArray& url)
{
    return url.mid(url.indexOf('/', 7));
}

// Every match of pattern in text, left to right.
QList<QByteArray> findAll(const QByteArray& text, const QString& pattern,
                          QRegularExpression::PatternOptions options = QRegularExpression::CaseInsensitiveOption |
                                                                       QRegularExpression::DotMatchesEverythingOption)
{
    QList<QByteArray> found;
    auto matches = QRegularExpression(pattern, options).globalMatch(QString::fromLatin1(text));
    while (matches.hasNext())
        found << matches.next().captured().toLatin1();
    return found;
}

QByteArray cleaned(QByteArray page)
{
    cleanPageText(page);
    return page;
}

QByteArray tidied(QByteArray title)
{
    tidyTitle(title);
    return QString::fromLatin1(title).toUtf8();
}

// A number as the readers store it, dots removed; empty when the text is.
QByteArray numberText(const QByteArray& text)
{
    // Dots are removed, then the text is trimmed and parsed: " 1.250 " gives "1250", and a text
    // that is no number gives "0".
    return text.isEmpty() ? text : QByteArray::number(removeDots(text).trimmed().toInt());
}

// The result pages of a search as a reader walks them: from target on, while nextOf names a further page.
QList<QByteArray> walk(const ::MarketSim& simulator, QByteArray target,
                       const std::function<QByteArray(const QByteArray& page)>& nextOf)
{
    QList<QByteArray> pages;
    // The cap of 20 pages stops a nextOf that never stops naming pages; each page must answer 200.
    while (!target.isEmpty() && pages.size() < 20) {
        const Reply reply = simulator.get(target);
        EXPECT_EQ(reply.status, 200) << target.constData();
        pages << reply.body;
        target = nextOf(reply.body);
    }
    return pages;
}

// The arguments of an Autoscout24 script entry: single-quoted (a doubled quote standing for one) or bare up to the
// next comma or blank.
QList<QByteArray> splitArguments(const QByteArray& text)
{
    QList<QByteArray> fields;
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        // Skips bytes 1 to 32: the blank and the control characters.
        while (at < text.size() && text[at] > 0 && text[at] <= ' ')
            ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        QByteArray value;
        // Inside quotes a doubled quote adds one quote, and the first single quote ends the value;
        // the ++at after the loop steps past it.
        if (text[at] == '\'') {
            for (++at; at < text.size(); ++at) {
                if (text[at] == '\'' && at + 1 < text.size() && text[at + 1] == '\'')
                    value += text[at++];
                else if (text[at] == '\'')
                    break;
                else
                    value += text[at];
            }
            ++at;
        } else {
            // A bare value ends at a comma or at any byte up to the blank. The comparison is
            // unsigned, so bytes from 0x80 belong to the value.
            while (at < text.size() && text[at] != ',' && static_cast<unsigned char>(text[at]) > ' ')
                value += text[at++];
        }
        fields << value;
        skipBlanks();
        if (at < text.size() && text[at] == ',') {
            // A comma that ends the text adds an empty last field, so "a," gives two fields.
            if (at + 1 == text.size())
                fields << QByteArray();
            ++at;
            skipBlanks();
        }
    }
    return fields;
}

// The script entries of an Autoscout24 result page, in number order, each up to its first ");".
QList<QList<QByteArray>> carEntries(const QByteArray& page)
{
    QList<QList<QByteArray>> entries;
    for (int n = 0;; ++n) {
        // Entries must be numbered from 0 without gaps; the first missing number ends the list.
        const QByteArray marker = "cars[" + QByteArray::number(n) + "]=new Car(";
        const qsizetype start = page.indexOf(marker);
        if (start < 0)
            return entries;
        // An entry ends at the first ");" after its marker, so a title holding ");" would cut it
        // short. The simulator refuses such titles, as MarketSimInput checks.
        const qsizetype end = page.indexOf(");", start);
        entries << splitArguments(page.mid(start + marker.size(), end - start - marker.size()));
    }
}

// The size of a JPEG's frame, read from its segments; empty when they are not a JPEG's: markers with lengths up to
// the scan, whose data runs to the end-of-image marker at the end.
QSize jpegFrame(const QByteArray& jpeg)
{
    // The JPEG start-of-image (FF D8) and end-of-image (FF D9) markers must frame the data.
    if (!jpeg.startsWith("\xFF\xD8") || !jpeg.endsWith("\xFF\xD9"))
        return {};
    QSize frame;
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const auto byte = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
        if (byte(at) != 0xFF)
            return {};
        const int marker = byte(at + 1);
        // The segment length is big-endian and counts its own two bytes but not the marker, so the
        // next segment starts 2 + length further on.
        const int length = byte(at + 2) * 256 + byte(at + 3);
        // In a baseline frame header (C0) the height sits at offsets 5–6 and the width at 7–8.
        // Bytes 01 E0 and 02 80 give 480 high and 640 wide.
        if (marker == 0xC0 && at + 9 <= jpeg.size())
            frame = QSize(byte(at + 7) * 256 + byte(at + 8), byte(at + 5) * 256 + byte(at + 6));
        // At the start of scan the headers are over; the frame is returned, and it stays empty if
        // no C0 segment came before.
        if (marker == 0xDA)
            return frame;
        at += 2 + length;
    }
    // Running out of bytes before a scan means the data is not laid out as a JPEG.
    return {};
}

class MarketSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With seed 7, 45 listings at 20 per page: the pages hold 20, 20 and 5.
        ASSERT_TRUE(m_simulator.start({u"--seed"_s, u"7"_s, u"--listings"_s, u"45"_s, u"--page-size"_s, u"20"_s}));
    }

    Simulator m_simulator;
};

} // namespace

TEST_F(MarketSimulator, ResultPagesComeNewestFirstWithAForwardLinkOnAllButTheLast)
{
    QList<QByteArray> walked;
    QByteArray target = kSearch;
    const QList<qsizetype> expectedRows{20, 20, 5};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const Reply reply = m_simulator.get(target);
        ASSERT_EQ(reply.status, 200);
        const QByteArray text = prepared(reply.body);
        const QList<QByteArray> found = rows(text);
        // Each page has one header row plus its listing rows.
        ASSERT_EQ(found.size(), 1 + expectedRows[page - 1]);
        EXPECT_TRUE(found.first().contains("<th"));
        for (qsizetype i = 1; i < found.size(); ++i)
            walked << listingId(found[i]);

        const QByteArray next = nextPage(text);
        if (page == 3) {
            EXPECT_EQ(next, QByteArray());
        } else {
            // The link is relative to /fahrzeuge/. Page 1 links to kSearch without its first 11
            // characters, plus "&pageNumber=2".
            EXPECT_EQ(next, kSearch.mid(11) + "&pageNumber=" + QByteArray::number(page + 1));
            target = "/fahrzeuge/" + next;
        }
    }

    QList<QByteArray> newestFirst;
    for (const QList<QByteArray>& listing : listings(m_simulator.body("/control/listings")))
        newestFirst << listing[0];
    // Ids in page order must equal the order of /control/listings, which is newest first.
    EXPECT_EQ(walked, newestFirst);
    EXPECT_EQ(walked.size(), 45);
}

TEST_F(MarketSimulator, TheMobileRulesReadWhatTheMarketplaceOffers)
{
    const QByteArray page = prepared(m_simulator.body(kSearch));
    const QList<QByteArray> found = rows(page);
    const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings"));
    // Only the first page is read: 21 rows, the header and 20 listings.
    ASSERT_EQ(found.size(), 21);
    for (qsizetype i = 1; i < found.size(); ++i) {
        const QByteArray& row = found[i];
        const QList<QByteArray>& listing = offered[i - 1];
        SCOPED_TRACE(listing[0].constData());
        const QByteArray description = find(row, u"td class=\"description\".*?</div>"_s);
        ASSERT_FALSE(description.isEmpty());
        // The link text between ">" and "</a>" minus its last three characters goes through
        // tidyTitle and is compared as UTF-8.
        QByteArray title = withoutLast(find(description, u">[^<]*</a>"_s), 3);
        tidyTitle(title);
        EXPECT_EQ(QString::fromLatin1(title).toUtf8(), listing[1]);
        // " EUR" is 4 characters and is cut, then the dots go: a match "12.500 EUR" gives "12500".
        EXPECT_EQ(removeDots(withoutLast(find(row, u"[0-9][0-9]*\\.?[0-9]* EUR"_s), 4)), listing[2]);
        EXPECT_EQ(removeDots(find(row, u"td class=\"mileage.*?</td>"_s, u"[0-9]{0,4}\\.?[0-9]{1,3}"_s)), listing[3]);
        EXPECT_EQ(
            find(row, u"td class=\"first-registration\".*?</td>"_s, u"\\b[0-9]?[0-9]\\/[0-9][0-9][0-9][0-9]\\b"_s),
            listing[4]);
        // The postal code is five digits between the row's first two <br tags.
        EXPECT_EQ(find(row, u"<br.*?<br"_s, u"[0-9]{5}"_s), listing[5]);
        EXPECT_EQ(find(row, u"img.*?alt=\"\"[\\ ]*title=\"Fahrzeugbild\"[\\ ]*src=\"http.*?JPG"_s, u"http.*?jpg"_s),
                  listing[6]);

        const QByteArray detailLink = find(description, u"showDetails.html[^\"]*"_s);
        // The detail link must carry this listing's id followed by further parameters.
        ASSERT_TRUE(detailLink.startsWith("showDetails.html?id=" + listing[0] + "&"));
        QByteArray detail = m_simulator.body("/fahrzeuge/" + detailLink);
        cleanPageText(detail);
        QList<QByteArray> phones;
        // Collects the numbers written with "(0)" after the country code, in page order.
        auto numbers = rule(u"\\+[0-9]*[0-9]* \\(0\\)[0-9| ]*"_s).globalMatch(QString::fromLatin1(detail));
        while (numbers.hasNext())
            phones << numbers.next().captured().toLatin1();
        // resize(2) pads with empty entries or drops the extra numbers, so a listing with fewer
        // phones compares against empty strings.
        phones.resize(2);
        EXPECT_EQ(phones, listing.mid(8, 2));
    }

    // What the query editor's probe reads, case-sensitively.
    const QString text = QString::fromLatin1(page);
    EXPECT_EQ(QRegularExpression(u"class=\"popupSelectLink\">[^<]*<"_s).match(text).captured(),
              u"class=\"popupSelectLink\">45 Treffer<"_s);
    EXPECT_EQ(QRegularExpression(u"href=\"[^\"]*\">Suche ver"_s).match(text).captured(),
              u"href=\"searchresults.html?isSearchRequest=true&sortOption.sortBy=creationTime&sortOption.sortOrder="
              "DESCENDING\">Suche ver"_s);
}

TEST_F(MarketSimulator, AutoscoutScriptsCarryTheListingsOnOfferInBothPageSizes)
{
    const QByteArray base = "http://" + m_simulator.hostName().toLatin1() + "/";
    const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings?market=autoscout24"));
    ASSERT_EQ(offered.size(), 45);
    const auto nextOf = [](const QByteArray& page) {
        // Takes the List.aspx address from the next button, turns "&amp;" back into "&" and
        // prefixes "/"; no button gives an empty result, which ends the walk.
        QByteArray target = find(cleaned(page), u"class=\"navi-button-next\"[^\"]*\"[^>]*"_s, u"List.aspx[^\"]*"_s);
        return target.isEmpty() ? target : "/" + target.replace("&amp;", "&");
    };
    struct Case
    {
        QByteArray results;
        QList<qsizetype> entriesPerPage;
    };
    QList<QByteArray> detailLinks;
    // With results=20 the pages hold 20, 20 and 5 entries; with results=80 one page holds all 45.
    for (const Case& test : {Case{"20", {20, 20, 5}}, Case{"80", {45}}}) {
        SCOPED_TRACE(test.results.constData());
        QList<QList<QByteArray>> entries;
        QList<qsizetype> entriesPerPage;
        for (const QByteArray& page : walk(m_simulator, "/List.aspx?sort=age&desc=1&results=" + test.results, nextOf)) {
            const QList<QList<QByteArray>> found = carEntries(cleaned(page));
            entriesPerPage << found.size();
            entries += found;
        }
        EXPECT_EQ(entriesPerPage, test.entriesPerPage);
        // The entries, in page order, must line up one to one with the offered listings.
        ASSERT_EQ(entries.size(), offered.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QList<QByteArray>& fields = entries[i];
            const QList<QByteArray>& listing = offered[i];
            SCOPED_TRACE(listing[0].constData());
            // At least 21 arguments, since indices up to 20 are read.
            ASSERT_GE(fields.size(), 21);
            // Argument positions: 0 picture, 1 big picture, 2 detail link, 4 price with 3 leading
            // and 2 trailing characters around it, 7 mileage, 8 first registration, 11 title, 15
            // postal code from offset 2, 20 the start of the title.
            EXPECT_EQ(fields[0], listing[6]);
            EXPECT_EQ(fields[1], QByteArray(listing[6]).replace("/pictures/", "/pictures/big/"));
            EXPECT_EQ(numberText(fields[4].mid(3, fields[4].size() - 5)), listing[2]);
            EXPECT_EQ(numberText(fields[7]), listing[3]);
            EXPECT_EQ(fields[8], listing[4]);
            EXPECT_EQ(tidied(fields[11]), listing[1]);
            EXPECT_EQ(fields[15].mid(2, 5), listing[5]);
            // The title must begin with argument 20 followed by a blank.
            EXPECT_TRUE(listing[1].startsWith(fields[20] + " "));
            // Links from both page sizes are collected, 90 in all.
            detailLinks << fields[2];
        }
    }
    // Both forms of the detail link occur; behind the base address both lead to the numbers.
    EXPECT_TRUE(std::any_of(detailLinks.begin(), detailLinks.end(), [](const QByteArray& l) { return l[0] == '/'; }));
    EXPECT_TRUE(std::any_of(detailLinks.begin(), detailLinks.end(), [](const QByteArray& l) { return l[0] == 'h'; }));
    for (qsizetype i = 0; i < 4; ++i) {
        const QByteArray link = detailLinks[i];
        // A relative link starts with "/", which the base's trailing slash replaces.
        const QByteArray address = link.startsWith("http://") ? link : base + link.mid(1);
        QList<QByteArray> phones;
        for (const QByteArray& match :
             findAll(cleaned(m_simulator.body(pathOf(address))), u"Tel.:</b> [\\+0-9\\- ()]*"_s))
            phones << match.mid(10);
        phones.resize(2);
        EXPECT_EQ(phones, offered[i].mid(8, 2));
    }

    // Cheapest first, for the first of any two cars.
    QList<int> prices;
    // sort=price with desc=0 must list prices in ascending order.
    for (const QList<QByteArray>& fields :
         carEntries(cleaned(m_simulator.body("/List.aspx?sort=price&desc=0&results=80"))))
        prices << numberText(fields[4].mid(3, fields[4].size() - 5)).toInt();
    EXPECT_EQ(prices.size(), 45);
    EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));

    // A title holding a comma and a quote is one argument; the probe reads summary and refine link as downloaded.
    m_simulator.get("/control/add?market=autoscout24&title=VW%20O'Neil,%20Sonder");
    const QByteArray raw = m_simulator.body("/List.aspx?make=VW&model=Golf&results=20&sort=age&desc=1");
    // Entry 0 is the new listing, since added listings come first; argument 11 must hold its whole
    // title.
    EXPECT_EQ(carEntries(cleaned(raw)).value(0).value(11), "VW O'Neil, Sonder");
    // Read from the raw page, without cleanup.
    EXPECT_EQ(find(raw, u"ctl00_ctl00_decoratedArea_contentArea_searchSummary_make\">[^<]*<"_s, u">[^<]*<"_s),
              ">VW, Golf<");
    // 18 characters are the closing quote, ">" and "Suche verfeinern"; the entities are then
    // turned back into "&".
    const QByteArray refine =
        withoutLast(find(raw, u"Search.aspx?[^\"]*\">Suche verfeinern"_s), 18).replace("&amp;", "&");
    EXPECT_EQ(refine, "Search.aspx?make=VW&model=Golf&results=20&sort=age&desc=1");
    // With a query the form's address is a result page, the same one.
    EXPECT_EQ(carEntries(cleaned(m_simulator.body("/" + refine))), carEntries(cleaned(raw)));
}

TEST_F(MarketSimulator, AutobildBlocksCarryTheListingsOnOffer)
{
    const QByteArray host = m_simulator.hostName().toLatin1();
    const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings?market=autobild"));
    int highestPage = 0;
    QList<int> followed;
    const auto nextOf = [&](const QByteArray& page) {
        const QList<QByteArray> links = findAll(prepared(page), u"gotosearch.htm.*?\""_s);
        // The second-to-last matching link names the next page; with fewer links, value gives an
        // empty array.
        const QByteArray link = links.value(links.size() - 2);
        const int number = find(link, u"page=[0-9]*"_s).mid(5).toInt();
        // A page number no higher than the highest followed means the links point back, so the
        // walk stops.
        if (links.size() < 2 || number <= highestPage)
            return QByteArray();
        highestPage = number;
        followed << number;
        // The match ends with the closing quote, which is dropped, and the path is placed under
        // /autobild/.
        return "/autobild/" + withoutLast(link, 1);
    };
    // The query as captured lies under /autobild/, which the reader removes.
    const QByteArray start = "/autobild/quicksearch.htm?marke=&sortierung=neu";
    // remove(0, 9) drops "/autobild", so the walk starts at
    // "/quicksearch.htm?marke=&sortierung=neu".
    const QList<QByteArray> pages = walk(m_simulator, QByteArray(start).remove(0, 9), nextOf);
    EXPECT_EQ(m_simulator.body(start), pages.first());
    EXPECT_EQ(followed, QList<int>({2, 3}));
    // "</b> Inserate" is 13 characters, so "45</b> Inserate" gives "45".
    EXPECT_EQ(withoutLast(findExact(cleaned(pages.first()), u"[0-9\\.]{0,7}</b> Inserate"_s), 13), "45");

    QList<QByteArray> blocks;
    for (const QByteArray& page : pages)
        blocks +=
            findAll(prepared(page), uR"(div class="mSRListBoxVehicles".*?</div\>[\s]*\</div\>[\s]*\</div\>[\s]*)"_s);
    ASSERT_EQ(blocks.size(), offered.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QByteArray& block = blocks[i];
        const QList<QByteArray>& listing = offered[i];
        SCOPED_TRACE(listing[0].constData());
        // The title attribute up to the first comma; mid(7) drops the seven characters of title=".
        EXPECT_EQ(tidied(find(block, u"title=\"[^\\,]*"_s).mid(7)), listing[1]);
        const QByteArray detail = find(block, u"http[^\"]*"_s);
        EXPECT_EQ(detail, "http://" + host + "/autobild/detail.htm?id=" + listing[0]);
        // Below a thousand euros the price has no point, and the reader passes it by.
        if (listing[2].toInt() >= 1000) {
            // The last three characters are dropped: a match "12.500,00" gives "12.500", then
            // 12500.
            EXPECT_EQ(numberText(withoutLast(find(block, u"[0-9][0-9]*\\.[0-9]*[\\,][0-9]*"_s), 3)), listing[2]);
        }
        EXPECT_EQ(numberText(withoutLast(find(block, u"[0-9]{0,4}\\.?[0-9]{1,3} km"_s), 3)), listing[3]);
        // Blanks around the slash are removed before comparing.
        EXPECT_EQ(find(block, u"[0-9]?[0-9][\\s]\\/[\\s][0-9][0-9][0-9][0-9]"_s).replace(" ", ""), listing[4]);
        // Case-sensitive, so the letter must be a capital; the blank and the letter are then
        // dropped.
        EXPECT_EQ(withoutLast(findExact(block, u"[0-9]{5}[\\ ][A-Z]"_s), 2), listing[5]);
        EXPECT_EQ(find(block, u"http://"_s + m_simulator.imageHostName() + u".*?jpg"_s), listing[6]);

        // The first number is phone 1, the third phone 2.
        if (i < 6) {
            const QList<QByteArray> numbers =
                findAll(cleaned(m_simulator.body(pathOf(detail))), u"\\+[0-9]*[0-9]* \\(0\\)[0-9| ]*"_s);
            EXPECT_EQ(QList<QByteArray>({numbers.value(0), numbers.value(2)}), listing.mid(8, 2));
        }
    }
}

TEST_F(MarketSimulator, PkwRowsCarryTheListingsOnOffer)
{
    const QByteArray host = m_simulator.hostName().toLatin1();
    const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings?market=pkw"));
    int highestPage = 0;
    QList<int> followed;
    const auto nextOf = [&](const QByteArray& page) {
        // The last page link on the page names the next page; the number after "/fahrzeugsuche/"
        // (15 characters) decides whether to follow it.
        const QList<QByteArray> links = findAll(prepared(page), u"/fahrzeugsuche/[0-9]*\\?[^\"]*"_s);
        const QByteArray last = links.isEmpty() ? QByteArray() : links.last();
        const int number = find(last, u"/fahrzeugsuche/[0-9]*"_s).mid(15).toInt();
        if (number <= highestPage)
            return QByteArray();
        highestPage = number;
        followed << number;
        return last;
    };
    const QList<QByteArray> pages = walk(m_simulator, "/fahrzeugsuche?sort=created_at&marke=", nextOf);
    EXPECT_EQ(followed, QList<int>({2, 3}));
    EXPECT_EQ(withoutLast(findExact(cleaned(pages.first()), u"[0-9\\.]{0,7} Fahrzeuge"_s), 10), "45");

    QList<QByteArray> rows;
    for (const QByteArray& page : pages)
        rows += findAll(prepared(page), u"<tr>.*?</tr>"_s);
    ASSERT_EQ(rows.size(), offered.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QByteArray& row = rows[i];
        const QList<QByteArray>& listing = offered[i];
        SCOPED_TRACE(listing[0].constData());
        // mid(15) drops "rel='nofollow'>".
        EXPECT_EQ(tidied(find(row, u"rel='nofollow'>[^<]*"_s).mid(15)), listing[1]);
        const QByteArray detail = find(row, u"http[^\"]*"_s);
        EXPECT_EQ(detail, "http://" + host + "/fahrzeug/" + listing[0]);
        const QByteArray price = find(row, u"EUR [0-9][0-9]*\\.[0-9]*"_s).mid(4);
        // The pattern needs a thousands dot, so a price below 1000 is not found and numberText
        // gives an empty result.
        EXPECT_EQ(numberText(price), listing[2].toInt() >= 1000 ? listing[2] : "");
        EXPECT_EQ(numberText(withoutLast(find(row, u"[0-9]{0,4}\\.?[0-9]{1,3} km"_s), 3)), listing[3]);
        // The registration follows three blanks, which are then removed.
        EXPECT_EQ(find(row, u"   [0-9]{2}\\/[0-9]{2}"_s).replace(" ", ""), listing[4]);
        // Case-sensitive, then the first two characters are dropped: "D-12345" gives "12345".
        EXPECT_EQ(findExact(row, u"[A-Z]{1,2}\\-[0-9]{5}"_s).mid(2), listing[5]);
        EXPECT_EQ(find(row, u"http://"_s + m_simulator.imageHostName() + u".*?jpg"_s), listing[6]);
        // Read as downloaded: everything after the label up to the next tag.
        if (i < 6) {
            // "Work</span>" is 11 characters. The raw page keeps the blank before the number, so
            // it is expected with one.
            EXPECT_EQ(find(m_simulator.body(pathOf(detail)), u"Work<\\/span>[^<]*"_s).mid(11),
                      listing[8].isEmpty() ? "" : " " + listing[8]);
        }
    }

    QList<int> prices;
    // On the price-sorted page, rows without a price are skipped; at least 10 prices must be
    // found, in ascending order.
    for (const QByteArray& row : findAll(prepared(m_simulator.body("/fahrzeugsuche?sort=price")), u"<tr>.*?</tr>"_s))
        if (const QByteArray price = find(row, u"EUR [0-9.]*"_s); !price.isEmpty())
            prices << removeDots(price.mid(4)).toInt();
    EXPECT_GE(prices.size(), 10);
    EXPECT_TRUE(std::is_sorted(prices.begin(), prices.end()));
}

TEST_F(MarketSimulator, AddedListingsComeFirst)
{
    const QList<QList<QByteArray>> added = listings(m_simulator.body("/control/add?count=2"));
    const QList<QList<QByteArray>> twins = listings(m_simulator.body("/control/add?copies=2"));
    ASSERT_EQ(added.size(), 2);
    ASSERT_EQ(twins.size(), 2);
    // Copies share fields 1 to 5, from title to postal code, but each gets its own id.
    EXPECT_EQ(twins[0].mid(1, 5), twins[1].mid(1, 5));
    EXPECT_NE(twins[0][0], twins[1][0]);

    const QByteArray page = prepared(m_simulator.body(kSearch));
    const QList<QByteArray> found = rows(page);
    ASSERT_GE(found.size(), 5);
    // Newest first: the twins, added last, come before the two added just before them.
    EXPECT_EQ(QList<QByteArray>({listingId(found[1]), listingId(found[2]), listingId(found[3]), listingId(found[4])}),
              QList<QByteArray>({twins[0][0], twins[1][0], added[0][0], added[1][0]}));
    // 45 listings plus 4 added make 49.
    EXPECT_TRUE(page.contains(">49 Treffer<"));
}

TEST_F(MarketSimulator, TheLogRecordsEveryMarketplaceRequestInOrder)
{
    const QList<QByteArray> listing = listings(m_simulator.body("/control/listings")).first();
    // A second result page, a detail page, a picture and an unknown path; the unknown path is
    // logged too.
    const QList<QByteArray> targets{kSearch + "&pageNumber=2", "/fahrzeuge/showDetails.html?id=" + listing[0],
                                    pathOf(listing[6]), "/nowhere?x=1"};
    // Control requests are not logged: expected holds only the four targets, although the control
    // paths are asked as well.
    EXPECT_EQ(m_simulator.body("/control/reset-log"), "ok\n");
    QByteArray expected;
    for (const QByteArray& target : targets) {
        m_simulator.get(target);
        expected += "GET " + target + "\n";
    }
    EXPECT_EQ(m_simulator.body("/control/log"), expected);
    QList<QByteArray> timedTargets;
    qint64 previous = 0;
    for (const ::MarketSim::LoggedRequest& request :
         ::MarketSim::loggedRequests(m_simulator.body("/control/log?times=1"))) {
        timedTargets << request.target;
        // The times must not go down from one entry to the next.
        EXPECT_GE(request.milliseconds, previous);
        previous = request.milliseconds;
    }
    EXPECT_EQ(timedTargets, targets);
    // After a reset the log is empty.
    m_simulator.get("/control/reset-log");
    EXPECT_EQ(m_simulator.body("/control/log"), QByteArray());
}

TEST_F(MarketSimulator, TheTimedLogShowsThePauseBetweenTwoRequests)
{
    m_simulator.get("/fahrzeugsuche");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m_simulator.get("/List.aspx");
    const QList<::MarketSim::LoggedRequest> logged =
        ::MarketSim::loggedRequests(m_simulator.body("/control/log?times=1"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1].target, "/List.aspx");
    // The gap must be at least the 150 ms slept between the two requests.
    EXPECT_GE(logged[1].milliseconds - logged[0].milliseconds, 150);
}

TEST_F(MarketSimulator, FaultsHitTheChosenRequestsOnly)
{
    const QList<QByteArray> first = listings(m_simulator.body("/control/listings")).first();
    const QByteArray picture = pathOf(first[6]);
    const QByteArray detail = "/fahrzeuge/showDetails.html?id=" + first[0];
    ASSERT_FALSE(picture.isEmpty());
    enum class Expect
    {
        ErrorStatus,
        NoRows,
        CutShort,
    };
    struct Case
    {
        QByteArray fault;
        QByteArray target;
        QByteArray untouched;
        Expect expect;
        // Only the next request is hit; otherwise every one until the fault is switched off.
        bool once;
    };
    // Cases in order: one 500 answer, one page without rows, one picture connection reset, and 500
    // answers for every detail page until switched off.
    const QList<Case> cases{
        {"mode=500&count=1", kSearch, "/control/listings", Expect::ErrorStatus, true},
        {"mode=empty&count=1", kSearch, "/control/listings", Expect::NoRows, true},
        {"mode=reset&count=1&path=/pictures/", picture, kSearch, Expect::CutShort, true},
        {"mode=500&path=/fahrzeuge/showDetails.html", detail, kSearch, Expect::ErrorStatus, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fault.constData());
        ASSERT_EQ(m_simulator.body("/control/fault?" + test.fault), "ok\n");
        // The untouched request comes first. It shows the fault does not hit it, and that a
        // count=1 fault is not used up by it.
        const Reply untouched = m_simulator.get(test.untouched);
        EXPECT_EQ(untouched.status, 200);
        // A complete answer has exactly as many body bytes as its Content-Length.
        EXPECT_EQ(untouched.body.size(), untouched.contentLength);

        // A fault that lasts is checked on two requests in a row.
        for (int request = 0; request < (test.once ? 1 : 2); ++request) {
            const Reply faulted = m_simulator.get(test.target);
            switch (test.expect) {
            case Expect::ErrorStatus:
                EXPECT_EQ(faulted.status, 500);
                break;
            case Expect::NoRows: {
                EXPECT_EQ(faulted.status, 200);
                const QByteArray text = prepared(faulted.body);
                // The page keeps only its header row and has no forward link.
                EXPECT_EQ(rows(text).size(), 1);
                EXPECT_EQ(nextPage(text), QByteArray());
                break;
            }
            case Expect::CutShort:
                EXPECT_EQ(faulted.status, 200);
                EXPECT_GT(faulted.contentLength, 0);
                // The reset cuts the body short of its declared length.
                EXPECT_LT(faulted.body.size(), faulted.contentLength);
                break;
            }
        }
        if (!test.once) {
            // A fault that lasts stays on until mode=none switches it off.
            EXPECT_EQ(m_simulator.body("/control/fault?mode=none"), "ok\n");
        }
        // Afterwards the target answers in full again, which also shows a count=1 fault is used
        // up.
        const Reply after = m_simulator.get(test.target);
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body.size(), after.contentLength);
    }
}

namespace {

// A marketplace's search form and the result pages it leads to.
struct SearchForm
{
    QByteArray market;
    QByteArray formPath;
    // The result path the form submits to.
    QByteArray action;
    // "name=value", in the order the form sends them.
    QList<QByteArray> hidden;
    QByteArray makeName;
    QByteArray priceName;
    // Finds the count of a result page.
    QString count;
    // Found once per listing shown.
    QByteArray listingMark;
};

// One entry per marketplace. The hidden fields are in the order the form sends them, and the count
// pattern's first group is the number.
const QList<SearchForm> kForms{
    {"mobile",
     "/fahrzeuge/search.html",
     "/fahrzeuge/searchresults.html",
     {"isSearchRequest=true", "sortOption.sortBy=price.consumerGrossEuro", "sortOption.sortOrder=ASCENDING"},
     "make",
     "maxPrice",
     u"\"popupSelectLink\">([0-9.]*) Treffer"_s,
     "<!-- Anzeige "},
    {"autoscout24",
     "/Search.aspx",
     "/List.aspx",
     {"results=20", "sort=price", "desc=0"},
     "make",
     "priceto",
     u"([0-9.]*) Angebote"_s,
     "]=new Car("},
    {"autobild",
     "/autobild/suche.htm",
     "/autobild/quicksearch.htm",
     {},
     "hersteller",
     "preis_bis",
     u"<b>([0-9.]*)</b> Inserate"_s,
     "<!-- Inserat "},
    {"pkw",
     "/pkw/suche.htm",
     "/fahrzeugsuche",
     {"sort=price"},
     "hersteller",
     "preis_bis",
     u"([0-9.]*) Fahrzeuge"_s,
     "rel='nofollow'"},
};

// The name and value of every hidden input of a form page, in page order.
QList<QByteArray> hiddenFields(const QByteArray& page)
{
    QList<QByteArray> fields;
    // The attributes must come in exactly this order; a hidden input written differently is not
    // found.
    const QRegularExpression input(u"<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"_s);
    for (const QRegularExpressionMatch& match : input.globalMatch(QString::fromLatin1(page)))
        fields << (match.captured(1) + u'=' + match.captured(2)).toLatin1();
    return fields;
}

} // namespace

TEST_F(MarketSimulator, EachSearchFormSendsTheParametersItsMarketplaceNeeds)
{
    for (const SearchForm& form : kForms) {
        SCOPED_TRACE(form.market.constData());
        const Reply reply = m_simulator.get(form.formPath);
        ASSERT_EQ(reply.status, 200);
        // A GET form named "search" whose action is the marketplace's result path.
        EXPECT_EQ(find(reply.body, u"<form [^>]*>"_s),
                  "<form name=\"search\" method=\"get\" action=\"" + form.action + "\">");
        EXPECT_EQ(hiddenFields(reply.body), form.hidden);
        const QByteArray select = find(reply.body, u"<select name=\"[^\"]*\">.*?</select>"_s);
        EXPECT_TRUE(select.startsWith("<select name=\"" + form.makeName + "\">"));
        // An empty option for any make, and make names holding a blank or a hyphen.
        for (const QByteArray make : {"", "VW", "Alfa Romeo", "Mercedes-Benz", "Lada"})
            EXPECT_TRUE(select.contains("<option value=\"" + make + "\"")) << make.constData();
        EXPECT_TRUE(reply.body.contains("<input type=\"text\" name=\"" + form.priceName + "\">"));
        EXPECT_TRUE(reply.body.contains("<input type=\"submit\""));
    }
    // With a query the Autoscout24 form address answers as a result page.
    EXPECT_EQ(carEntries(cleaned(m_simulator.body("/Search.aspx?results=5"))).size(), 5);
}

TEST_F(MarketSimulator, MakeAndHighestPriceFilterWhatIsCountedAndShown)
{
    struct Case
    {
        QByteArray make;
        QByteArray price;
        QByteArray extra;
        std::function<bool(const QList<QByteArray>&)> wanted;
    };
    // "Alfa+Romeo" carries the plus as a blank, and "mercedes-benz" must match whatever its case.
    // A listing without a price is left out by any price limit.
    const QList<Case> cases{
        {"VW", "", "", [](const QList<QByteArray>& l) { return l[1].startsWith("VW "); }},
        {"Alfa+Romeo", "", "", [](const QList<QByteArray>& l) { return l[1].startsWith("Alfa Romeo "); }},
        {"mercedes-benz", "15000", "",
         [](const QList<QByteArray>& l) {
             return l[1].startsWith("Mercedes-Benz ") && !l[2].isEmpty() && l[2].toInt() <= 15000;
         }},
        {"", "9999", "", [](const QList<QByteArray>& l) { return !l[2].isEmpty() && l[2].toInt() <= 9999; }},
        // A price that is no number and an unknown parameter change nothing.
        {"", "billig", "&farbe=rot", [](const QList<QByteArray>&) { return true; }},
        {"Lada", "", "", [](const QList<QByteArray>&) { return false; }},
    };
    for (const SearchForm& form : kForms) {
        const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings?market=" + form.market));
        for (const Case& test : cases) {
            SCOPED_TRACE((form.market + " " + test.make + " " + test.price).constData());
            // The expected count comes from the listing data itself.
            const qsizetype expected = std::count_if(offered.begin(), offered.end(), test.wanted);
            QByteArray target = form.action + "?";
            for (const QByteArray& field : form.hidden)
                target += field + "&";
            // The hidden fields come first, then make and highest price, each possibly empty, then
            // the extra text.
            target += form.makeName + "=" + test.make + "&" + form.priceName + "=" + test.price + test.extra;
            const QByteArray page = m_simulator.body(target);
            QString count = QRegularExpression(form.count).match(QString::fromLatin1(page)).captured(1);
            // Dots are removed before parsing, so "1.234" counts as 1234.
            EXPECT_EQ(count.remove(u'.').toLongLong(), expected);
            // A result page shows at most 20 listings, so the marks are counted up to that.
            EXPECT_EQ(page.count(form.listingMark), std::min<qsizetype>(expected, 20));
        }
    }
}

TEST_F(MarketSimulator, FormsAndResultPagesSetASessionCookieThatTheLogShowsComingBack)
{
    m_simulator.get("/control/reset-log");
    const Reply form = m_simulator.get("/pkw/suche.htm");
    const QList<QByteArray> set = ::MarketSim::setCookies(form);
    ASSERT_EQ(set.size(), 1);
    EXPECT_TRUE(set[0].startsWith("marketsim_session=")) << set[0].constData();
    EXPECT_TRUE(set[0].endsWith("; Path=/")) << set[0].constData();
    // The session is the "name=value" part before the first ";".
    const QByteArray session = set[0].left(set[0].indexOf(';'));

    // A session sent back is kept; a request without one gets a new one.
    const QByteArray sent = "other=1; " + session;
    // The session is sent after another cookie and must still be recognized and set again
    // unchanged.
    const Reply results = m_simulator.get("/fahrzeugsuche?sort=price", "Cookie: " + sent + "\r\n");
    EXPECT_EQ(::MarketSim::setCookies(results), set);
    const QList<QByteArray> fresh = ::MarketSim::setCookies(m_simulator.get("/List.aspx?results=5"));
    ASSERT_EQ(fresh.size(), 1);
    // A request without a cookie gets a new session, different from the first.
    EXPECT_NE(fresh[0], set[0]);

    const QList<::MarketSim::CookieRequest> logged =
        ::MarketSim::loggedCookies(m_simulator.body("/control/log?cookies=1"));
    // Three requests are logged: the form, the results and List.aspx; the control request itself
    // is not.
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged[0].target, "/pkw/suche.htm");
    EXPECT_EQ(logged[0].cookies, "");
    EXPECT_EQ(logged[1].target, "/fahrzeugsuche?sort=price");
    EXPECT_EQ(logged[1].cookies, sent);
    // Both options at once: the time first, the cookies last.
    const QByteArray timed = m_simulator.body("/control/log?times=1&cookies=1").split('\n').value(1);
    const qsizetype blank = timed.indexOf(' ');
    EXPECT_GT(timed.left(blank).toLongLong(), 0);
    EXPECT_EQ(timed.mid(blank + 1), "GET /fahrzeugsuche?sort=price\t" + sent);
}

TEST_F(MarketSimulator, PicturesAreJpegsOfExactlyTheAskedSize)
{
    struct Case
    {
        QByteArray market;
        int bytes;
        // Empty: the listing keeps the letter case it was made with.
        QByteArray extension;
    };
    const QByteArray host = m_simulator.hostName().toLatin1();
    const QByteArray imageHost = m_simulator.imageHostName().toLatin1();
    // An odd size, a round size, a small one and a large one; Autobild gives no extension, so its
    // listing keeps its own letter case.
    for (const Case& test : {Case{"mobile", 9999, "jpg"}, Case{"autoscout24", 10000, "JPG"}, Case{"autobild", 1000, ""},
                             Case{"pkw", 28000, "jpg"}}) {
        SCOPED_TRACE(test.market.constData());
        QByteArray target = "/control/add?market=" + test.market + "&picture-size=" + QByteArray::number(test.bytes);
        if (!test.extension.isEmpty())
            target += "&picture=" + test.extension;
        const QList<QList<QByteArray>> added = listings(m_simulator.body(target));
        ASSERT_EQ(added.size(), 1);
        const QByteArray url = added[0][6];
        // With no extension asked for, it is the last three characters of the URL.
        const QByteArray extension = test.extension.isEmpty() ? url.right(3) : test.extension;
        EXPECT_EQ(extension.toLower(), "jpg");
        // Autobild and Pkw pictures are served from the image host, the others from the main host.
        const bool onImageHost = test.market == "autobild" || test.market == "pkw";
        EXPECT_EQ(url, "http://" + (onImageHost ? imageHost : host) + "/pictures/" + added[0][0] + "." + extension);
        // Field 7 is the picture size in bytes.
        EXPECT_EQ(added[0][7], QByteArray::number(test.bytes));
        const Reply reply = m_simulator.get(pathOf(url));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.headers.contains("Content-Type: image/jpeg"));
        EXPECT_EQ(reply.body.size(), test.bytes);
        const QSize frame = jpegFrame(reply.body);
        EXPECT_GT(frame.width(), 0);
        // The frame read from the segments must have a width to height ratio of 4:3.
        EXPECT_EQ(frame.width() * 3, frame.height() * 4);
    }
}

TEST(MarketSimSeed, TheSameSeedGivesTheSamePages)
{
    // Both host names must show up in the picture addresses of the pages.
    const QStringList common{u"--listings"_s,        u"30"_s,
                             u"--host-name"_s,       u"sim.example:8080"_s,
                             u"--image-host-name"_s, u"img.example:8080"_s};
    Simulator first;
    Simulator second;
    Simulator other;
    ASSERT_TRUE(first.start(QStringList{u"--seed"_s, u"11"_s} + common));
    ASSERT_TRUE(second.start(QStringList{u"--seed"_s, u"11"_s} + common));
    ASSERT_TRUE(other.start(QStringList{u"--seed"_s, u"12"_s} + common));

    const QList<QList<QByteArray>> offered = listings(first.body("/control/listings"));
    QList<QByteArray> targets{kSearch,
                              kSearch + "&pageNumber=2",
                              "/fahrzeuge/showDetails.html?id=" + offered[3][0],
                              "/List.aspx",
                              "/quicksearch.htm",
                              "/fahrzeugsuche",
                              "/fahrzeug/510000004"};
    // Listings without a picture add no target.
    for (const QList<QByteArray>& listing : offered)
        if (!listing[6].isEmpty())
            targets << pathOf(listing[6]);
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.constData());
        const QByteArray body = first.body(target);
        EXPECT_FALSE(body.isEmpty());
        // Two simulators with seed 11 must serve byte-identical pages and pictures.
        EXPECT_EQ(body, second.body(target));
    }
    EXPECT_TRUE(first.body(kSearch).contains("src=\"http://sim.example:8080/pictures/"));
    EXPECT_TRUE(first.body("/fahrzeugsuche").contains("src=\"http://img.example:8080/pictures/"));
    // Seed 12 must give a different search page.
    EXPECT_NE(first.body(kSearch), other.body(kSearch));
}

TEST(MarketSimInput, BadOptionsAndControlValuesAreRefusedWithAReason)
{
    // Each list is invalid: a zero page size, a rate that is no number, a quote or blank in a host
    // name, an option without its value, and an unknown option.
    for (const QStringList& arguments : QList<QStringList>{{u"--page-size"_s, u"0"_s},
                                                           {u"--rate"_s, u"often"_s},
                                                           {u"--host-name"_s, u"a\"b"_s},
                                                           {u"--image-host-name"_s, u"a b"_s},
                                                           {u"--listings"_s},
                                                           {u"--colour"_s, u"red"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim"), arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        // Exit code 2, with a message on standard error that starts with the program name.
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().startsWith("pemvaro-marketsim: "));
    }

    Simulator simulator;
    ASSERT_TRUE(simulator.start({}));
    // Each control value is refused with 400 and a reason: a zero count, a price with a dot, a
    // picture size of 99, an unknown fault mode, an unknown market, and an Autoscout24 title
    // holding ");".
    for (const QByteArray& target :
         {QByteArray("/control/add?count=0"), QByteArray("/control/add?price=12.500"),
          QByteArray("/control/add?picture-size=99"), QByteArray("/control/fault?mode=slow"),
          QByteArray("/control/listings?market=ebay"), QByteArray("/control/add?market=autoscout24&title=a);b")}) {
        SCOPED_TRACE(target.constData());
        const Reply reply = simulator.get(target);
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(reply.body.isEmpty());
    }
    // Started without --listings, each market offers 50 listings.
    for (const QByteArray market : {"mobile", "autoscout24", "autobild", "pkw"})
        EXPECT_EQ(listings(simulator.body("/control/listings?market=" + market)).size(), 50);
}
