/*
 * Tests AutoscoutRules, whose result pages carry each listing as a script line "cars[n]=new
 * Car(...);" with 22 quoted or plain arguments. The helpers build such entries, wrap them with
 * pageOf in a script block that ends with a next-page button, prepare the page, and read it into a
 * Recorder through extractListings. ServedPages answers detail and probe requests. The cases cover
 * prepareUrl per pass, argument splitting, how fields map to the listing, which markers count and
 * in what order entries are read, page size per pass, skipped entries, next-page links, phones,
 * probes and very large pages.
 */
#include "scanners/AutoscoutRules.h"
#include "support/RulesTestSupport.h"

#include <gtest/gtest.h>
#include <QByteArray>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kHost = "scout.example:8081";
// Relative links and paths are resolved against this address, which baseAddress also returns.
const QByteArray kBase = "http://scout.example:8081/";

const AutoscoutRules& rules()
{
    static const AutoscoutRules autoscout(u"scout.example:8081"_s);
    return autoscout;
}

WalkState pass(bool initial)
{
    // Only initialPass is set; it decides how prepareUrl rewrites the address and whether 80 or 20
    // entries are read.
    WalkState walk;
    walk.initialPass = initial;
    return walk;
}

// The arguments of entry n as the page writes them, 22 of them; `changed` replaces some by position.
QList<QByteArray> argumentsOf(int n, const QList<std::pair<int, QByteArray>>& changed = {})
{
    const QByteArray number = QByteArray::number(n);
    // Unset arguments stay '', an empty quoted text, and the unquoted x shows a plain argument.
    // The positions used are 0 small picture, 1 large picture, 2 detail link, 4 price, 7 mileage,
    // 8 registration, 11 title, 15 location and 20 manufacturer.
    QList<QByteArray> arguments(22, "''");
    arguments[0] = "'http://bilder.example/" + number + "_s.jpg'";
    arguments[1] = "'http://bilder.example/" + number + ".jpg'";
    arguments[2] = "'/Details.aspx?id=" + number + "'";
    arguments[3] = "x";
    arguments[4] = "'EUR 9.990,-'";
    arguments[7] = "'125.000'";
    arguments[8] = "'03/2005'";
    arguments[11] = "'Golf " + number + "'";
    arguments[15] = "'D-80331 M\xFCnchen'";
    arguments[20] = "'VW'";
    arguments[21] = "'Klima, ABS'";
    for (const auto& [position, text] : changed)
        arguments[position] = text;
    return arguments;
}

QByteArray entry(int n, const QList<QByteArray>& arguments)
{
    // Arguments are joined with ", ", so splitting must skip the blank after each comma. The line
    // ends with ");", which closes the entry.
    return "cars[" + QByteArray::number(n) + "]=new Car(" + arguments.join(", ") + ");\r\n";
}

QByteArray entry(int n)
{
    return entry(n, argumentsOf(n));
}

// A prepared result page holding the given script text.
QByteArray pageOf(const QByteArray& script)
{
    // The next button's "&amp;" becomes "&" once the page is prepared; the last FindsTheNextPage
    // check relies on this.
    QByteArray page = "<html><body><script type=\"text/javascript\">\r\nvar cars = new Array();\r\n" + script +
                      "</script>\r\n<a class=\"navi-button-next\" href=\"List.aspx?page=2&amp;results=20\">weiter</a>"
                      "</body></html>";
    rules().preparePage(page);
    return page;
}

QByteArray entries(int from, int to)
{
    QByteArray script;
    for (int n = from; n <= to; ++n)
        script += entry(n);
    return script;
}

Recorder read(const QByteArray& page, bool initialPass = false, qsizetype wanted = -1)
{
    Recorder recorder(wanted);
    // Every page read this way must give Read, even one with no entries.
    EXPECT_EQ(rules().extractListings(page, pass(initialPass), recorder), MarketplaceRules::PageOutcome::Read);
    return recorder;
}

// The one listing of a page made of the single entry 0.
ScannedListing onlyListing(const QList<QByteArray>& arguments)
{
    const Recorder recorder = read(pageOf(entry(0, arguments)));
    // Gives an empty listing if the page yields none or several, so the field checks fail instead
    // of reading past the list.
    return recorder.listings.size() == 1 ? recorder.listings.first() : ScannedListing{};
}

