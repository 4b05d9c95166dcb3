/*
 * Tests AutobildRules for the page host "autobild.example:8080" and the picture host
 * "bilder.example". Result pages are built from listing blocks, each wrapped in three nested divs,
 * and passed through preparePage as a fetched page would be. They are then read by extractListings
 * into a Recorder, while ServedPages answers requests for detail and probe pages. The cases cover
 * each field's pattern, block boundaries, the paging walk kept in WalkState, phone numbers and the
 * vehicle-count probe. Very large pages must still return the expected events, and a seeded random
 * comparison checks the rules against the plain patterns.
 */
#include "scanners/AutobildRules.h"
#include "scanners/ProbeError.h"
#include "scanners/RuleText.h"
#include "support/RulesTestSupport.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The prefix nextPageUrl puts before a paging link's query, as the expected addresses show.
const QByteArray kPages = "http://autobild.example:8080/autobild/";

const AutobildRules& rules()
{
    // One instance is shared by every test and built on first use. The second host decides which
    // img src counts as the picture: the "another host" case yields no picture.
    static const AutobildRules autobild(u"autobild.example:8080"_s, u"bilder.example"_s);
    return autobild;
}

// A listing block: the opening div, two nested ones, and their three closing tags.
QByteArray block(const QByteArray& content)
{
    // A block ends at the first three closing divs in a row, so content must not close divs
    // itself, or the block would end early.
    return R"(<div class="mSRListBoxVehicles"><div class="left"><div class="text">)" + content + "</div></div></div>";
}

// A prepared result page holding the blocks, and after them what else there is.
QByteArray pageOf(const QList<QByteArray>& blocks, const QByteArray& after = "<div class=\"paging\"></div>")
{
    // The page goes through preparePage, as a fetched one would, so the tests read the same text
    // extractListings gets in use.
    QByteArray page = "<html><body>\r\n<!-- Trefferliste -->\r\n<h1>Gebrauchtwagen</h1>\r\n";
    for (const QByteArray& content : blocks)
        page += block(content);
    page += after + "\r\n</body></html>";
    rules().preparePage(page);
    return page;
}

std::optional<ScannedListing> onlyListing(const QByteArray& content)
{
    Recorder recorder;
    rules().extractListings(pageOf({content}), WalkState{}, recorder);
    // Any count other than one gives nullopt, so a case that splits or loses the block fails at
    // its assertion instead of reading the wrong listing.
    return recorder.listings.size() == 1 ? std::optional(recorder.listings.first()) : std::nullopt;
}

QByteArray numberText(std::optional<qint32> value)
{
    // "none" keeps a missing number apart from a number that was read.
    return value ? QByteArray::number(*value) : "none";
}

// The member of the listing made from entry `index`; the title with the manufacturer.
QByteArray member(const ScannedListing& listing, int index)
{
    // The order follows ScannedListing::fields: title, detail link, price, mileage, registration,
    // postal code, picture. One index therefore picks both the raw entry and the member built from
    // it; for example, the title entry "VW Golf 1.6" becomes "VW Golf 1.6 / VW".
    const QByteArray members[] = {listing.title + " / " + listing.manufacturer,
                                  listing.detailUrl,
                                  numberText(listing.price),
                                  numberText(listing.mileage),
                                  listing.firstRegistration,
                                  listing.postalCode,
                                  listing.pictureUrl};
    return members[index];
}

QByteArray pagingLink(const QByteArray& query)
{
    // The query appears twice, as the href and as the link text, the way the paging block writes
    // it.
    return R"(<a href="gotosearch.htm?)" + query + R"(">)" + query + "</a> ";
}

QByteArray pagingLinks(std::initializer_list<int> pages)
{
    QByteArray links;
    for (const int page : pages)
        links += pagingLink("page=" + QByteArray::number(page) + "&amp;order=1");
    return links;
}

QByteArray pageAddress(int page)
{
    return kPages + "gotosearch.htm?page=" + QByteArray::number(page) + "&order=1";
}

