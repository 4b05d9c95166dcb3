/*
 * Checks MobileRules, the rules for one marketplace, on pages built from snippets or read from
 * fixture files: sorting the search URL, cleaning a page, extracting rows into a Recorder, finding
 * the next-page link, fetching phone numbers through ServedPages, probing a captured search, the
 * settings, and the shared readInteger. Pages given to extractListings first pass through
 * preparePage, as a fetched page would. The address a rule asks for is served by ServedPages with
 * a fixed status. A seeded random test checks that the price and phone patterns find what plain
 * regular expressions find.
 */
#include "scanners/MobileRules.h"
#include "scanners/RuleText.h"
#include "support/RulesTestSupport.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QHash>

#include <functional>
#include <ostream>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kBase = "http://suchen.example:8080/fahrzeuge/";

const MobileRules& rules()
{
    // Built once and shared by every test; the host carries a port, which has to survive into
    // every derived address.
    static const MobileRules mobile(u"suchen.example:8080"_s);
    return mobile;
}

// The next page of a walk that has just begun.
QByteArray nextPage(const QByteArray& page)
{
    // A fresh WalkState per call, so each page is read as the first page of a new walk.
    WalkState walk;
    return rules().nextPageUrl(page, walk);
}

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(PEMVARO_SOURCE_DIR "/tests/data/mobile/") + QLatin1StringView(name));
    // A missing fixture yields an empty page, which ReadsAResultPage asserts against and which
    // leaves the other tests without their expected events.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray page = file.readAll();
    rules().preparePage(page);
    return page;
}

// A prepared page: a head row, then one row per argument.
QByteArray pageOf(const QList<QByteArray>& rows)
{
    // The head row comes first because extraction skips a page's first row; the CRLF line ends
    // mimic a fetched page.
    QByteArray page = "<table>\r\n<tr><th>Fahrzeug</th><th>Preis</th></tr>\r\n";
    for (const QByteArray& row : rows)
        page += "<tr>\r\n" + row + "\r\n</tr>\r\n";
    page += "</table>\r\n";
    rules().preparePage(page);
    return page;
}

// The default text after the link has two <br> parts; entry 5, the postal code, is only taken when
// a second <br> follows the location.
QByteArray description(const QByteArray& title, const QByteArray& afterLink = "<br>D-80331 M\xFCnchen<br>Privat")
{
    return R"(<td class="description"><a href="showDetails.html?id=1">)" + title + "</a>" + afterLink + "</div></td>";
}

const QByteArray kPicture =
    R"(<td><img class="thumb" alt="" title="Fahrzeugbild" src="http://bilder.example/1.jpg"></td>)";

// The one listing of a page made of a single listing row.
ScannedListing onlyListing(const QByteArray& row)
{
    Recorder recorder;
    rules().extractListings(pageOf({row}), WalkState{}, recorder);
    // Anything but exactly one listing gives an empty listing, so a failed extraction shows up as
    // empty fields in the comparisons.
    return recorder.listings.size() == 1 ? recorder.listings.first() : ScannedListing{};
}

QByteArray numberText(std::optional<qint32> value)
{
    // Absence prints as none, so a missing number cannot pass for 0.
    return value ? QByteArray::number(*value) : "none";
}

MarketplaceRules::Phones phonesOn(const QByteArray& detailPage)
{
    ServedPages pages;
    // The detail page is served with status 200 at the one address fetchPhones will ask for.
    pages.serve(kBase + "showDetails.html?id=1", 200, detailPage);
    ScannedListing listing;
    listing.detailUrl = kBase + "showDetails.html?id=1";
    return rules().fetchPhones(listing, pages);
}

QByteArray searchUrlOf(const QByteArray& resultPage)
{
    ServedPages pages;
    pages.serve("http://suchen.example:8080/probe", 200, resultPage);
    // none marks a probe that found no refine link.
    return rules().probeResultPage("http://suchen.example:8080/probe", pages).searchUrl.value_or("none");
}

// The same search sorted by price ascending and sorted by creation time, newest first; prepareUrl
// turns the first into the second and keeps pageNumber.
const QByteArray kSortedByPrice = "http://suchen.example/fahrzeuge/search.html?isSearchRequest=true&sortOption.sortBy="
                                  "price.consumerGrossEuro&sortOption.sortOrder=ASCENDING&pageNumber=2";
