/*
 * Tests the rules for one marketplace: how a prepared result page is split into rows and fields,
 * how walk addresses are rewritten and paging links followed, how the phone number and the vehicle
 * count are read from fetched pages, and how hostile pages are kept cheap. All tests share one
 * static PkwRules built for a test host and picture host, and pages go through preparePage before
 * extractListings or nextPageUrl. Recorder collects listings and messages in order as events, and
 * ServedPages answers requests with a given status and body and records the addresses asked for.
 */
#include "scanners/PkwRules.h"
#include "scanners/ProbeError.h"
#include "support/RulesTestSupport.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The scheme plus the host given to the rules, for building the absolute addresses the rules are
// expected to produce.
const QByteArray kHost = "http://pkw.example:8080";

// A function-local static, built once on first use and then shared by every test in this file.
const PkwRules& rules()
{
    // The first argument is the result host with its port, the second the picture host; pictures
    // from any other host are dropped.
    static const PkwRules pkw(u"pkw.example:8080"_s, u"bilder.example"_s);
    return pkw;
}

QByteArray title(const QByteArray& text)
{
    // The nofollow link is what makes a row a listing: its text becomes the title and its address
    // the detail URL, e.g. title("Opel Astra 1.4") yields detail address kHost + "/auto/1".
    return R"(<td><a href="http://pkw.example:8080/auto/1" rel='nofollow'>)" + text + "</a></td>";
}

// A prepared result page: a head row, then one plain row per argument, then what else there is.
QByteArray pageOf(const QList<QByteArray>& rows, const QByteArray& after = {})
{
    // The head row holds no title link and so yields no listing; the HTML comment and the CRLF
    // line ends are there because the page goes through preparePage just as a fetched page would.
    QByteArray page = "<html><body>\r\n<!-- Treffer -->\r\n<table>\r\n<tr><th>Fahrzeug</th><th>Preis</th></tr>\r\n";
    for (const QByteArray& row : rows)
        page += "<tr>" + row + "</tr>\r\n";
    page += "</table>\r\n" + after + "</body></html>";
    // preparePage changes the page in place.
    rules().preparePage(page);
    return page;
}

std::optional<ScannedListing> onlyListing(const QByteArray& row)
{
    Recorder recorder;
    rules().extractListings(pageOf({row}), WalkState{}, recorder);
    // Returns a listing only when exactly one was recorded, so a row that vanishes or splits into
    // several makes the caller's assertion fail.
    return recorder.listings.size() == 1 ? std::optional(recorder.listings.first()) : std::nullopt;
}

QByteArray numberText(std::optional<qint32> value)
{
    // An absent number gives "none", so it can never compare equal to a real "0".
    return value ? QByteArray::number(*value) : "none";
}

// The member of the listing made from entry `index`; the title with the manufacturer.
QByteArray member(const ScannedListing& listing, int index)
{
    // The order matches the listing's raw fields (title, detail address, price, mileage,
    // registration, postal code, picture), so member(listing, i) is the parsed counterpart of
    // fields[i]; index must lie in 0..6.
    const QByteArray members[] = {listing.title + " / " + listing.manufacturer,
                                  listing.detailUrl,
                                  numberText(listing.price),
                                  numberText(listing.mileage),
                                  listing.firstRegistration,
                                  listing.postalCode,
                                  listing.pictureUrl};
    return members[index];
}

QByteArray pagingLink(const QByteArray& path)
{
    return R"(<a href="/fahrzeugsuche/)" + path + R"(">weiter</a> )";
}

QByteArray pagingLinks(std::initializer_list<int> pages)
{
    QByteArray links;
    for (const int page : pages)
        links += pagingLink(QByteArray::number(page) + "?sort=created_at&amp;marke=7");
    return links;
}

QByteArray pageAddress(int page)
{
    return kHost + "/fahrzeugsuche/" + QByteArray::number(page) + "?sort=created_at&marke=7";
}

} // namespace