// Serves one detail page at the listing's detail address with the given status. The result shows
// that statuses 200 and 302 are read, while 404 and no answer give empty phones.
MarketplaceRules::Phones phonesOn(const QByteArray& detailPage, int status = 200)
{
    ServedPages pages;
    pages.serve("http://autobild.example:8080/detail/7", status, detailPage);
    ScannedListing listing;
    listing.detailUrl = "http://autobild.example:8080/detail/7";
    return rules().fetchPhones(listing, pages);
}

} // namespace

TEST(AutobildRules, ReadsAResultPage)
{
    const QByteArray golf = R"(<a href="http://autobild.example:8080/detail/101" title="VW Golf GTI, Klima">)"
                            R"(<img src="http://bilder.example/101.JPG"></a>)"
                            "<p>12.500,00 EUR<br>98.765 km, EZ 05 / 2004<br>12345 Berlin</p>";
    // No price, no mileage: none, rather than the Golf's.
    const QByteArray astra = R"(<a href="http://autobild.example:8080/detail/102" title="Opel Astra, Caravan">)"
                             "<p>Preis auf Anfrage<br>EZ 11 / 2019<br>50667 K&ouml;ln</p>";
    Recorder recorder;
    EXPECT_EQ(rules().extractListings(pageOf({golf, astra}), WalkState{}, recorder),
              MarketplaceRules::PageOutcome::Read);

    const QByteArray golfUrl = "http://autobild.example:8080/detail/101";
    const QByteArray astraUrl = "http://autobild.example:8080/detail/102";
    // Golf: the title stops at its comma and the manufacturer is its first word. "12.500,00 EUR"
    // becomes the entry "12.500" and the price 12500, and "EZ 05 / 2004" loses its blanks to give
    // "05/2004". Entries that are absent become empty texts in fields.
    const QList<ScannedListing> expected = {
        {"VW Golf GTI",
         "VW",
         golfUrl,
         12500,
         98765,
         "05/2004",
         "12345",
         "http://bilder.example/101.JPG",
         {"VW Golf GTI", golfUrl, "12.500", "98.765", "05/2004", "12345", "http://bilder.example/101.JPG"}},
        {"Opel Astra",
         "Opel",
         astraUrl,
         std::nullopt,
         std::nullopt,
         "11/2019",
         "50667",
         "",
         {"Opel Astra", astraUrl, "", "", "11/2019", "50667", ""}},
    };
    EXPECT_EQ(recorder.listings, expected);
    // A page with no faults gives no messages at all.
    EXPECT_EQ(recorder.messages, QList<QByteArray>());
}

