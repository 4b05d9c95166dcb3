/*
 * Exercises CookieJar's parsing, storage and header building through its public calls only:
 * addCookie parses one Set-Cookie value for the host that sent it, cookies() lists what is stored,
 * and cookieHeader builds the Cookie header for a host, path and channel. Every case passes one
 * fixed instant, so expiry results do not depend on the clock. Most tests build a fresh jar for
 * each case so that one case's cookies cannot change another's result. The last test uses the
 * process-wide jar and clears it on both sides.
 */
#include "services/CookieJar.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A fixed UTC instant, passed as "now" to every timed call, makes Expires and Max-Age comparisons
// repeatable.
const QDateTime kNow(QDate(2024, 5, 17), QTime(12, 0), Qt::UTC);

} // namespace

TEST(CookieJar, DomainsMatchAsInBrowsers)
{
    struct Case
    {
        QByteArray cookie;
        QString setBy;
        QString requestHost;
        bool sent;
    };
    // Without Domain, a cookie still reaches subdomains of its setting host, while "Domain=" with
    // no value limits it to that exact host. Suffixes must match on a label boundary, so
    // badexample.com fails. IP addresses never suffix-match: 168.1.10 does not cover 192.168.1.10.
    const std::vector<Case> cases = {
        {"a=1", u"example.com"_s, u"example.com"_s, true},
        {"a=1", u"example.com"_s, u"www.example.com"_s, true},
        {"a=1", u"example.com"_s, u"badexample.com"_s, false},
        {"a=1", u"example.com"_s, u"example.com.evil.net"_s, false},
        {"a=1", u"example.com"_s, u"com"_s, false},
        {"a=1", u"Example.COM"_s, u"www.EXAMPLE.com"_s, true},
        {"a=1; Domain=example.com", u"www.example.com"_s, u"shop.example.com"_s, true},
        {"a=1; domain=.example.com", u"www.example.com"_s, u"example.com"_s, true},
        {"a=1; DOMAIN=Example.Com", u"www.example.com"_s, u"a.b.example.com"_s, true},
        {"a=1; Domain=example.com", u"www.example.com"_s, u"notexample.com"_s, false},
        {"a=1; Domain=", u"www.example.com"_s, u"www.example.com"_s, true},
        {"a=1; Domain=", u"www.example.com"_s, u"example.com"_s, false},
        {"a=1", u"192.168.1.10"_s, u"192.168.1.10"_s, true},
        {"a=1", u"168.1.10"_s, u"192.168.1.10"_s, false},
        {"a=1", u"[::1]"_s, u"[::1]"_s, true},
        {"a=1", u"localhost"_s, u"localhost"_s, true},
        {"a=1; Domain=localhost", u"localhost"_s, u"localhost"_s, true},
    };
    for (const Case& c : cases) {
        CookieJar jar;
        EXPECT_TRUE(jar.addCookie(c.cookie, c.setBy, kNow)) << c.cookie.toStdString();
        EXPECT_EQ(jar.cookieHeader(c.requestHost, "/", false, kNow), c.sent ? QByteArray("a=1") : QByteArray())
            << c.cookie.toStdString() << " from " << c.setBy.toStdString() << " to " << c.requestHost.toStdString();
    }
}

TEST(CookieJar, DropsCookiesThatDoNotFitTheirHostOrAreMalformed)
{
    struct Case
    {
        QByteArray cookie;
        QString host;
    };
    // Each case is rejected and leaves the jar empty. Reasons: a Domain that does not cover the
    // host, one narrower than the host, a single label, or any Domain on an IP host; a missing "="
    // or empty name; CR, LF or NUL bytes; an oversized cookie.
    const std::vector<Case> cases = {
        {"a=1; Domain=example.com", u"badexample.com"_s},
        {"a=1; Domain=example.com.evil.net", u"example.com"_s},
        {"a=1; Domain=www.example.com", u"example.com"_s},
        {"a=1; Domain=com", u"example.com"_s},
        {"a=1; Domain=0.0.1", u"127.0.0.1"_s},
        {"a=1; Domain=example.com", u"10.0.0.1"_s},
        {"no-equals-sign", u"example.com"_s},
        {"=value", u"example.com"_s},
        {" ; a=1", u"example.com"_s},
        {"a=1\r\nX-Injected: yes", u"example.com"_s},
        {QByteArray("a=\0", 3), u"example.com"_s},
        {"a=" + QByteArray(4096, 'v'), u"example.com"_s},
    };
    for (const Case& c : cases) {
        CookieJar jar;
        EXPECT_FALSE(jar.addCookie(c.cookie, c.host, kNow)) << c.cookie.left(60).toStdString();
        EXPECT_TRUE(jar.cookies().isEmpty());
    }
    // The size limit sits exactly between these cases: a 4097-byte cookie is accepted, while the
    // 4098-byte one above is rejected.
    CookieJar jar;
    EXPECT_TRUE(jar.addCookie("a=" + QByteArray(4095, 'v'), u"example.com"_s, kNow));
}