QList<QByteArray> titles(int from, int to)
{
    QList<QByteArray> result;
    for (int n = from; n <= to; ++n)
        result.append("Golf " + QByteArray::number(n));
    return result;
}

QByteArray nextPage(const QByteArray& page)
{
    WalkState walk;
    return rules().nextPageUrl(page, walk);
}

MarketplaceRules::Phones phonesOn(const QByteArray& detailPage, int status = 200)
{
    ServedPages pages;
    pages.serve(kBase + "Details.aspx?id=1", status, detailPage);
    ScannedListing listing;
    listing.detailUrl = kBase + "Details.aspx?id=1";
    return rules().fetchPhones(listing, pages);
}

QByteArray numberText(std::optional<qint32> value)
{
    return value ? QByteArray::number(*value) : "none";
}

} // namespace

TEST(AutoscoutRules, WorkedExamples)
{
    struct Example
    {
        const char* rule;
        std::function<QByteArray()> actual;
        QByteArray expected;
    };
    // prepareUrl on the initial pass replaces the two characters after "results=" with "80". In
    // "results=5&page=2" those characters are "5&", so the ampersand is lost. On a watch pass,
    // sort=price becomes sort=age, and desc=0 becomes desc=1, or "&desc=1" is appended. The phone
    // keeps the blank after its label and its "+49 (0)" as written.
    const std::vector<Example> examples = {
        {"prepareUrl, initial pass: 80 results",
         [] { return rules().prepareUrl("http://s/List.aspx?results=20&sort=price&x=1", true); },
         "http://s/List.aspx?results=80&sort=price&x=1"},
        {"prepareUrl, initial pass: the pattern takes two characters",
         [] { return rules().prepareUrl("http://s/List.aspx?results=5&page=2", true); },
         "http://s/List.aspx?results=80page=2"},
        {"prepareUrl, watch pass: newest first",
         [] { return rules().prepareUrl("http://s/List.aspx?sort=price&desc=0&x=1", false); },
         "http://s/List.aspx?sort=age&desc=1&x=1"},
        {"prepareUrl, watch pass: desc=1 appended",
         [] { return rules().prepareUrl("http://s/List.aspx?sort=price&x=1", false); },
         "http://s/List.aspx?sort=age&x=1&desc=1"},
        {"marker: the argument text starts right after the parenthesis",
         [] {
             // The first argument is written unquoted and the arguments are joined without blanks.
             // The listing's first field and its picture are both "a.jpg", so reading starts right
             // after the parenthesis.
             QList<QByteArray> arguments = argumentsOf(12, {{0, "a.jpg"}});
             const Recorder recorder = read(pageOf("cars[12]=new Car(" + arguments.join(",") + ");"));
             return recorder.listings.value(0).fields.value(0) + "|" + recorder.listings.value(0).pictureUrl;
         },
         "a.jpg|a.jpg"},
        {"splitting",
         [] { return AutoscoutRules::splitArguments("'a.jpg','b.jpg','/d?id=1',x,'EUR 9.990,-'").join('|'); },
         "a.jpg|b.jpg|/d?id=1|x|EUR 9.990,-"},
        {"splitting with a doubled quote and a blank",
         [] { return AutoscoutRules::splitArguments("'O''Neil',1 2").join('|'); }, "O'Neil|1|2"},
        {"price",
         [] {
             return numberText(onlyListing(argumentsOf(0, {{4, "'EUR 9.990,-'"}})).price);
         },
         "9990"},
        {"location",
         [] {
             return onlyListing(argumentsOf(0, {{15, "'D-80331 Muenchen'"}})).postalCode;
         },
         "80331"},
        {"phone", [] { return phonesOn("<p><b>Tel.:</b> +49 (0)89 1234567</p>").phone1; }, " +49 (0)89 1234567"},
    };
    for (const Example& example : examples)
        EXPECT_EQ(example.actual(), example.expected) << example.rule;
}