TEST(AutobildRules, ReadsEachFieldAsTheFirstTextOfItsShapeInTheBlock)
{
    // The price is the first match of digits, a dot, digits and a comma (the plain pattern in the
    // last test), less its last three characters. So "12.345,00" gives "12.345", and in "Golf 1.6,
    // Klima" the match "1.6," gives "1". "950,00" has no dot and so no price. The title reads up
    // to the next comma anywhere in the block. In the member, angle brackets become blanks and the
    // end is trimmed, as the "Smart" case shows. Capitals match because the patterns are caseless.
    const struct
    {
        const char* rule;
        QByteArray block;
        int index;
        QByteArray entry;
        QByteArray member;
    } cases[] = {
        {"title up to its comma", R"(<a title="VW Golf 1.6, Klima">)", 0, "VW Golf 1.6", "VW Golf 1.6 / VW"},
        {"title without a comma runs on to the next one", R"(<a title="Opel Astra">ab 12.500,00 EUR)", 0,
         R"(Opel Astra">ab 12.500)", R"(Opel Astra" ab 12.500 / Opel)"},
        {"title without any comma runs to the block's end", R"(<a title="Smart">)", 0, R"(Smart"></div></div></div>)",
         R"(Smart"  /div  /div  /div / Smart")"},
        {"TITLE in capitals counts", R"(<a TITLE="Audi A4, Avant">)", 0, "Audi A4", "Audi A4 / Audi"},
        {"no title", "<p>12.500,00 EUR</p>", 0, "", " / "},
        {"detail link: the first address", R"(<a href="http://a.example/1"><img src="http://b.example/2.jpg">)", 1,
         "http://a.example/1", "http://a.example/1"},
        {"price", "<b>12.345,00 EUR</b>", 2, "12.345", "12345"},
        {"price below one thousand", "<b>950,00 EUR</b>", 2, "", "none"},
        {"the title's 1.6 and its comma are a price", R"(<a title="Golf 1.6, Klima"><b>12.345,00 EUR</b>)", 2, "1",
         "1"},
        {"mileage", "<p>98.765 km</p>", 3, "98.765", "98765"},
        {"mileage below one thousand", "<p>850 km</p>", 3, "850", "850"},
        {"registration", "<p>EZ 05 / 2004</p>", 4, "05/2004", "05/2004"},
        {"registration with a one-digit month", "<p>EZ 5 / 2004</p>", 4, "5/2004", "5/2004"},
        {"registration needs the blanks", "<p>EZ 05/2004</p>", 4, "", ""},
        {"postal code", "<p>12345 Berlin</p>", 5, "12345", "12345"},
        {"postal code needs a capital after it", "<p>12345 berlin</p>", 5, "", ""},
        {"picture", R"(<img src="http://bilder.example/7/1.jpg">)", 6, "http://bilder.example/7/1.jpg",
         "http://bilder.example/7/1.jpg"},
        {"picture: each dot of the host matches any character", R"(<img src="http://bilder-example/2.JPG">)", 6,
         "http://bilder-example/2.JPG", "http://bilder-example/2.JPG"},
        {"picture from another host", R"(<img src="http://fremd.example/3.jpg">)", 6, "", ""},
    };
    // Each case is a block of its own. The raw entry at index is checked, and then the member
    // built from it.
    for (const auto& c : cases) {
        const std::optional<ScannedListing> listing = onlyListing(c.block);
        ASSERT_TRUE(listing) << c.rule;
        ASSERT_EQ(listing->fields.size(), 7) << c.rule;
        EXPECT_EQ(listing->fields[c.index], c.entry) << c.rule;
        EXPECT_EQ(member(*listing, c.index), c.member) << c.rule;
    }
}

TEST(AutobildRules, APageWithoutBlocksIsRequestedAgain)
{
    Recorder recorder;
    // A page with no listing block is answered RequestAgain with one message, not Read with
    // nothing.
    EXPECT_EQ(rules().extractListings(pageOf({}, "<p>Wartungsarbeiten</p>"), WalkState{}, recorder),
              MarketplaceRules::PageOutcome::RequestAgain);
    EXPECT_EQ(recorder.events, QList<QByteArray>{"message: Fehler: Car link not found"});
}

TEST(AutobildRules, AnUnreadableNumberSkipsOnlyItsListing)
{
    const QByteArray page =
        pageOf({R"(<a title="Bugatti, Veyron"><b>99999999999.0,00 EUR</b>)",
                R"(<a title="Porsche 918, Spyder"><b>12.500,00 EUR</b>)", R"(<a title="Trabant, 601">)"});
    // The price match "99999999999.0,00", less its last three characters, is the text quoted. It
    // does not read as an integer, so only the Bugatti is dropped, and the blocks after it are
    // still read.
    const QByteArray skipped = "message: Fehler: price \"99999999999.0\" not readable, listing skipped";
    Recorder recorder;
    EXPECT_EQ(rules().extractListings(page, WalkState{}, recorder), MarketplaceRules::PageOutcome::Read);
    EXPECT_EQ(recorder.events, (QList<QByteArray>{skipped, "Porsche 918", "Trabant"}));

    // Recorder(1) returns false after its first listing, which ends the page: the message came
    // before it, and the Trabant is never handed over.
    Recorder first(1);
    rules().extractListings(page, WalkState{}, first);
    EXPECT_EQ(first.events, (QList<QByteArray>{skipped, "Porsche 918"})) << "the sink can stop the page";
}