const QByteArray kSortedByAge = "http://suchen.example/fahrzeuge/search.html?isSearchRequest=true&sortOption.sortBy="
                                "creationTime&sortOption.sortOrder=DESCENDING&pageNumber=2";

} // namespace

TEST(MobileRules, WorkedExamples)
{
    struct Example
    {
        const char* rule;
        std::function<QByteArray()> actual;
        QByteArray expected;
    };
    // Each example pairs the rule it shows with a call and the exact bytes expected. For phones,
    // +49 is removed once and the brackets around 0 are dropped, so +49 (0)171 1234567 becomes a
    // blank then 0171 1234567; a later 49 inside the number stays, and another country code keeps
    // its digits without the plus.
    const std::vector<Example> examples = {
        {"prepareUrl sorts by creation time, newest first", [] { return rules().prepareUrl(kSortedByPrice, true); },
         kSortedByAge},
        {"prepareUrl compares without regard to case",
         [] {
             // Keys and values are recognised in any case, and the replacement is written in the
             // marketplace's own spelling.
             return rules().prepareUrl("x?SORTOPTION.SORTBY=PRICE.consumergrosseuro&sortoption.sortorder=ascending",
                                       false);
         },
         "x?sortOption.sortBy=creationTime&sortOption.sortOrder=DESCENDING"},
        {"prepareUrl leaves another key alone",
         [] { return rules().prepareUrl("x?sortOption.sortBy=mileage&sortOption.sortOrder=DESCENDING", false); },
         "x?sortOption.sortBy=mileage&sortOption.sortOrder=DESCENDING"},
        {"prepareUrl leaves a descending search alone", [] { return rules().prepareUrl(kSortedByAge, false); },
         kSortedByAge},
        {"entry 0, title and manufacturer",
         [] {
             // Entry 0 keeps the > and < around the title; the manufacturer is the title's first
             // word, VW.
             const ScannedListing listing = onlyListing(description("VW Golf") + kPicture);
             return listing.fields.value(0) + "|" + listing.title + "|" + listing.manufacturer;
         },
         ">VW Golf<|VW Golf|VW"},
        {"entry 2 and price",
         [] {
             // The price text drops EUR but keeps the thousands point; the number drops the point:
             // 12.500 gives 12500.
             const ScannedListing listing = onlyListing(description("VW Golf") + "<td>12.500 EUR</td>");
             return listing.fields.value(2) + "|" + numberText(listing.price);
         },
         "12.500|12500"},
        {"entry 2 allows one point only",
         [] {
             // The pattern allows one point only, so a match starting at the 1 fails (a second
             // point follows 234) and the match starting at 234.567 wins, giving 234567.
             const ScannedListing listing = onlyListing(description("VW Golf") + "<td>1.234.567 EUR</td>");
             return listing.fields.value(2) + "|" + numberText(listing.price);
         },
         "234.567|234567"},
        {"entry 3 and mileage",
         [] {
             // Only the cell of class mileage is read as mileage: 125.000 gives 125000.
             const ScannedListing listing =
                 onlyListing(description("VW Golf") + R"(<td class="mileage">125.000 km</td>)");
             return listing.fields.value(3) + "|" + numberText(listing.mileage);
         },
         "125.000|125000"},
        {"entry 4",
         [] {
             return onlyListing(description("VW Golf") + R"(<td class="first-registration">03/2005</td>)")
                 .fields.value(4);
         },
         "03/2005"},
        {"entry 5 needs a second br; the picture still lands in entry 6",
         [] {
             // With one <br> after the link the postal code is empty, yet the picture still goes
             // to entry 6 rather than shifting into entry 5.
             const ScannedListing listing = onlyListing(description("VW Golf", "<br>D-80331 M\xFCnchen") + kPicture);
             return listing.fields.value(5) + "|" + listing.fields.value(6);
         },
         "|http://bilder.example/1.jpg"},
        {"phone with the country code", [] { return phonesOn("<p>Telefon: +49 (0)171 1234567</p>").phone1; },
         " 0171 1234567"},
        {"phone: only the first 49 goes", [] { return phonesOn("<p>Telefon: +49 (0)89 49123</p>").phone1; },
         " 089 49123"},
        {"phone from abroad", [] { return phonesOn("<p>Telefon: +43 (0)664 1234</p>").phone1; }, "43 0664 1234"},
        {"probe writes the refine link",
         [] { return searchUrlOf(R"(<p><a href="searchresults.html?a=1&amp;b=2">Suche verfeinern</a></p>)"); },
         kBase + "searchresults.html?a=1&b=2"},
    };
    for (const Example& example : examples)
        EXPECT_EQ(example.actual(), example.expected) << example.rule;
}