TEST(CookieJar, OneCookiePerDomainAndName)
{
    CookieJar jar;
    ASSERT_TRUE(jar.addCookie("session=first", u"www.example.com"_s, kNow));
    ASSERT_TRUE(jar.addCookie("other=x", u"www.example.com"_s, kNow));
    // A cookie with the same domain and name replaces the stored one in its original slot, path
    // included, so cookies[0] holds "second" with "/cars".
    ASSERT_TRUE(jar.addCookie("session=second; Path=/cars", u"www.example.com"_s, kNow));
    // Another domain is another cookie, even under the same name.
    ASSERT_TRUE(jar.addCookie("session=wide; Domain=example.com", u"www.example.com"_s, kNow));

    const QList<CookieJar::Cookie> cookies = jar.cookies();
    ASSERT_EQ(cookies.size(), 3);
    EXPECT_EQ(cookies[0].value, "second");
    EXPECT_EQ(cookies[0].path, "/cars");
    EXPECT_EQ(cookies[2].domain, u"example.com"_s);
    // Both session cookies go out because a domain cookie and a host cookie are separate entries
    // under the same name.
    EXPECT_EQ(jar.cookieHeader(u"www.example.com"_s, "/cars/list", false, kNow),
              "session=second; other=x; session=wide");
    EXPECT_EQ(jar.cookieHeader(u"shop.example.com"_s, "/", false, kNow), "session=wide");
}