TEST(AutobildRules, AddressesOfAWalk)
{
    const struct
    {
        QByteArray query;
        QByteArray start;
    } cases[] = {
        {"http://autobild.example/autobild/suche.htm?marke=VW", "http://autobild.example/suche.htm?marke=VW"},
        {"http://autobild.example/Autobild/suche.htm", "http://autobild.example/suche.htm"},
        {"http://autobild.example/AUTOBILD/autobild/x?q=/autobildx", "http://autobild.example/x?q=x"},
        {"http://autobild.example/suche.htm", "http://autobild.example/suche.htm"},
        {"autobild.example/autobild/suche.htm", "autobild.example/suche.htm"},
    };
    // Each "/autobild" after the host name is cut, in any case, even inside the query
    // ("q=/autobildx" becomes "q=x"), while the host name stays. prepareUrl leaves the address
    // alone on both passes.
    for (const auto& c : cases) {
        EXPECT_EQ(rules().startAddress(c.query), c.start) << c.query.toStdString();
        EXPECT_EQ(rules().prepareUrl(c.query, true), c.query);
        EXPECT_EQ(rules().prepareUrl(c.query, false), c.query);
    }
}

TEST(AutobildRules, FollowsTheSecondToLastPagingLinkToPagesNotReachedBefore)
{
    struct Step
    {
        QByteArray page;
        QByteArray next;
    };
    // Only the second-to-last link counts, and only if its page number is above the highest one
    // reached so far. In the first walk, {2,3,4,2} leads to page 4, and the highest becomes 4. The
    // same links again give nothing, since 4 is not above 4. {1,5,6,7,5} then leads to page 7, and
    // {5,6} gives nothing. In "PAGE=03a4" the caseless match takes the digits "03", so the highest
    // becomes 3. A number too large for an integer is not followed.
    const struct
    {
        const char* name;
        int highest;
        std::vector<Step> steps;
        int highestAfter;
    } walks[] = {
        {"one walk, page after page",
         0,
         {{pagingLinks({2, 3, 4, 2}), pageAddress(4)},
          {pagingLinks({2, 3, 4, 2}), ""},
          {pagingLinks({1, 5, 6, 7, 5}), pageAddress(7)},
          {pagingLinks({5, 6}), ""}},
         7},
        {"a page not above the highest followed", 5, {{pagingLinks({2, 3, 4, 2}), ""}}, 5},
        {"one link only", 0, {{pagingLinks({2}), ""}}, 0},
        {"no link", 0, {{"<p>Seite 1 von 1</p>", ""}}, 0},
        {"page= without digits", 0, {{pagingLink("page=&amp;x=3") + pagingLink("page=2"), ""}}, 0},
        {"the first run of digits after the first page=",
         0,
         {{pagingLink("s=9&amp;PAGE=03a4&amp;page=8") + pagingLink("page=2"),
           kPages + "gotosearch.htm?s=9&PAGE=03a4&page=8"}},
         3},
        {"a page number beyond any integer",
         0,
         {{pagingLinks({2, 3}) + pagingLink("page=99999999999") + pagingLink("x"), ""}},
         0},
    };
    // All steps of a walk share one WalkState, so each step sees the highest page number the steps
    // before it left.
    for (const auto& walk : walks) {
        WalkState state;
        state.highestPageNumber = walk.highest;
        for (const Step& step : walk.steps) {
            QByteArray page = "<div class=\"paging\">" + step.page + "</div>";
            rules().preparePage(page);
            EXPECT_EQ(rules().nextPageUrl(page, state), step.next) << walk.name;
        }
        EXPECT_EQ(state.highestPageNumber, walk.highestAfter) << walk.name;
    }
}

TEST(AutobildRules, FetchesPhoneNumbersFromTheDetailPage)
{
    const QByteArray first = "Tel.: +49 (0)89 123 45<br>";
    const QByteArray second = "Fax: +49 (0)89 123 46<br>";
    const QByteArray third = "Mobil: +49 (0)171 4949<br>";
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        MarketplaceRules::Phones phones;
    } cases[] = {
        {"one number", 200, first, {" 089 123 45", ""}},
        {"two numbers: the second is passed over", 200, first + second, {" 089 123 45", ""}},
        {"three numbers: the third is phone 2", 200, first + second + third, {" 089 123 45", " 0171 4949"}},
        {"only the first 49 goes", 200, "+43 (0)1 4949 |49", {"43 01 49 |49", ""}},
        {"the page is cleaned first", 200, "Tel.: +49 (0)30\t1 2<br>", {" 030 1 2", ""}},
        {"a redirect's page is read too", 302, first, {" 089 123 45", ""}},
        {"not found", 404, first, {}},
        {"no answer", 0, first, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phonesOn(c.page, c.status), c.phones) << c.name;

    // A default listing has an empty detail address; fetchPhones then requests nothing and returns
    // empty phones.
    ServedPages pages;
    EXPECT_EQ(rules().fetchPhones(ScannedListing{}, pages), MarketplaceRules::Phones());
    EXPECT_EQ(pages.requested, QList<QByteArray>()) << "a listing without a detail address asks for nothing";
}