TEST(AutoscoutRules, PreparesTheUrlPerPass)
{
    // "results=" is matched case-sensitively, everywhere it occurs, and only when two characters
    // other than a line feed follow it. So "results=results=5" gives "results=80sults=5", while
    // "results=2" stays as it is. sort is matched in any case but only once, and is written
    // "sort=age". desc=0 is looked for case-sensitively, yet its first match in any case is the
    // one replaced. So "DESC=0&desc=0" gives "desc=1&desc=0", while "DESC=0" alone counts as
    // absent and gets "&desc=1" appended, as does any address without it.
    const struct
    {
        QByteArray url;
        bool initialPass;
        QByteArray prepared;
    } cases[] = {
        {"List.aspx?sort=price", true, "List.aspx?sort=price"},
        {"List.aspx?results=20&a=1&results=40", true, "List.aspx?results=80&a=1&results=80"},
        {"List.aspx?results=results=5", true, "List.aspx?results=80sults=5"},
        {"List.aspx?Results=20", true, "List.aspx?Results=20"},
        {"List.aspx?results=2", true, "List.aspx?results=2"},
        {"List.aspx?results=2\n0", true, "List.aspx?results=2\n0"},
        {"List.aspx?results=\r\r", true, "List.aspx?results=80"},
        {"List.aspx?results=20&sort=price&desc=0", true, "List.aspx?results=80&sort=price&desc=0"},
        {"List.aspx?results=20&sort=price&desc=0", false, "List.aspx?results=20&sort=age&desc=1"},
        {"List.aspx?SORT=PRICE&DESC=1", false, "List.aspx?sort=age&DESC=1&desc=1"},
        {"List.aspx?sort=price&sort=price", false, "List.aspx?sort=age&sort=price&desc=1"},
        {"List.aspx?sort=age&desc=1", false, "List.aspx?sort=age&desc=1&desc=1"},
        {"List.aspx?DESC=0", false, "List.aspx?DESC=0&desc=1"},
        {"List.aspx?DESC=0&desc=0", false, "List.aspx?desc=1&desc=0"},
        {"", false, "&desc=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules().prepareUrl(c.url, c.initialPass), c.prepared)
            << c.url.toStdString() << (c.initialPass ? " (initial pass)" : " (watch pass)");
}

TEST(AutoscoutRules, SplitsArguments)
{
    // After a closing quote, the next value begins at once, even with no comma between. An
    // unquoted value ends at a blank and keeps any quotes inside it. Bytes up to the blank are
    // skipped around values, but 0x7F and bytes from 0x80 on are not. A NUL ends the text, so
    // "'a\0b',c" leaves the unclosed "'a", and dropping its last character gives "". A comma just
    // before the end adds an empty field, but one followed by a blank does not.
    const struct
    {
        const char* name;
        QByteArray text;
        QList<QByteArray> fields;
    } cases[] = {
        {"quoted and plain", "'a', b ,'c'", {"a", "b", "c"}},
        {"a comma inside quotes", "'Klima, ABS',1", {"Klima, ABS", "1"}},
        {"doubled quotes", "'''x''', ''''", {"'x'", "'"}},
        {"an empty quoted argument", "'',1", {"", "1"}},
        {"an unquoted argument with a blank is two", "VW Golf,1", {"VW", "Golf", "1"}},
        {"an empty argument between commas", "a,,b", {"a", "", "b"}},
        {"a leading comma", ",a", {"", "a"}},
        {"a trailing comma", "a,", {"a", ""}},
        {"a trailing comma with a blank after it", "a, ", {"a"}},
        {"blanks and control characters around",
         " \t\r\n\x01"
         "a\x1F,\x7F\x02 b ",
         {"a", "\x7F", "b"}},
        {"a quote right after a value starts the next", "'a'b'c'", {"a", "b'c'"}},
        {"unclosed quote: the rest less its last character", "1,'abc", {"1", "ab"}},
        {"unclosed quote with a doubled one", "'a''bc", {"a'b"}},
        {"unclosed quote at the very end", "1,'", {"1", ""}},
        {"a NUL ends the text", QByteArray("a,b\0c,d", 7), {"a", "b"}},
        {"a NUL where a value would begin", QByteArray("a, \0", 4), {"a"}},
        {"a NUL inside quotes", QByteArray("'a\0b',c", 7), {""}},
        {"bytes from 0x80 on are no blanks", "M\xFCnchen,\xA0x", {"M\xFCnchen", "\xA0x"}},
        {"empty", "", {}},
        {"blanks only", "  \t ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoscoutRules::splitArguments(c.text), c.fields) << c.name;
}

TEST(AutoscoutRules, BuildsTheListingFromTheFields)
{
    const QList<QByteArray> arguments =
        argumentsOf(7, {{11, "'VW Golf <b>GTI</b>  '"}, {4, "'EUR 12.500,-'"}, {7, "'98.000'"}});
    const Recorder recorder = read(pageOf(entry(7, arguments)));
    ASSERT_EQ(recorder.listings.size(), 1);
    // The title's angle brackets become blanks and its trailing blanks are cut. The leading slash
    // of the detail link is dropped before kBase is added. "EUR 12.500,-" reads as 12500, and
    // "D-80331 ..." as postal code 80331. The picture is argument 0 and the stored picture
    // argument 1, while fields keep all 22 arguments without their quotes.
    const ScannedListing expected = {
        "VW Golf  b GTI /b",
        "VW",
        kBase + "Details.aspx?id=7",
        12500,
        98000,
        "03/2005",
        "80331",
        "http://bilder.example/7_s.jpg",
        {"http://bilder.example/7_s.jpg",
         "http://bilder.example/7.jpg",
         "/Details.aspx?id=7",
         "x",
         "EUR 12.500,-",
         "",
         "",
         "98.000",
         "03/2005",
         "",
         "",
         "VW Golf <b>GTI</b>  ",
         "",
         "",
         "",
         "D-80331 M\xFCnchen",
         "",
         "",
         "",
         "",
         "VW",
         "Klima, ABS"},
    };
    EXPECT_EQ(recorder.listings.first(), expected);
    EXPECT_EQ(recorder.messages, QList<QByteArray>());
    EXPECT_EQ(rules().storedPictureUrl(expected), "http://bilder.example/7.jpg");
}

TEST(AutoscoutRules, ReadsTheNumbersAndTheLocation)
{
    const struct
    {
        QByteArray price;
        QByteArray mileage;
        QByteArray location;
        QByteArray read;
    } cases[] = {
        {"'EUR 9.990,-'", "'125.000'", "'D-80331 M\xFCnchen'", "9990|125000|80331"},
        {"'EUR 500,-'", "0", "'D-1'", "500|0|1"},
        {"'EUR 2.147.483.647,-'", "' 7'", "''", "2147483647|7|"},
        {"'xxx1yy'", "'1.2.3'", "'A-1010 Wien'", "1|123|1010 "},
    };
    for (const auto& c : cases) {
        const ScannedListing listing = onlyListing(argumentsOf(0, {{4, c.price}, {7, c.mileage}, {15, c.location}}));
        EXPECT_EQ(numberText(listing.price) + "|" + numberText(listing.mileage) + "|" + listing.postalCode, c.read)
            << c.price.toStdString();
    }
}

TEST(AutoscoutRules, ReadsEntriesInNumberOrderAtTheFirstOccurrence)
{
    // Entries are read by ascending number, not page position. For number 1, written twice, the
    // first occurrence is used, and the missing 3 is passed over silently.
    const QByteArray script = entry(2) + entry(0) + entry(1, argumentsOf(1, {{11, "'first'"}})) +
                              entry(1, argumentsOf(1, {{11, "'second'"}})) + entry(4);
    EXPECT_EQ(read(pageOf(script)).events, (QList<QByteArray>{"Golf 0", "first", "Golf 2", "Golf 4"}));
}

TEST(AutoscoutRules, OnlyTheMarkerAsWrittenCounts)
{
    const struct
    {
        const char* name;
        QByteArray script;
        QList<QByteArray> events;
    } cases[] = {
        {"the marker", entry(3), {"Golf 3"}},
        {"a leading zero", entry(3).replace("cars[3]", "cars[03]"), {}},
        {"entry zero written 00", entry(0).replace("cars[0]", "cars[00]"), {}},
        {"a blank in the marker", entry(3).replace("]=new", "] =new"), {}},
        {"another case", entry(3).replace("cars[", "Cars["), {}},
        {"a number beyond the page size", entry(3).replace("cars[3]", "cars[103]"), {}},
        {"a number beyond any integer", entry(3).replace("cars[3]", "cars[99999999999999999999]"), {}},
        {"a sign", entry(3).replace("cars[3]", "cars[+3]"), {}},
        {"markers that come to nothing before the real one",
         "cars[cars[3cars[3]=new Carcars[3]=new car(" + entry(3),
         {"Golf 3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(pageOf(c.script)).events, c.events) << c.name;

    // Without the page's frame around it.
    QByteArray bare = entry(0);
    // An entry is found without any surrounding page, too.
    rules().preparePage(bare);
    EXPECT_EQ(read(bare).events, QList<QByteArray>{"Golf 0"});
    // A marker with no ");" after it gives a message. Text cut before "(" gives nothing at all,
    // not even a message.
    EXPECT_EQ(read("cars[0]=new Car(").events,
              QList<QByteArray>{"message: Fehler: entry 0 has no end \");\", listing skipped"});
    for (const QByteArray& cut : {QByteArray("cars[0]=new Car"), QByteArray("cars[0]"), QByteArray("car")})
        EXPECT_EQ(read(cut).events, QList<QByteArray>()) << cut.toStdString();
}

TEST(AutoscoutRules, AWatchPassReadsTwentyEntriesTheInitialPassEighty)
{
    // The same 30 entries give 20 listings on a watch pass and all 30 on the initial pass.
    const QByteArray thirty = pageOf(entries(0, 29));
    EXPECT_EQ(read(thirty, false).events, titles(0, 19));
    EXPECT_EQ(read(thirty, true).events, titles(0, 29));

    // Written backwards, so that the highest numbers come first on the page.
    QByteArray backwards;
    for (int n = 99; n >= 0; --n)
        backwards += entry(n);
    const QByteArray hundred = pageOf(backwards);
    // The 80-entry limit applies to numbers 0 to 79, though they stand last on the page.
    EXPECT_EQ(read(hundred, true).events, titles(0, 79));
    EXPECT_EQ(read(hundred, false).events, titles(0, 19));
}

TEST(AutoscoutRules, MissingNumbersAreSkipped)
{
    // Entry 20 is beyond a watch pass's range, and the gaps between the others give no message. A
    // page with no entries is Read with no events.
    EXPECT_EQ(read(pageOf(entry(1) + entry(5) + entry(19) + entry(20)), false).events,
              (QList<QByteArray>{"Golf 1", "Golf 5", "Golf 19"}));
    EXPECT_EQ(read(pageOf("<p>Keine Fahrzeuge gefunden</p>")).events, QList<QByteArray>());
}

TEST(AutoscoutRules, AnUnreadableEntryIsSkippedWithAMessage)
{
    QList<QByteArray> nine = argumentsOf(2);
    nine.resize(9);
    const QByteArray script = entry(0) + "cars[1]=new Car(" + argumentsOf(1).join(",") + ")\r\n" + entry(2, nine) +
                              entry(3, argumentsOf(3, {{4, "'EUR 9,990,-'"}})) +
                              entry(4, argumentsOf(4, {{4, "'EUR 2.147.483.648,-'"}})) +
                              entry(5, argumentsOf(5, {{7, "'125 km'"}})) + entry(6, argumentsOf(6, {{7, "''"}})) +
                              entry(7, argumentsOf(7, {{4, "'EUR,-'"}})) + "cars[8]=new Car();" + entry(9);
    EXPECT_EQ(read(pageOf(script)).events,
              (QList<QByteArray>{
                  "Golf 0",
                  // Entry 1's arguments run on to the end of entry 2; its own fields still come first.
                  "Golf 1",
                  "message: Fehler: entry 2 has 9 fields, listing skipped",
                  "message: Fehler: price \"EUR 9,990,-\" not readable, listing skipped",
                  "message: Fehler: price \"EUR 2.147.483.648,-\" not readable, listing skipped",
                  "message: Fehler: mileage \"125 km\" not readable, listing skipped",
                  "message: Fehler: mileage \"\" not readable, listing skipped",
                  "message: Fehler: price \"EUR,-\" not readable, listing skipped",
                  "message: Fehler: entry 8 has 0 fields, listing skipped",
                  "Golf 9",
              }));

    // No ");" after a marker: only that entry and those after it lose their end.
    const QByteArray unclosed = "cars[0]=new Car(" + argumentsOf(0).join(",") + ")";
    // Entry 1 stands before the unclosed entry 0 on the page but is read after it, since entries
    // are read by number.
    EXPECT_EQ(read(pageOf(entry(1) + unclosed)).events,
              (QList<QByteArray>{"message: Fehler: entry 0 has no end \");\", listing skipped", "Golf 1"}));
}

TEST(AutoscoutRules, TheSinkCanStopThePage)
{
    // Recorder(2) returns false on the second listing, so entries 2 to 5 are never read.
    EXPECT_EQ(read(pageOf(entries(0, 5)), false, 2).events, (QList<QByteArray>{"Golf 0", "Golf 1"}));
}

TEST(AutoscoutRules, TheDetailAddressIsAlwaysAFullAddress)
{
    const struct
    {
        QByteArray link;
        QByteArray url;
    } cases[] = {
        {"'/d?id=1'", kBase + "d?id=1"},
        {"'d?id=1'", kBase + "d?id=1"},
        {"'//d?id=1'", kBase + "d?id=1"},
        {"'http://other.example/d?id=1'", "http://other.example/d?id=1"},
        {"'HTTPS://other.example/d?id=1'", "HTTPS://other.example/d?id=1"},
        {"'httpd/d?id=1'", kBase + "httpd/d?id=1"},
        {"''", ""},
    };
    // A link without a scheme, with or without leading slashes, is put after kBase. "http" in any
    // case keeps the link as it is, while "httpd/" counts as relative. An empty link stays empty,
    // and fetchPhones then requests nothing.
    for (const auto& c : cases) {
        const ScannedListing listing = onlyListing(argumentsOf(0, {{2, c.link}}));
        EXPECT_EQ(listing.detailUrl, c.url) << c.link.toStdString();
        ServedPages pages;
        rules().fetchPhones(listing, pages);
        EXPECT_EQ(pages.requested, c.url.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{c.url})
            << c.link.toStdString();
    }
}

TEST(AutoscoutRules, FindsTheNextPage)
{
    const struct
    {
        const char* name;
        QByteArray page;
        QByteArray next;
    } cases[] = {
        {"the button's link", R"(<a class="navi-button-next" href="List.aspx?page=3&amp;results=20&amp;x=1">)",
         kBase + "List.aspx?page=3&results=20&x=1"},
        {"the link in a later attribute", R"(<a class="navi-button-next" title="weiter" href="/de/List.aspx?page=3">)",
         kBase + "List.aspx?page=3"},
        {"a button without a list link", R"(<a class="navi-button-next" href="Search.aspx?a=1">)", ""},
        {"a list link outside the button", R"(<a class="navi-button-prev" href="List.aspx?page=1">)", ""},
        {"a list link after the button's tag",
         R"(<a class="navi-button-next" href="#">weiter</a> <a href="List.aspx?page=1">)", ""},
        {"no button", "<p>keine weiteren Treffer</p>", ""},
    };
    // Only a List.aspx link inside the tag of the navi-button-next link counts. Any path in front
    // of List.aspx is dropped, and "&amp;" comes out as "&" although these pages were not
    // prepared.
    for (const auto& c : cases)
        EXPECT_EQ(nextPage(c.page), c.next) << c.name;
    EXPECT_EQ(nextPage(pageOf(entries(0, 3))), kBase + "List.aspx?page=2&results=20");
}

TEST(AutoscoutRules, FetchesPhoneNumbersFromTheDetailPage)
{
    const QByteArray twoNumbers = "<b>Tel.:</b> +49 (0)89 1234567<br><b>Tel.:</b> 0171-765 43 21</p>";
    const struct
    {
        const char* name;
        int status;
        QByteArray page;
        MarketplaceRules::Phones phones;
    } cases[] = {
        {"two numbers", 200, twoNumbers, {" +49 (0)89 1234567", " 0171-765 43 21"}},
        {"a redirect's page is read too", 302, twoNumbers, {" +49 (0)89 1234567", " 0171-765 43 21"}},
        {"one number; trailing blanks stay", 200, "<b>Tel.:</b> 089 12 </b>", {" 089 12 ", ""}},
        {"line breaks are blanks", 200, "<b>Tel.:</b> 089\r\n12<br>", {" 089  12", ""}},
        {"a label without a number", 200, "<b>Tel.:</b> <br>", {" ", ""}},
        {"another label", 200, "<b>Telefon:</b> 089 12", {}},
        {"another case", 200, "<b>TEL.:</b> 089 12", {}},
        {"no blank after the label", 200, "<b>Tel.:</b>089 12", {}},
        {"not found", 404, twoNumbers, {}},
        {"no answer", 0, twoNumbers, {}},
    };
    // The label must be "<b>Tel.:</b>" followed by a blank, in exactly that case. The number runs
    // to the next "<" and keeps the blank in front and any blanks at its end, and the carriage
    // return and line feed each become a blank. Statuses 200 and 302 are read, and 404 or no
    // answer gives empty phones.
    for (const auto& c : cases)
        EXPECT_EQ(phonesOn(c.page, c.status), c.phones) << c.name;
}

TEST(AutoscoutRules, ProbesACapturedSearch)
{
    const QByteArray url = kBase + "List.aspx?results=20&sort=price";
    const QByteArray summary =
        R"(<span id="ctl00_ctl00_decoratedArea_contentArea_searchSummary_make">VW Golf &amp; Polo</span>)";
    const QByteArray refine = R"(<a href="Search.aspx?id=9&amp;mode=1">Suche verfeinern</a>)";
    using Result = MarketplaceRules::ProbeResult;
    using Message = MarketplaceRules::ProbeMessage;
    // The summary is the make span's text, kept with its ">" and "<" and not decoded. The refine
    // link must contain "Search.as", in that case, and is put after kBase with "&amp;" decoded. A
    // probe accepts only status 200: the 302 case is refused, with a message in the scanner panel.
    // An address that does not contain kHost in exactly this case is put after kBase, even when it
    // is a full address.
    const struct
    {
        const char* name;
        QByteArray url;
        int status;
        QByteArray page;
        Result result;
    } cases[] = {
        {"summary and refine link", url, 200, summary + refine,
         Result{true, url, ">VW Golf &amp; Polo<", kBase + "Search.aspx?id=9&mode=1", {}}},
        {"neither", url, 200, "<p>Treffer</p>", Result{true, url, "", std::nullopt, {}}},
        {"an empty summary is its brackets", url, 200, R"(ctl00_ctl00_decoratedArea_contentArea_searchSummary_make"><)",
         Result{true, url, "><", std::nullopt, {}}},
        {"a refine link without the x", url, 200, R"(<a href="Search.asp?id=9">Suche verfeinern)",
         Result{true, url, "", kBase + "Search.asp?id=9", {}}},
        {"the probe matches case-sensitively", url, 200, R"(<a href="search.aspx?id=9">Suche verfeinern)",
         Result{true, url, "", std::nullopt, {}}},
        {"not fetched", url, 302, summary + refine,
         Result{false,
                url,
                "",
                std::nullopt,
                {{Message::Shown::ScannerPanel, "Investigate: Cannot access autoscout: " + url}}}},
        {"a path gets the base address", "/List.aspx?x=1", 200, refine,
         Result{true, kBase + "List.aspx?x=1", "", kBase + "Search.aspx?id=9&mode=1", {}}},
        {"the host compares in exact case", "http://SCOUT.example:8081/List.aspx", 200, "",
         Result{true, kBase + "http://SCOUT.example:8081/List.aspx", "", std::nullopt, {}}},
        {"the host anywhere will do", "https://www." + kHost + "/List.aspx", 200, "",
         Result{true, "https://www." + kHost + "/List.aspx", "", std::nullopt, {}}},
    };
    for (const auto& c : cases) {
        ServedPages pages;
        pages.serve(c.result.url, c.status, c.page);
        EXPECT_EQ(rules().probeResultPage(c.url, pages), c.result) << c.name;
        // Each probe makes exactly one request, to the resolved address.
        EXPECT_EQ(pages.requested, QList<QByteArray>{c.result.url}) << c.name;
    }
    ServedPages none;
    EXPECT_EQ(rules().probeResultPage(url, none).messages,
              (QList<Message>{{Message::Shown::ScannerPanel, "Investigate: Cannot access autoscout: " + url}}));
}

TEST(AutoscoutRules, HostilePagesReturn)
{
    // None of these may keep the rules busy, end them early or cost the good entry.
    const QByteArray good = entry(0);
    const struct
    {
        const char* name;
        QByteArray page;
    } pages[] = {
        {"markers without an end", pageOf(good + QByteArray("cars[1]=new Car(").repeated(100'000))},
        {"markers that almost are some", pageOf(good + QByteArray("cars[1]=new Ca").repeated(100'000))},
        {"brackets", pageOf(good + QByteArray(1'000'000, '['))},
        {"a NUL among the arguments", pageOf(good + entry(1, argumentsOf(1, {{3, QByteArray("x\0y", 3)}})))},
        {"one argument after another", pageOf(good + "cars[1]=new Car(" + QByteArray(",").repeated(1'000'000) + ");")},
    };
    for (const auto& hostile : pages) {
        const Recorder recorder = read(hostile.page, true);
        ASSERT_FALSE(recorder.listings.isEmpty()) << hostile.name;
        EXPECT_EQ(recorder.listings.first().title, "Golf 0") << hostile.name;
    }
    // 50,000 button classes with no link give no next page.
    EXPECT_EQ(nextPage(QByteArray(R"(class="navi-button-next")").repeated(50'000)), "");
    // A million digits come back whole, with the blank after the label in front: 1,000,001
    // characters.
    EXPECT_EQ(phonesOn("<b>Tel.:</b> " + QByteArray(1'000'000, '4')).phone1.size(), 1'000'001);

    ServedPages served;
    // Many near-matches: the summary marker never has a "<" after it, and the refine text is
    // misspelt, so the probe is accepted with no summary and no search address.
    served.serve(kBase + "p", 200,
                 QByteArray("Search.aspx").repeated(30'000) +
                     QByteArray(R"(ctl00_ctl00_decoratedArea_contentArea_searchSummary_make">)").repeated(5'000) +
                     "\">Suche verfeinerx n");
    const MarketplaceRules::ProbeResult result = rules().probeResultPage(kBase + "p", served);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.summary, "");
    EXPECT_EQ(result.searchUrl, std::nullopt);
}

TEST(AutoscoutRules, SettingsAndAddresses)
{
    EXPECT_EQ(rules().baseAddress(), kBase);
    EXPECT_EQ(AutoscoutRules(u"www.autoscout24.de"_s).baseAddress(), "http://www.autoscout24.de/");

    const MarketplaceSettings& settings = rules().settings();
    EXPECT_EQ(settings.name, u"Autoscout24"_s);
    EXPECT_EQ(settings.patternOptions, Pattern::Options());
    EXPECT_EQ(settings.acceptedStatuses, (QList<int>{200, 302}));
    EXPECT_FALSE(settings.removeComments);
    EXPECT_EQ(settings.stopChecks, MarketplaceSettings::StopChecks::BeforePageRequestAndListing);
    EXPECT_FALSE(settings.sameUrlGuard);
    EXPECT_FALSE(settings.pictureUrlOnInitialPass);
    EXPECT_EQ(settings.errorDisplay, MarketplaceSettings::ErrorDisplay::MessageBox);
    EXPECT_TRUE(settings.messageOnlyOnWatchPasses);

    EXPECT_EQ(rules().storedPictureUrl(ScannedListing{}), "");
    // startAddress leaves an address unchanged.
    EXPECT_EQ(rules().startAddress("List.aspx?x=1"), "List.aspx?x=1");
    // Comments are part of the page; only the cleanup runs.
    QByteArray page = "<!-- a -->\r\nb&amp;c";
    rules().preparePage(page);
    // Comments are kept, while "\r\n" becomes two blanks and "&amp;" becomes "&".
    EXPECT_EQ(page, "<!-- a -->  b&c");
}