TEST(MobileRules, ReadsAResultPage)
{
    const QByteArray page = fixture("results.html");
    ASSERT_FALSE(page.isEmpty());
    Recorder recorder;
    rules().extractListings(page, WalkState{}, recorder);

    const QByteArray golfUrl = kBase + "showDetails.html?id=101&pageNumber=1";
    const QByteArray astraUrl = kBase + "showDetails.html?id=102&pageNumber=1";
    const QByteArray mercedesUrl = kBase + "showDetails.html?id=103&pageNumber=1";
    const QByteArray mercedes = "Mercedes-Benz C 200 T-Modell f\xFCr Kenner";
    // Expected values in the order the aggregate is built: title, manufacturer, detail address,
    // price, mileage, first registration, postal code, picture, then the seven raw entries.
    const QList<ScannedListing> expected = {
        {"VW Golf",
         "VW",
         golfUrl,
         12500,
         125000,
         "03/2005",
         "80331",
         // Upper-case JPG is found: the patterns ignore case.
         "http://bilder.example/101.JPG",
         {">VW Golf<", golfUrl, "12.500", "125.000", "03/2005", "80331", "http://bilder.example/101.JPG"}},
        {"Opel Astra K Sports Tourer",
         "Opel",
         astraUrl,
         234567,
         8900,
         "11/2019",
         "",
         "http://bilder.example/102.jpg",
         {">Opel Astra K Sports Tourer<", astraUrl, "234.567", "8.900", "11/2019", "",
          "http://bilder.example/102.jpg"}},
        // No price and no mileage shown: none, rather than the Opel's.
        {mercedes,
         "Mercedes-Benz",
         mercedesUrl,
         std::nullopt,
         std::nullopt,
         "07/2012",
         "50667",
         "",
         {">" + mercedes + "<", mercedesUrl, "", "", "07/2012", "50667", ""}},
    };
    EXPECT_EQ(recorder.listings, expected);
    EXPECT_EQ(recorder.messages, QList<QByteArray>());
    // The next-page link is read from the same page, independent of the listings.
    EXPECT_EQ(nextPage(page), kBase + "searchresults.html?page=2&sortOption.sortBy=creationTime");
}

TEST(MobileRules, TheFirstRowIsNeverExamined)
{
    const QByteArray row = description("VW Golf") + "<td>12.500 EUR</td>";
    // Only plain <tr> tags begin rows, so the listing here is the page's first row.
    QByteArray page = "<table><tr class=\"head\"><th>Fahrzeug</th></tr><tr>" + row + "</tr></table>";
    rules().preparePage(page);
    Recorder recorder;
    rules().extractListings(page, WalkState{}, recorder);
    // No events at all: the head row has a class, so the listing's row counts as the first one and
    // is neither stored nor reported.
    EXPECT_EQ(recorder.events, QList<QByteArray>());

    Recorder second;
    // With a plain <tr> head row in front, as pageOf builds it, the same row is read.
    rules().extractListings(pageOf({row}), WalkState{}, second);
    EXPECT_EQ(second.events, QList<QByteArray>{"VW Golf"});
}

TEST(MobileRules, ARowWithoutDescriptionEndsThePageButNotTheWalk)
{
    const QByteArray page = fixture("broken-row.html");
    Recorder recorder;
    rules().extractListings(page, WalkState{}, recorder);
    // The broken row ends this page with a message after the rows before it were delivered; the
    // next-page link is still found, so the walk can go on.
    EXPECT_EQ(recorder.events, (QList<QByteArray>{"Skoda Octavia", "message: Fehler: Car link not found"}));
    EXPECT_EQ(nextPage(page), kBase + "searchresults.html?page=2&sortOption.sortBy=creationTime");
}