TEST(PkwRules, ReadsAResultPage)
{
    const QByteArray astra = title("Opel Astra 1.4") +
                             "<td>EUR 7.950</td><td>45.000 km</td><td>   03/05</td><td>D-12345 Berlin</td>"
                             R"(<td><img src="http://bilder.example/1.JPG"></td>)";
    // No price, no mileage: none, rather than the Astra's.
    const QByteArray panda = R"(<td><a href="http://pkw.example:8080/auto/2" rel='nofollow'>Fiat Panda</a></td>)"
                             "<td>Preis auf Anfrage</td><td>   11/19</td><td>AB-50667 K&ouml;ln</td>";
    Recorder recorder;
    // The middle row has no title link and is skipped without a message, so the page still counts
    // as read.
    EXPECT_EQ(rules().extractListings(pageOf({astra, "<td colspan=\"6\">Anzeige</td>", panda}), WalkState{}, recorder),
              MarketplaceRules::PageOutcome::Read);

    const QByteArray astraUrl = kHost + "/auto/1";
    const QByteArray pandaUrl = kHost + "/auto/2";
    // "EUR 7.950" gives raw "7.950" and price 7950, "45.000 km" gives 45000, "D-12345" gives
    // "12345" but "AB-50667" gives "-50667", and the manufacturer is the title's first word. The
    // Panda's price and mileage are absent and its raw fields empty, so values are never carried
    // over from the row before.
    const QList<ScannedListing> expected = {
        {"Opel Astra 1.4",
         "Opel",
         astraUrl,
         7950,
         45000,
         "03/05",
         "12345",
         "http://bilder.example/1.JPG",
         {"Opel Astra 1.4", astraUrl, "7.950", "45.000", "03/05", "12345", "http://bilder.example/1.JPG"}},
        {"Fiat Panda",
         "Fiat",
         pandaUrl,
         std::nullopt,
         std::nullopt,
         "11/19",
         "-50667",
         "",
         {"Fiat Panda", pandaUrl, "", "", "11/19", "-50667", ""}},
    };
    EXPECT_EQ(recorder.listings, expected);
    EXPECT_EQ(recorder.messages, QList<QByteArray>()) << "rows without a title are skipped silently";
}