TEST(AutobildRules, ProbesTheVehicleCount)
{
    using Message = MarketplaceRules::ProbeMessage;
    using Result = MarketplaceRules::ProbeResult;
    const QByteArray url = "http://autobild.example:8080/autobild/suche.htm?id=9";
    const Message noHit{Message::Shown::MessageBox, "Investigate: No hit"};
    const Message none{Message::Shown::MessageBox,
                       "Es konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden werden\r\n"
                       "Bitte machen Sie weniger oder andere Angaben."};
    const Message tooMany{Message::Shown::MessageBox,
                          "Es wurden mehr als 1000 Fahrzeuge gefunden\r\nGrenzen Sie Ihre Suche weiter ein."};
    // An accepted probe returns the probed address both as the result address and as the search
    // address, with an empty summary and no messages.
    const Result accepted{true, url, "", url, {}};
    // "1.000" is accepted and "1.001" is not, so the limit lies at 1000 vehicles. A count of 0
    // gives only the "none found" text. A page with no count found (another text, "</B>" in
    // capitals, or a status other than 200) gives the no-hit message followed by the "none found"
    // text.
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        Result result;
    } cases[] = {
        {"87", 200, "<p>Es wurden <b>87</b> Inserate gefunden</p>", accepted},
        {"7", 200, "<b>7</b> Inserate", accepted},
        {"1.000", 200, "<b>1.000</b> Inserate", accepted},
        {"1.001", 200, "<b>1.001</b> Inserate", {false, "", "", "", {tooMany}}},
        {"1.234", 200, "<b>1.234</b> Inserate", {false, "", "", "", {tooMany}}},
        {"0", 200, "<b>0</b> Inserate", {false, "", "", "", {none}}},
        {"no hit", 200, "<p>Keine Treffer</p>", {false, "", "", "", {noHit, none}}},
        {"the count is matched case-sensitively", 200, "<b>87</B> Inserate", {false, "", "", "", {noHit, none}}},
        {"a failed download", 500, "<b>87</b> Inserate", {false, "", "", "", {noHit, none}}},
    };
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(url, c.status, c.page);
        EXPECT_EQ(rules().probeResultPage(url, pages), c.result) << c.name;
    }

    // A count element that is present but holds no digits throws ProbeError instead of returning a
    // result.
    for (const QByteArray page : {"<b></b> Inserate", "<b>..</b> Inserate"}) {
        ServedPages pages;
        pages.serve(url, 200, page);
        EXPECT_THROW(rules().probeResultPage(url, pages), ProbeError) << page.toStdString();
    }
}