TEST(MobileRules, AnUnreadableNumberSkipsOnlyItsListing)
{
    Recorder recorder;
    rules().extractListings(fixture("overflow.html"), WalkState{}, recorder);
    // 2147483648 is one past the largest qint32, so that listing is reported and skipped; the
    // message comes before the Porsche event, and the Porsche at exactly 2147483647 is kept.
    EXPECT_EQ(recorder.events, (QList<QByteArray>{"message: Fehler: price \"2147483648\" not readable, listing skipped",
                                                  "Porsche 918"}));
    ASSERT_EQ(recorder.listings.size(), 1);
    EXPECT_EQ(recorder.listings.first().price, 2147483647);
}

TEST(MobileRules, TheSinkCanStopThePage)
{
    // With the recorder made with 1, extraction stops after the first listing it takes, so only
    // the Golf of the three arrives.
    Recorder recorder(1);
    rules().extractListings(fixture("results.html"), WalkState{}, recorder);
    EXPECT_EQ(recorder.events, QList<QByteArray>{"VW Golf"});
}

TEST(MobileRules, HostilePagesAreReadInOnePass)
{
    const QByteArray good = description("VW Golf") + "<td>12.500 EUR</td>";
    struct Hostile
    {
        const char* name;
        QByteArray page;
    };
    // Each is read in one pass, so no search has to give up and there is nothing to report: an enclosed part (a row,
    // a picture tag) is looked for as its opening and then its closing, and a flood of openings without a closing
    // costs one pass, not one per opening; the price pattern cannot backtrack through a flood of digits.
    const std::vector<Hostile> pages = {
        {"picture tags that never end",
         pageOf(
             {good, description("Trap") + QByteArray(R"(img alt="" title="Fahrzeugbild" src="http)").repeated(2500)})},
        {"a row that never closes", pageOf({good}) + QByteArray("<tr>").repeated(400 * 1024)},
        {"a flood of digits before a price that is none",
         pageOf({good, description("Flood") + QByteArray(100 * 1024, '7') + " EUx R"})},
    };
    // In each page the good Golf row comes before the trap, so it has to be delivered, with no
    // message raised.
    for (const Hostile& hostile : pages) {
        Recorder recorder;
        rules().extractListings(hostile.page, WalkState{}, recorder);
        ASSERT_FALSE(recorder.listings.isEmpty()) << hostile.name;
        EXPECT_EQ(recorder.listings.first().title, "VW Golf") << hostile.name;
        EXPECT_EQ(recorder.messages, QList<QByteArray>()) << hostile.name;
    }
    ServedPages detail;
    // A plus and 100 KiB of digits followed by (0x), not (0): the phone pattern finds nothing, so
    // both numbers stay empty.
    detail.serve("d", 200, "+" + QByteArray(100 * 1024, '4') + " (0x)");
    ScannedListing listing;
    listing.detailUrl = "d";
    EXPECT_EQ(rules().fetchPhones(listing, detail), MarketplaceRules::Phones());
}

TEST(MobileRules, PreparesAPageByDroppingCommentsThenCleaningUp)
{
    const struct
    {
        QByteArray page;
        QByteArray prepared;
    } cases[] = {
        {"a<!-- Werbung -->b", "ab"},
        {"<!DOCTYPE html>\r\n<html>", "  <html>"},
        {"a <!-- 1 > 2 --> b", "a  2 --> b"},
        {"<<!x>!y>", "<!y>"},
        {"a<!b", "a<!b"},
        {"<!a>b<!c", "b<!c"},
        {"Gro&szlig; &amp;\tM\xC3\xBCnchen", "Gro&szlig; & M\xFCnchen"},
    };
    // Comments and <! declarations are cut from <! to the next >, in one pass: <<!x>!y> leaves
    // <!y>, which is not cut again, and an unclosed <! stays. Inside a -- 1 > 2 -- the cut stops
    // at the first >. CR, LF and tabs become blanks, and &amp; becomes & while &szlig; stays.
    for (const auto& c : cases) {
        QByteArray page = c.page;
        rules().preparePage(page);
        EXPECT_EQ(page, c.prepared) << c.page.toStdString();
    }
}

TEST(MobileRules, FindsTheNextPage)
{
    const QByteArray forward =
        R"(<a href="searchresults.html?page=3&x=1"><img src="/static/resources/images/icons/page_forward.gif"></a>)";
    const struct
    {
        QByteArray page;
        QByteArray next;
    } cases[] = {
        {forward, kBase + "searchresults.html?page=3&x=1"},
        {R"(<a href="searchresults.html?page=1"><img src="/static/resources/images/icons/page_back.gif"></a>)", ""},
        {"<p>keine weiteren Treffer</p>", ""},
    };
    // Only a link around the forward icon counts; the back icon and a page without links give an
    // empty address.
    for (const auto& c : cases)
        EXPECT_EQ(nextPage(c.page), c.next) << c.page.toStdString();
}

TEST(MobileRules, FetchesPhoneNumbersFromTheDetailPage)
{
    // The first number fills phone1 and the second phone2, each normalised as in the worked
    // examples.
    const QByteArray twoNumbers = "Tel.: +49 (0)171 1234567<br>Fax: +49 (0)89 49123</p>";
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        MarketplaceRules::Phones phones;
    } cases[] = {
        {"two numbers", 200, twoNumbers, {" 0171 1234567", " 089 49123"}},
        {"a redirect's page is read too", 302, twoNumbers, {" 0171 1234567", " 089 49123"}},
        {"one number", 200, "Tel.: +49 (0)171 1234567</p>", {" 0171 1234567", ""}},
        {"no number", 200, "Tel.: 0171 1234567</p>", {}},
        {"not found", 404, twoNumbers, {}},
        {"no answer", 0, twoNumbers, {}},
    };
    // A 302 answer's page is still searched, while 404 and status 0 give no numbers; a number
    // without a + country prefix is not found. In every case exactly the one detail address is
    // requested.
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(kBase + "showDetails.html?id=7", c.status, c.page);
        ScannedListing listing;
        listing.detailUrl = kBase + "showDetails.html?id=7";
        EXPECT_EQ(rules().fetchPhones(listing, pages), c.phones) << c.name;
        EXPECT_EQ(pages.requested, QList<QByteArray>{listing.detailUrl}) << c.name;
    }

    ServedPages pages;
    EXPECT_EQ(rules().fetchPhones(ScannedListing{}, pages), MarketplaceRules::Phones());
    EXPECT_EQ(pages.requested, QList<QByteArray>()) << "a listing without a detail address asks for nothing";
}

TEST(MobileRules, ProbesACapturedSearch)
{
    const QByteArray url = "http://suchen.example:8080/fahrzeuge/search.html?id=9";
    const QByteArray summary = R"(<span class="popupSelectLink">VW Golf, bis 15.000 EUR</span>)";
    const QByteArray refine = R"(<a href="searchresults.html?a=1&amp;b=2">Suche verfeinern</a>)";
    using Result = MarketplaceRules::ProbeResult;
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        Result result;
    } cases[] = {
        {"summary and refine link", 200, summary + refine,
         Result{true, url, ">VW Golf, bis 15.000 EUR<", kBase + "searchresults.html?a=1&b=2", {}}},
        {"neither", 200, "<p>Treffer</p>", Result{true, url, "", std::nullopt, {}}},
        {"the probe matches case-sensitively", 200, R"(<span CLASS="popupSelectLink">VW</span>)",
         Result{true, url, "", std::nullopt, {}}},
        {"not fetched", 500, summary + refine, Result{false, url, "", std::nullopt, {}}},
    };
    // The probe matches case-sensitively, unlike the caseless listing patterns, so CLASS misses.
    // The result holds whether the page was fetched, the probed address, the summary with its >
    // and <, and the refine link made absolute with &amp; decoded.
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(url, c.status, c.page);
        const Result result = rules().probeResultPage(url, pages);
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(MobileRules, SettingsAndAddresses)
{
    EXPECT_EQ(rules().baseAddress(), kBase);
    // The base address follows the host given to the constructor.
    EXPECT_EQ(MobileRules(u"suchen.mobile.de"_s).baseAddress(), "http://suchen.mobile.de/fahrzeuge/");

    const MarketplaceSettings& settings = rules().settings();
    EXPECT_EQ(settings.name, u"Mobile"_s);
    EXPECT_EQ(settings.patternOptions, (Pattern::Options{.caseless = true, .dotAll = true}));
    EXPECT_TRUE(settings.accepts(200));
    // accepts takes 200 but not 302, although fetchPhones still reads a detail page answered with
    // 302.
    EXPECT_FALSE(settings.accepts(302));
    EXPECT_TRUE(settings.removeComments);
    EXPECT_EQ(settings.stopChecks, MarketplaceSettings::StopChecks::AfterPageFetch);
    EXPECT_TRUE(settings.sameUrlGuard);
    EXPECT_TRUE(settings.pictureUrlOnInitialPass);
    EXPECT_EQ(settings.errorDisplay, MarketplaceSettings::ErrorDisplay::StatusBar);
    EXPECT_FALSE(settings.messageOnlyOnWatchPasses);

    ScannedListing listing;
    listing.pictureUrl = "http://bilder.example/1.JPG";
    // The picture address is stored as found, and a walk starts at the given address unchanged.
    EXPECT_EQ(rules().storedPictureUrl(listing), listing.pictureUrl);
    EXPECT_EQ(rules().startAddress(kSortedByPrice), kSortedByPrice);
}

TEST(MarketplaceRules, ReadsNumbersAsTheMarketplacesWriteThem)
{
    const struct
    {
        QByteArray text;
        std::optional<qint32> number;
    } cases[] = {
        {"12.500", 12500},
        {"1.2.3", 123},
        {"   42", 42},
        {"0", 0},
        {"2147483647", 2147483647},
        {"2.147.483.648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", std::nullopt},
        {"+7", 7},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"12a", std::nullopt},
        {"12 ", std::nullopt},
        {"1 2", std::nullopt},
    };
    // Points are dropped wherever they stand (1.2.3 gives 123), and leading blanks and a sign are
    // allowed. A trailing or inner blank, a letter, or nothing but a point or sign gives none, and
    // results must fit qint32. The lowest value is written -2147483647 - 1 so the expression stays
    // an int.
    for (const auto& c : cases)
        EXPECT_EQ(MarketplaceRules::readInteger(c.text), c.number) << c.text.toStdString();
}