TEST(PkwRules, ReadsEachFieldAsTheFirstTextOfItsShapeInTheRow)
{
    // Each case names the rule, gives a row, the field index, the expected raw entry and the
    // expected parsed member. The price needs a thousands group ("EUR 950" gives none) while the
    // mileage does not, the first match in the row wins, the registration needs three blanks
    // before it, and the postal code is matched case-sensitively although the title link is found
    // in capitals.
    const struct
    {
        const char* rule;
        QByteArray row;
        int index;
        QByteArray entry;
        QByteArray member;
    } cases[] = {
        {"title", title("Opel Astra 1.4"), 0, "Opel Astra 1.4", "Opel Astra 1.4 / Opel"},
        {"title in capitals", R"(<a REL='NOFOLLOW'>Audi A4</a>)", 0, "Audi A4", "Audi A4 / Audi"},
        {"an empty title still makes a listing", title(""), 0, "", " / "},
        {"detail link: the first address", title("x") + R"(<img src="http://b.example/2.jpg">)", 1,
         "http://pkw.example:8080/auto/1", "http://pkw.example:8080/auto/1"},
        {"price", title("x") + "<td>EUR 7.950</td>", 2, "7.950", "7950"},
        {"price below one thousand", title("x") + "<td>EUR 950</td>", 2, "", "none"},
        {"the first price of the row", title("x") + "<td>eur 12.500</td><td>EUR 9.999</td>", 2, "12.500", "12500"},
        {"mileage", title("x") + "<td>98.765 km</td>", 3, "98.765", "98765"},
        {"mileage below one thousand", title("x") + "<td>850 km</td>", 3, "850", "850"},
        {"registration after three blanks", title("x") + "<td>   03/05</td>", 4, "03/05", "03/05"},
        {"registration after two blanks", title("x") + "<td>  03/05</td>", 4, "", ""},
        {"postal code", title("x") + "<td>D-12345 Berlin</td>", 5, "12345", "12345"},
        {"postal code with two letters keeps its hyphen", title("x") + "<td>AB-12345</td>", 5, "-12345", "-12345"},
        {"postal code needs capitals", title("x") + "<td>d-12345</td>", 5, "", ""},
        {"picture", title("x") + R"(<img src="http://bilder.example/7/1.jpg">)", 6, "http://bilder.example/7/1.jpg",
         "http://bilder.example/7/1.jpg"},
        {"picture from another host", title("x") + R"(<img src="http://fremd.example/3.jpg">)", 6, "", ""},
    };
    for (const auto& c : cases) {
        const std::optional<ScannedListing> listing = onlyListing(c.row);
        ASSERT_TRUE(listing) << c.rule;
        // Every listing carries exactly seven raw fields, even when most are empty.
        ASSERT_EQ(listing->fields.size(), 7) << c.rule;
        EXPECT_EQ(listing->fields[c.index], c.entry) << c.rule;
        EXPECT_EQ(member(*listing, c.index), c.member) << c.rule;
    }
}

TEST(PkwRules, OnlyPlainRowsWithATitleAreListings)
{
    const struct
    {
        const char* name;
        QByteArray page;
        MarketplaceRules::PageOutcome outcome;
        QList<QByteArray> events;
    } cases[] = {
        {"a row without the title link",
         pageOf({"<td><a href=\"http://x/1\">Opel</a></td>"}),
         MarketplaceRules::PageOutcome::Read,
         {}},
        {"a row tag with attributes starts no row",
         pageOf({}, "<table><tr class=\"odd\">" + title("Opel") + "</tr>"),
         MarketplaceRules::PageOutcome::Read,
         {}},
        {"<TR> in capitals starts one",
         pageOf({}, "<table><TR>" + title("Opel") + "</TR>"),
         MarketplaceRules::PageOutcome::Read,
         {"Opel"}},
        {"a row ends at the first </tr>",
         pageOf({}, "<tr>" + title("Opel") + "<tr>" + title("Fiat") + "</tr>"),
         MarketplaceRules::PageOutcome::Read,
         {"Opel"}},
        {"a page without rows",
         "<html><body><p>Wartungsarbeiten</p></body></html>",
         MarketplaceRules::PageOutcome::RequestAgain,
         {"message: Fehler: Car link not found"}},
        {"a row that never closes",
         "<table><tr>" + title("Opel"),
         MarketplaceRules::PageOutcome::RequestAgain,
         {"message: Fehler: Car link not found"}},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        EXPECT_EQ(rules().extractListings(c.page, WalkState{}, recorder), c.outcome) << c.name;
        EXPECT_EQ(recorder.events, c.events) << c.name;
    }
}

TEST(PkwRules, AnUnreadableNumberSkipsOnlyItsListing)
{
    // A price too large for a 32-bit number skips only its own listing, with a message, and
    // reading goes on with the next row.
    const QByteArray page = pageOf({title("Bugatti") + "<td>EUR 99999999999.0</td>",
                                    title("Porsche 918") + "<td>EUR 12.500</td>", title("Trabant")});
    const QByteArray skipped = "message: Fehler: price \"99999999999.0\" not readable, listing skipped";
    Recorder recorder;
    rules().extractListings(page, WalkState{}, recorder);
    EXPECT_EQ(recorder.events, (QList<QByteArray>{skipped, "Porsche 918", "Trabant"}));

    // This recorder stops the page after the first listing; the skip message before it does not
    // count towards that.
    Recorder first(1);
    rules().extractListings(page, WalkState{}, first);
    EXPECT_EQ(first.events, (QList<QByteArray>{skipped, "Porsche 918"})) << "the sink can stop the page";
}

TEST(PkwRules, AddressesOfAWalk)
{
    const struct
    {
        QByteArray url;
        QByteArray requested;
    } cases[] = {
        {"http://pkw.example/fahrzeugsuche?sort=price&marke=7",
         "http://pkw.example/fahrzeugsuche?sort=created_at&marke=7"},
        {"x?SORT=PRICE", "x?sort=created_at"},
        {"x?sort=price&y=1&sort=price", "x?sort=created_at&y=1&sort=price"},
        {"x?sort=mileage", "x?sort=mileage"},
    };
    for (const auto& c : cases) {
        // Only the first "sort=price" is rewritten, whatever its case, to "sort=created_at", with
        // either flag value; other sort values stay, and the start address is the URL unchanged.
        EXPECT_EQ(rules().prepareUrl(c.url, true), c.requested) << c.url.toStdString();
        EXPECT_EQ(rules().prepareUrl(c.url, false), c.requested) << c.url.toStdString();
        EXPECT_EQ(rules().startAddress(c.url), c.url);
    }
}

TEST(PkwRules, FollowsTheLastPagingLinkToPagesNotReachedBefore)
{
    struct Step
    {
        QByteArray page;
        QByteArray next;
    };
    const struct
    {
        const char* name;
        int highest;
        std::vector<Step> steps;
        int highestAfter;
    } walks[] = {
        {"one walk, page after page",
         0,
         {{pagingLinks({2, 3}), pageAddress(3)}, {pagingLinks({2, 3}), ""}, {pagingLinks({4, 5}), pageAddress(5)}},
         5},
        {"the last link, not the highest", 0, {{pagingLinks({5, 2}), pageAddress(2)}}, 2},
        {"a page not above the highest followed", 3, {{pagingLinks({2, 3}), ""}}, 3},
        {"no link", 0, {{"<p>Seite 1 von 1</p>", ""}}, 0},
        {"a link without a query is none",
         0,
         {{pagingLinks({2}) + R"(<a href="/fahrzeugsuche/4">)", pageAddress(2)}},
         2},
        {"a link without a page number", 0, {{pagingLinks({2}) + pagingLink("?page=4"), ""}}, 0},
        {"a page number beyond any integer", 0, {{pagingLinks({2}) + pagingLink("99999999999?x=1"), ""}}, 0},
    };
    for (const auto& walk : walks) {
        WalkState state;
        state.highestPageNumber = walk.highest;
        for (const Step& step : walk.steps) {
            // Wrapped and prepared like the paging area of a fetched page.
            QByteArray page = "<div class=\"paging\">" + step.page + "</div>";
            rules().preparePage(page);
            EXPECT_EQ(rules().nextPageUrl(page, state), step.next) << walk.name;
        }
        EXPECT_EQ(state.highestPageNumber, walk.highestAfter) << walk.name;
    }
}

TEST(PkwRules, ReadsOnePhoneNumberFromTheDetailPageAsItCame)
{
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        QByteArray phone;
    } cases[] = {
        {"the number with its leading blank", 200, "<span>Work</span> 030 123456<br>", " 030 123456"},
        {"the page is not cleaned", 200, "<span>Work</span>&nbsp;030\t1<br>", "&nbsp;030\t1"},
        {"only the first", 200, "WORK</SPAN>1<br>Work</span>2<br>", "1"},
        {"no number", 200, "<span>Home</span> 030 123456<br>", ""},
        {"a redirect's page is read too", 302, "Work</span>0301<", "0301"},
        {"not found", 404, "Work</span>0301<", ""},
        {"no answer", 0, "Work</span>0301<", ""},
    };
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(kHost + "/auto/1", c.status, c.page);
        ScannedListing listing;
        listing.detailUrl = kHost + "/auto/1";
        EXPECT_EQ(rules().fetchPhones(listing, pages), (MarketplaceRules::Phones{c.phone, ""})) << c.name;
    }

    ServedPages pages;
    // A listing without a detail address yields empty phones and no request at all.
    EXPECT_EQ(rules().fetchPhones(ScannedListing{}, pages), MarketplaceRules::Phones());
    EXPECT_EQ(pages.requested, QList<QByteArray>()) << "a listing without a detail address asks for nothing";
}