TEST(AutobildRules, SettingsAndHosts)
{
    // The caseless and dotAll options are why tags and attributes in capitals match, and why a
    // field's text may span a line break.
    const MarketplaceSettings& settings = rules().settings();
    EXPECT_EQ(settings.name, u"Autobild"_s);
    EXPECT_EQ(settings.patternOptions, (Pattern::Options{.caseless = true, .dotAll = true}));
    EXPECT_EQ(settings.acceptedStatuses, QList<int>{200});
    EXPECT_TRUE(settings.removeComments);
    EXPECT_EQ(settings.stopChecks, MarketplaceSettings::StopChecks::AfterPageFetch);
    EXPECT_TRUE(settings.sameUrlGuard);
    EXPECT_TRUE(settings.pictureUrlOnInitialPass);
    EXPECT_EQ(settings.errorDisplay, MarketplaceSettings::ErrorDisplay::StatusBar);
    EXPECT_FALSE(settings.messageOnlyOnWatchPasses);

    // A host name is no pattern: its other characters stand for themselves.
    const AutobildRules odd(u"a.example"_s, u"bilder(1)+x.example"_s);
    Recorder recorder;
    // The parentheses and the plus in this host name must match themselves in the img src for the
    // picture to be found.
    odd.extractListings(pageOf({R"(<img src="http://bilder(1)+x.example/1.jpg">)"}), WalkState{}, recorder);
    ASSERT_EQ(recorder.listings.size(), 1);
    EXPECT_EQ(recorder.listings.first().pictureUrl, "http://bilder(1)+x.example/1.jpg");
}

TEST(AutobildRules, BlocksRunToTheFirstThreeClosingTagsInARow)
{
    const QByteArray opening = R"(<div class="mSRListBoxVehicles">)";
    const struct
    {
        const char* name;
        QByteArray page;
        QList<QByteArray> events;
    } cases[] = {
        {"blanks and line breaks between the closing tags",
         opening + "<a title=\"A,\"></div>\r\n </div>\t</div>\r\n<a title=\"B,\">",
         {"A"}},
        {"text between closing tags does not end the block",
         opening + "<a title=\"A,\"></div> x </div></div></div><a title=\"B,\"></div></div></div>",
         {"A"}},
        {"a second opening inside a block", opening + "x" + opening + "<a title=\"B,\"></div></div></div>", {"B"}},
        {"one block after another",
         opening + "<a title=\"A,\"></div></div></div>" + opening + "<a title=\"B,\"></div></div></div>",
         {"A", "B"}},
        {"tags in capitals", R"(<DIV CLASS="MSRLISTBOXVEHICLES"><a title="A,"></DIV></DIV></DIV>)", {"A"}},
        {"a block that never closes",
         opening + "<a title=\"A,\"></div></div>",
         {"message: Fehler: Car link not found"}},
    };
    // Blanks and line breaks between closing divs keep them in a row, but any other text breaks
    // the row. A second opening inside a block still yields a single listing. A block that never
    // reaches three closing divs in a row is no block at all, so the page gives the not-found
    // message.
    for (const auto& c : cases) {
        QByteArray page = c.page;
        rules().preparePage(page);
        Recorder recorder;
        rules().extractListings(page, WalkState{}, recorder);
        EXPECT_EQ(recorder.events, c.events) << c.name;
    }
}

TEST(AutobildRules, HostilePagesAreReadInOnePass)
{
    const QByteArray good = R"(<a title="VW Golf, Klima"><b>12.500,00 EUR</b>)";
    // 20,000 openings, each followed by only one closing div, so none of them ever ends a block.
    const QByteArray neverClose = QByteArray(R"(<div class="mSRListBoxVehicles"><div>x</div>)").repeated(20'000);
    const struct
    {
        const char* name;
        QByteArray page;
        MarketplaceRules::PageOutcome outcome;
        QList<QByteArray> events;
    } pages[] = {
        // With backtracking, a flood of digits before a price that is none takes minutes.
        {"a flood of digits",
         pageOf({good, R"(<a title="Flut, x">)" + QByteArray(100 * 1024, '7') + "x"}),
         MarketplaceRules::PageOutcome::Read,
         {"VW Golf", "Flut"}},
        {"blocks that never close", pageOf({good}, neverClose), MarketplaceRules::PageOutcome::Read, {"VW Golf"}},
        {"nothing but blocks that never close",
         neverClose,
         MarketplaceRules::PageOutcome::RequestAgain,
         {"message: Fehler: Car link not found"}},
    };
    for (const auto& hostile : pages) {
        Recorder recorder;
        EXPECT_EQ(rules().extractListings(hostile.page, WalkState{}, recorder), hostile.outcome) << hostile.name;
        EXPECT_EQ(recorder.events, hostile.events) << hostile.name;
    }

    WalkState walk;
    // The repeated links never close. The last complete link before them, page 2, is the
    // second-to-last one, and it is returned with "&amp;" intact because this text was not
    // prepared.
    EXPECT_EQ(rules().nextPageUrl(pagingLinks({2, 3}) + QByteArray("gotosearch.htm?page=9 ").repeated(30'000), walk),
              kPages + "gotosearch.htm?page=2&amp;order=1")
        << "paging links that never close";
    // A 100 KiB run of digits after "+", followed by "(0x)" instead of "(0)", holds no phone
    // number.
    EXPECT_EQ(phonesOn("+" + QByteArray(100 * 1024, '4') + " (0x)"), MarketplaceRules::Phones());
}

// Some patterns are written, or looked for, differently from their plain form, so that they cannot backtrack or are
// found faster; they must find exactly what the plain patterns find in the whole block.
TEST(AutobildRules, FieldsAreFoundAsThePlainPatternsFindThem)
{
    const Pattern::Options options = rules().settings().patternOptions;
    const Pattern plainPrice(R"([0-9][0-9]*\.[0-9]*[\,][0-9]*)", options);
    const Pattern plainMileage(R"([0-9]{0,4}\.?[0-9]{1,3} km)", options);
    const Pattern plainRegistration(R"([0-9]?[0-9][\s]\/[\s][0-9][0-9][0-9][0-9])", options);
    const Pattern plainPhone(R"(\+[0-9]*[0-9]* \(0\)[0-9| ]*)", options);
    // A fixed seed makes every run draw the same texts, so a failing round can be repeated.
    std::mt19937 random(20240612);
    // Joins between 0 and most tokens, drawn at random with repetition.
    const auto text = [&random](const std::vector<QByteArray>& tokens, int most) {
        QByteArray result;
        const int count = std::uniform_int_distribution<int>(0, most)(random);
        for (int i = 0; i < count; ++i)
            result += tokens[std::uniform_int_distribution<std::size_t>(0, tokens.size() - 1)(random)];
        return result;
    };
    // The tokens produce near-misses for the patterns: digits with and without dots and commas, "
    // km" in both cases, and slashes. The vertical tab is accepted by the \s in the registration
    // pattern.
    const std::vector<QByteArray> blockTokens = {"1",   "23", "2004", ".",   ",", ", ", " ",      "x",
                                                 ",00", "k",  " km",  " KM", "/", "\v", " / 2004"};
    const std::vector<QByteArray> phoneTokens = {"+", "+49", " (0)", "(0)", "1", "89", " ", "|", "x", ")", "+4", "9"};
    for (int round = 0; round < 3000; ++round) {
        const QByteArray phoneText = text(phoneTokens, 10);
        Pattern::FindResult found = plainPhone.find(phoneText);
        // Expected phones, built the way fetchPhones reads them: the first match is phone 1. Two
        // more searches reach the third match, which becomes phone 2. The loop stops at the first
        // failed search, and with fewer than three numbers the expected phone 2 is empty, as in
        // the one-number case.
        MarketplaceRules::Phones phones{RuleText::normaliseInternationalPhone(found.in(phoneText)), ""};
        for (int skip = 0; skip < 2 && found.found(); ++skip)
            found = plainPhone.find(phoneText, found.end);
        phones.phone2 = RuleText::normaliseInternationalPhone(found.in(phoneText));
        EXPECT_EQ(phonesOn(phoneText), phones) << phoneText.toStdString();

        const QByteArray content = text(blockTokens, 12);
        const QByteArray whole = block(content);
        // The plain pattern's match in the whole block, less dropped trailing characters, clamped
        // so that a short or empty match is not cut past its start. For example, "98.765 km" less
        // 3 gives "98.765".
        const auto entry = [&whole](const Pattern& plain, qsizetype dropped) {
            const QByteArrayView match = plain.find(whole).in(whole);
            return match.chopped(qMin(dropped, match.size())).toByteArray();
        };
        const QByteArray price = entry(plainPrice, 3);
        const std::optional<ScannedListing> listing = onlyListing(content);
        // A price that matches but does not read as an integer must drop the listing entirely, as
        // in the Bugatti case.
        if (!price.isEmpty() && !MarketplaceRules::readInteger(price)) {
            EXPECT_FALSE(listing) << content.toStdString();
            continue;
        }
        ASSERT_TRUE(listing) << content.toStdString();
        // Fields 2 to 4 are price, mileage and registration; the registration is compared with its
        // blanks removed.
        EXPECT_EQ(listing->fields.mid(2, 3),
                  (QList<QByteArray>{price, entry(plainMileage, 3), entry(plainRegistration, 0).replace(" ", "")}))
            << content.toStdString();
    }
}
