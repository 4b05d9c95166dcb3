#include "services/UrlComponents.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::string show(const TEasyURLComponents& parts)
{
    return (parts.scheme + u'|' + parts.hostName + u'|' + QString::number(parts.port) + u'|' + parts.userName + u'|' +
            parts.password + u'|' + parts.urlPath + u'|' + parts.extraInfo)
        .toStdString();
}

} // namespace

TEST(SplitUrl, SplitsTheParts)
{
    struct Case
    {
        QString url;
        TEasyURLComponents expected;
    };
    const std::vector<Case> cases = {
        {u"http://suchen.mobile.de/fahrzeuge/search.html?isSearchRequest=true&ambitCountry=DE#top"_s,
         {u"http"_s,
          u"suchen.mobile.de"_s,
          80,
          {},
          {},
          u"/fahrzeuge/search.html"_s,
          u"?isSearchRequest=true&ambitCountry=DE#top"_s}},
        {u"HTTPS://www.autoscout24.de"_s, {u"https"_s, u"www.autoscout24.de"_s, 443, {}, {}, {}, {}}},
        {u"ftp://robot:s3cr:et@update.example.de:2121/pub/"_s,
         {u"ftp"_s, u"update.example.de"_s, 2121, u"robot"_s, u"s3cr:et"_s, u"/pub/"_s, {}}},
        {u"http://user@host:8080?q=1"_s, {u"http"_s, u"host"_s, 8080, u"user"_s, {}, {}, u"?q=1"_s}},
        {u"http://host#only-fragment"_s, {u"http"_s, u"host"_s, 80, {}, {}, {}, u"#only-fragment"_s}},
        {u"http://[::1]:8080/x"_s, {u"http"_s, u"::1"_s, 8080, {}, {}, u"/x"_s, {}}},
        {u"http://[fe80::1]/"_s, {u"http"_s, u"fe80::1"_s, 80, {}, {}, u"/"_s, {}}},
        {u"http://host:/p"_s, {u"http"_s, u"host"_s, 80, {}, {}, u"/p"_s, {}}},
        {u"gopher://host/1"_s, {u"gopher"_s, u"host"_s, 0, {}, {}, u"/1"_s, {}}},
        {u"file:///etc/hosts"_s, {u"file"_s, {}, 0, {}, {}, u"/etc/hosts"_s, {}}},
        {u"http://m\u00fcller.de/stra\u00dfe"_s, {u"http"_s, u"m\u00fcller.de"_s, 80, {}, {}, u"/stra\u00dfe"_s, {}}},
        {u"http://h/a%20b?c=%C3%BC"_s, {u"http"_s, u"h"_s, 80, {}, {}, u"/a%20b"_s, u"?c=%C3%BC"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(splitUrl(c.url, false, false)), show(c.expected)) << c.url.toStdString();
}

TEST(SplitUrl, DecodesPercentEscapesWhenAsked)
{
    const QString url = u"http://us%65r:p%40ss@host/a%20b/%C3%BCber?x=%3D%E4#%23"_s;
    const TEasyURLComponents raw = splitUrl(url, false, false);
    EXPECT_EQ(raw.userName, u"us%65r"_s);
    EXPECT_EQ(raw.urlPath, u"/a%20b/%C3%BCber"_s);
    for (const auto& [decode, escape] : {std::pair{true, true}, {true, false}, {false, true}}) {
        const TEasyURLComponents parts = splitUrl(url, decode, escape);
        EXPECT_EQ(parts.userName, u"user"_s);
        EXPECT_EQ(parts.password, u"p@ss"_s);
        EXPECT_EQ(parts.hostName, u"host"_s);
        EXPECT_EQ(parts.urlPath, u"/a b/\u00fcber"_s);
        // A lone Latin-1 escape is no UTF-8: it becomes the replacement character.
        EXPECT_EQ(parts.extraInfo, u"?x==\uFFFD##"_s);
    }
    // The host is never decoded: an escape there is a fault of the address.
    EXPECT_THROW(splitUrl(u"http://h%41st/"_s, true, true), std::invalid_argument);
}

TEST(SplitUrl, RejectsWhatIsNoAddressWithAClearMessage)
{
    struct Case
    {
        QString url;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "no scheme"},
        {u"www.mobile.de/search"_s, "no scheme"},
        {u"://host/"_s, "no scheme"},
        {u"1http://host/"_s, "no scheme"},
        {u"ht tp://host/"_s, "no scheme"},
        {u"mailto:robot@pemvaro.de"_s, "\"//\" does not follow"},
        {u"http:/host/"_s, "\"//\" does not follow"},
        {u"http:///path"_s, "no host name"},
        {u"http://user@/path"_s, "no host name"},
        {u"http://host:http/"_s, "not a port number"},
        {u"http://host:65536/"_s, "not a port number"},
        {u"http://host:0/"_s, "not a port number"},
        {u"http://host:-1/"_s, "not a port number"},
        {u"http://ho st/"_s, "host name holds"},
        {u"http://host\\evil/"_s, "host name holds"},
        {u"http://[::1/"_s, "no closing"},
        {u"http://[::1]x/"_s, "characters follow"},
        {u"http://[::g]/"_s, "IPv6 address holds"},
        {u"http://host/a\r\nSet-Cookie: x=1"_s, "control character"},
        {u"http://host/\u0000"_s, "control character"},
    };
    for (const Case& c : cases) {
        try {
            const TEasyURLComponents parts = splitUrl(c.url, true, true);
            ADD_FAILURE() << c.url.toStdString() << " was split: " << show(parts);
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.url.toStdString() << ": " << error.what();
        }
    }
}

TEST(SplitUrl, EveryPartHasItsLimit)
{
    struct Case
    {
        const char* part;
        qsizetype limit;
        QString (*url)(const QString& filler);
    };
    const std::vector<Case> cases = {
        {"scheme", 100, [](const QString& f) { return f + u"://host/"_s; }},
        {"host name", 2000, [](const QString& f) { return u"http://"_s + f + u"/"_s; }},
        {"user name", 2000, [](const QString& f) { return u"http://"_s + f + u":pw@host/"_s; }},
        {"password", 2000, [](const QString& f) { return u"http://user:"_s + f + u"@host/"_s; }},
        {"path", 10000, [](const QString& f) { return u"http://host"_s + f; }},
        {"extra information", 20000, [](const QString& f) { return u"http://host/p"_s + f; }},
    };
    for (const Case& c : cases) {
        // The path and the extra information include their leading "/" and "?".
        const QString lead = QLatin1StringView(c.part) == "path"_L1                ? u"/"_s
                             : QLatin1StringView(c.part) == "extra information"_L1 ? u"?"_s
                                                                                   : QString();
        const QString fits = lead + QString(c.limit - lead.size(), u'a');
        EXPECT_NO_THROW(splitUrl(c.url(fits), false, false)) << c.part;
        try {
            splitUrl(c.url(fits + u'a'), false, false);
            ADD_FAILURE() << c.part << " one over its limit was accepted";
        } catch (const std::invalid_argument& error) {
            const std::string expected = std::string("the ") + c.part + " has " + std::to_string(c.limit + 1);
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
            // The message quotes the beginning of the address, not all of it.
            EXPECT_LT(std::string(error.what()).size(), 300u);
        }
    }
}