TEST(PkwRules, ProbesTheVehicleCount)
{
    using Message = MarketplaceRules::ProbeMessage;
    using Result = MarketplaceRules::ProbeResult;
    const QByteArray url = kHost + "/fahrzeugsuche?sort=created_at&marke=7";
    const Message noHit{Message::Shown::MessageBox, "Investigate: No hit"};
    const Message none{Message::Shown::MessageBox,
                       "Es konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden werden\r\n"
                       "Bitte machen Sie weniger oder andere Angaben."};
    const Message tooMany{Message::Shown::MessageBox,
                          "Es wurden mehr als 1000 Fahrzeuge gefunden\r\nGrenzen Sie Ihre Suche weiter ein."};
    // An accepted result carries the probed address in its second and fourth members and no
    // messages.
    const Result accepted{true, url, "", url, {}};
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        Result result;
    } cases[] = {
        {"87", 200, "<h1>87 Fahrzeuge gefunden</h1>", accepted},
        {"7", 200, "<h1>7 Fahrzeuge</h1>", accepted},
        {"1.000", 200, "<h1>1.000 Fahrzeuge</h1>", accepted},
        {"1.001", 200, "<h1>1.001 Fahrzeuge</h1>", {false, "", "", "", {tooMany}}},
        {"1.234", 200, "<h1>1.234 Fahrzeuge</h1>", {false, "", "", "", {tooMany}}},
        {"0", 200, "<h1>0 Fahrzeuge</h1>", {false, "", "", "", {none}}},
        {"no hit", 200, "<p>Keine Treffer</p>", {false, "", "", "", {noHit, none}}},
        {"the count is matched case-sensitively", 200, "<h1>87 FAHRZEUGE</h1>", {false, "", "", "", {noHit, none}}},
        {"a failed download", 500, "<h1>87 Fahrzeuge</h1>", {false, "", "", "", {noHit, none}}},
    };
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(url, c.status, c.page);
        EXPECT_EQ(rules().probeResultPage(url, pages), c.result) << c.name;
    }

    // A page whose earlier "Fahrzeuge" has no number before it, and one whose count is only dots,
    // make the probe throw instead of returning a refusal.
    for (const QByteArray page : {"<p>Alle Fahrzeuge</p><h1>87 Fahrzeuge</h1>", "<h1>.. Fahrzeuge</h1>"}) {
        ServedPages pages;
        pages.serve(url, 200, page);
        EXPECT_THROW(rules().probeResultPage(url, pages), ProbeError) << page.toStdString();
    }
}