// The price and phone patterns are written so that they cannot backtrack; they must find exactly what the plain
// patterns find.
TEST(MobileRules, PriceAndPhoneAreFoundAsThePlainPatternsFindThem)
{
    // The plain forms of the two patterns, compiled with the marketplace's options; the rules' own
    // forms must find the same spans.
    const Pattern plainPrice(R"([0-9][0-9]*\.?[0-9]* EUR)", rules().settings().patternOptions);
    const Pattern plainPhone(R"(\+[0-9]*[0-9]* \(0\)[0-9| ]*)", rules().settings().patternOptions);
    // A fixed seed makes every run try the same 3000 texts, so a failure repeats.
    std::mt19937 random(20240611);
    // Joins between 0 and most tokens, each picked at random.
    const auto text = [&random](const std::vector<QByteArray>& tokens, int most) {
        QByteArray result;
        const int count = std::uniform_int_distribution<int>(0, most)(random);
        for (int i = 0; i < count; ++i)
            result += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)];
        return result;
    };
    // Few digits in a row, so that every price is readable.
    const std::vector<QByteArray> priceTokens = {"1", "23", ".", ". ", " ", " EUR", " eur", "EUR", "E", "x", " EU"};
    const std::vector<QByteArray> phoneTokens = {"+", "+49", " (0)", "(0)", "1", "89", " ", "|", "x", ")", "+4", "9"};
    for (int round = 0; round < 3000; ++round) {
        const QByteArray priceText = text(priceTokens, 8);
        const Pattern::FindResult price = plainPrice.find(priceText);
        const ScannedListing listing = onlyListing(description("Golf") + "<td>" + priceText + "</td>");
        // Entry 2 is the plain match minus its last four bytes, the blank and EUR: for 123 EUR
        // that is 123.
        EXPECT_EQ(listing.fields.value(2), price.found() ? priceText.mid(price.begin, price.end - price.begin - 4) : "")
            << priceText.toStdString();

        const QByteArray phoneText = text(phoneTokens, 10);
        const Pattern::FindResult first = plainPhone.find(phoneText);
        // The second phone is searched from the end of the first; when there is no first match,
        // the not-found result stands for both, and both then compare as normalised empty text.
        const Pattern::FindResult second = first.found() ? plainPhone.find(phoneText, first.end) : first;
        EXPECT_EQ(phonesOn(phoneText),
                  (MarketplaceRules::Phones{RuleText::normaliseInternationalPhone(first.in(phoneText)),
                                            RuleText::normaliseInternationalPhone(second.in(phoneText))}))
            << phoneText.toStdString();
    }
}