TEST(CookieJar, SendsByPathValueAndChannel)
{
    CookieJar jar;
    ASSERT_TRUE(jar.addCookie("root=r", u"h.de"_s, kNow));
    ASSERT_TRUE(jar.addCookie("deep=d; path=/fahrzeuge/pkw", u"h.de"_s, kNow));
    // A Path that does not start with "/" falls back to "/", so this cookie is sent for every
    // path.
    ASSERT_TRUE(jar.addCookie("relative=x; Path=fahrzeuge", u"h.de"_s, kNow));
    // Accepted, yet it appears in no header below.
    ASSERT_TRUE(jar.addCookie("empty=", u"h.de"_s, kNow));
    ASSERT_TRUE(jar.addCookie("safe=s; Secure", u"h.de"_s, kNow));
    struct Case
    {
        QByteArray path;
        bool https;
        QByteArray header;
    };
    // Longer paths come first, so deep precedes the older root. Path matching is a plain prefix
    // test: "/fahrzeuge/pkwx" still matches "/fahrzeuge/pkw", while "/fahrzeuge/" is too short. An
    // empty request path acts as "/". Secure cookies go out only when https is true.
    const std::vector<Case> cases = {
        {"/", false, "root=r; relative=x"},
        {"", false, "root=r; relative=x"},
        {"/fahrzeuge/pkw/liste.html", false, "deep=d; root=r; relative=x"},
        {"/fahrzeuge/pkwx", false, "deep=d; root=r; relative=x"},
        {"/fahrzeuge/", false, "root=r; relative=x"},
        {"/", true, "root=r; relative=x; safe=s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jar.cookieHeader(u"h.de"_s, c.path, c.https, kNow), c.header) << c.path.toStdString() << c.https;
}

TEST(CookieJar, ExpiresByDateOrMaxAge)
{
    struct Case
    {
        QByteArray attributes;
        bool kept;
    };
    // Expiry must lie strictly after now, so an Expires equal to kNow drops the cookie.
    // Unparseable or impossible dates and non-numeric Max-Age values are ignored, leaving a
    // session cookie. A huge Max-Age does not wrap around into the past. Max-Age wins over Expires
    // in either order.
    const std::vector<Case> cases = {
        {"", true},
        {"; Expires=Fri, 17 May 2024 12:00:01 GMT", true},
        {"; Expires=Fri, 17 May 2024 12:00:00 GMT", false},
        {"; expires=Thu, 16-May-24 23:59:59 GMT", false},
        {"; EXPIRES=Friday, 17-May-2024 13:00:00 GMT", true},
        {"; Expires=Fri May 17 13:00:00 2024", true},
        {"; Expires=Sat, 01 Jan 1970 00:00:00 GMT", false},
        {"; Expires=Thu, 01 Jan 2099 00:00:00 GMT", true},
        {"; Expires=not a date", true},
        {"; Expires=Fri, 31 Feb 2023 10:00:00 GMT", true},
        {"; Max-Age=60", true},
        {"; Max-Age=0", false},
        {"; Max-Age=-5", false},
        {"; Max-Age=99999999999999999999999", true},
        {"; Max-Age=1x", true},
        {"; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true},
        {"; Expires=Thu, 01 Jan 2099 00:00:00 GMT; Max-Age=0", false},
    };
    for (const Case& c : cases) {
        CookieJar jar;
        ASSERT_TRUE(jar.addCookie("a=1" + c.attributes, u"h.de"_s, kNow));
        EXPECT_EQ(jar.cookieHeader(u"h.de"_s, "/", false, kNow), c.kept ? QByteArray("a=1") : QByteArray())
            << c.attributes.toStdString();
    }

    CookieJar jar;
    ASSERT_TRUE(jar.addCookie("a=1; Max-Age=60", u"h.de"_s, kNow));
    // At now+59 s the cookie is still sent; at now+60 s it has expired.
    EXPECT_EQ(jar.cookieHeader(u"h.de"_s, "/", false, kNow.addSecs(59)), "a=1");
    EXPECT_EQ(jar.cookieHeader(u"h.de"_s, "/", false, kNow.addSecs(60)), "");
    // A server deletes its cookie by setting it again, already expired.
    ASSERT_TRUE(jar.addCookie("a=gone; Max-Age=0", u"h.de"_s, kNow));
    EXPECT_TRUE(jar.cookies().isEmpty());
}

TEST(CookieJar, AFloodOfCookiesMakesTheOldestGive_Way)
{
    CookieJar jar;
    // Adding kMaxPerDomain+20 cookies evicts c0..c19, the twenty oldest. Re-adding c0 then counts
    // as a new cookie and pushes out c20. That leaves c0 and c21 onward for this domain, plus one
    // cookie for quiet.de.
    for (int i = 0; i < CookieJar::kMaxPerDomain + 20; ++i)
        ASSERT_TRUE(jar.addCookie("c" + QByteArray::number(i) + "=v", u"flood.de"_s, kNow));
    ASSERT_TRUE(jar.addCookie("c0=refreshed", u"flood.de"_s, kNow));
    ASSERT_TRUE(jar.addCookie("other=v", u"quiet.de"_s, kNow));

    const QList<CookieJar::Cookie> cookies = jar.cookies();
    EXPECT_EQ(cookies.size(), CookieJar::kMaxPerDomain + 1);
    const auto has = [&](const QByteArray& name) {
        return std::any_of(cookies.begin(), cookies.end(), [&](const auto& c) { return c.name == name; });
    };
    EXPECT_TRUE(has("c0"));
    EXPECT_FALSE(has("c1"));
    EXPECT_FALSE(has("c20"));
    EXPECT_TRUE(has("c21"));
    EXPECT_TRUE(has("c199"));
    EXPECT_TRUE(has("other"));

    CookieJar wide;
    // The jar-wide cap drops the ten oldest hosts, h0..h9. Since cookies() lists oldest first,
    // h10.de comes first.
    for (int i = 0; i < CookieJar::kMaxCookies + 10; ++i)
        ASSERT_TRUE(wide.addCookie("c=v", u"h"_s + QString::number(i) + u".de"_s, kNow));
    EXPECT_EQ(wide.cookies().size(), CookieJar::kMaxCookies);
    EXPECT_EQ(wide.cookies().first().domain, u"h10.de"_s);
}

TEST(CookieJar, TheProcessWideJarTakesTheQueryEditorsCookies)
{
    // The shared jar is cleared before and after this test, so its contents cannot leak into other
    // tests.
    CookieJar::instance().clear();
    // The free addCookie stores into the process-wide jar and applies the same Domain checks as
    // the member addCookie.
    EXPECT_TRUE(addCookie("editor=yes", u"suchen.mobile.de"_s));
    EXPECT_FALSE(addCookie("editor=no; Domain=autoscout24.de", u"suchen.mobile.de"_s));
    // This three-argument cookieHeader call supplies no time of its own.
    EXPECT_EQ(CookieJar::instance().cookieHeader(u"suchen.mobile.de"_s, "/fahrzeuge/search.html", false), "editor=yes");
    CookieJar::instance().clear();
}