TEST(PkwRules, Settings)
{
    // Pins every setting the walk reads, so a change to one shows up here rather than as a changed
    // walk.
    const MarketplaceSettings& settings = rules().settings();
    EXPECT_EQ(settings.name, u"Pkw"_s);
    EXPECT_EQ(settings.patternOptions, (Pattern::Options{.caseless = true, .dotAll = true}));
    EXPECT_EQ(settings.acceptedStatuses, QList<int>{200});
    EXPECT_TRUE(settings.removeComments);
    EXPECT_EQ(settings.stopChecks, MarketplaceSettings::StopChecks::AfterPageFetch);
    EXPECT_TRUE(settings.sameUrlGuard);
    EXPECT_TRUE(settings.pictureUrlOnInitialPass);
    EXPECT_EQ(settings.errorDisplay, MarketplaceSettings::ErrorDisplay::StatusBar);
    EXPECT_FALSE(settings.messageOnlyOnWatchPasses);
}

TEST(PkwRules, HostilePagesAreReadInOnePass)
{
    const QByteArray good = title("Opel Astra") + "<td>EUR 7.950</td>";
    // 400 Ki unclosed row tags, about 1.6 MB of "<tr>".
    const QByteArray neverClose = QByteArray("<tr>").repeated(400 * 1024);
    const struct
    {
        const char* name;
        QByteArray page;
        MarketplaceRules::PageOutcome outcome;
        QList<QByteArray> events;
    } pages[] = {
        {"a flood of digits",
         pageOf({good, title("Flut") + "EUR " + QByteArray(100 * 1024, '7') + " k"}),
         MarketplaceRules::PageOutcome::Read,
         {"Opel Astra", "Flut"}},
        {"rows that never close", pageOf({good}, neverClose), MarketplaceRules::PageOutcome::Read, {"Opel Astra"}},
        {"nothing but rows that never close",
         neverClose,
         MarketplaceRules::PageOutcome::RequestAgain,
         {"message: Fehler: Car link not found"}},
    };
    for (const auto& hostile : pages) {
        Recorder recorder;
        EXPECT_EQ(rules().extractListings(hostile.page, WalkState{}, recorder), hostile.outcome) << hostile.name;
        EXPECT_EQ(recorder.events, hostile.events) << hostile.name;
    }
}

// The mileage and the postal code are looked for around a rarer text each of them holds, which is faster; they must
// be exactly what the plain patterns find in the whole row.
TEST(PkwRules, FieldsAreFoundAsThePlainPatternsFindThem)
{
    // Mileage uses the settings' caseless options, so " KM" counts; the postal code pattern has
    // none and stays case-sensitive.
    const Pattern plainMileage(R"([0-9]{0,4}\.?[0-9]{1,3} km)", rules().settings().patternOptions);
    const Pattern plainPostalCode(R"([A-Z]{1,2}\-[0-9]{5})");
    // A fixed seed makes every failing row repeatable.
    std::mt19937 random(20240613);
    const std::vector<QByteArray> tokens = {"1", "23", "12345", ".", " ", "x",  " km", " KM",
                                            "k", "A",  "B",     "d", "-", "D-", "9.",  "AB-"};
    for (int round = 0; round < 3000; ++round) {
        QByteArray content;
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i)
            content += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)];
        const QByteArray row = "<tr>" + title("x") + content + "</tr>";
        const auto entry = [&row](const Pattern& plain) { return plain.find(row).in(row).toByteArray(); };
        const QByteArray mileage = entry(plainMileage);
        const std::optional<ScannedListing> listing = onlyListing(title("x") + content);
        ASSERT_TRUE(listing) << content.toStdString();
        // The raw mileage is the plain match without its last three characters, e.g. "23 km" gives
        // "23", and qMin keeps an empty match from being chopped below zero; the postal code drops
        // the first two characters, so "D-12345" gives "12345" and "AB-12345" gives "-12345".
        EXPECT_EQ(listing->fields[3], mileage.chopped(qMin(qsizetype(3), mileage.size()))) << content.toStdString();
        EXPECT_EQ(listing->fields[5], entry(plainPostalCode).mid(2)) << content.toStdString();
    }
}
