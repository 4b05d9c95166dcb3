/*
 * Integration tests for fetchPage against a local HttpTestServer. They cover the request it sends,
 * redirect following, address escaping, where the body lands in a FetchBuffer, status parsing,
 * failures, time and size limits, certificate checks, cookies and threads. Each test binds replies
 * to paths on the fixture's server and calls the fetch helper. It then compares status, status
 * line, buffer and failure text with the requests the server recorded. Buffers from filled() show
 * by what survives whether a fetch wrote, cut or left them. The fixture empties the shared
 * CookieJar before and after each test, so one test's cookies never reach another's requests.
 */
#include "services/PageFetcher.h"
#include "services/CookieJar.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Reply = HttpTestServer::Reply;

namespace {

// Everything one fetchPage call hands back: the returned status, the status line and failure text
// it wrote, and the buffer it was given.
struct Fetched
{
    int status = 0;
    QByteArray statusLine;
    FetchBuffer buffer;
    // Starts non-empty, so the check for an empty text after a success shows that fetchPage clears
    // it rather than leaving it alone.
    QString failure = u"untouched"_s;
};

// The buffer is moved into the result before the call, so the test reads it back exactly as
// fetchPage left it, next to the status it returned.
Fetched fetch(const QString& url, FetchBuffer buffer = {}, const FetchOptions& options = {})
{
    Fetched result;
    result.buffer = std::move(buffer);
    // Also a marker: every failure case expects an empty status line, so fetchPage has to
    // overwrite this text even when no answer came.
    result.statusLine = "untouched";
    result.status = fetchPage(url, result.buffer, result.statusLine, options, &result.failure);
    return result;
}

// Letters cycling A to Z with the write position set. For example, filled(30, 5) starts "ABCDE",
// so a fetch that cuts at the position leaves exactly "ABCDE", while one that leaves the buffer
// alone keeps all 30 letters.
FetchBuffer filled(qsizetype size, qsizetype position)
{
    FetchBuffer buffer;
    for (qsizetype i = 0; i < size; ++i)
        buffer.bytes.append(static_cast<char>('A' + i % 26));
    buffer.position = position;
    return buffer;
}

// Each of the 256 byte values in order, repeated times times, so a body shows whether any byte,
// zero and line ends included, is altered or taken as an end.
QByteArray everyByte(int times)
{
    QByteArray bytes;
    for (int t = 0; t < times; ++t) {
        for (int c = 0; c < 256; ++c)
            bytes.append(static_cast<char>(c));
    }
    return bytes;
}

// Waits that end a stalled transfer quickly; only the tests that stall use them.
FetchOptions shortWaits()
{
    FetchOptions options;
    options.readTimeout = std::chrono::milliseconds(400);
    options.redirectBodyTimeout = std::chrono::milliseconds(400);
    return options;
}

// Each test gets a server of its own; url() turns a path into the full address on it.
class PageFetcherTest : public ::testing::Test
{
protected:
    // The jar is one shared instance; clearing at both ends also covers a test that stopped at a
    // failed assertion.
    void SetUp() override { CookieJar::instance().clear(); }
    void TearDown() override { CookieJar::instance().clear(); }

    QString url(const QByteArray& path) const { return m_server.urlText(path); }

    HttpTestServer m_server;
};

} // namespace

TEST_F(PageFetcherTest, SendsExactlyTheRequestHeadersAndNeverAProxy)
{
    // A proxy from the environment would be a refused connection here.
    const QByteArray deadProxy = "http://127.0.0.1:" + QByteArray::number(HttpTestServer::unusedPort());
    // Every listed spelling of the proxy variables points at the dead port, so a fetch that used
    // any of them would fail the status checks.
    const std::vector<const char*> proxyVariables = {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy",
                                                     "ALL_PROXY"};
    for (const char* variable : proxyVariables)
        qputenv(variable, deadProxy);
    m_server.setReply("/page?q=1", Reply::withBody("200 OK", "hello"));
    // Two cookies for the same host; the second is limited to /page, which still covers /page?q=1.
    ASSERT_TRUE(addCookie("sid=42", u"127.0.0.1"_s));
    ASSERT_TRUE(addCookie("lang=de; Path=/page", u"127.0.0.1"_s));

    // The same request once with cookies and once after emptying the jar shows that a Cookie
    // header is sent only when the jar has something for the host.
    const Fetched withCookies = fetch(url("/page?q=1"));
    CookieJar::instance().clear();
    const Fetched withoutCookies = fetch(url("/page?q=1"));
    // Unset before the first assertion that can return, so the dead proxy never stays in the
    // environment of later tests.
    for (const char* variable : proxyVariables)
        qunsetenv(variable);

    EXPECT_EQ(withCookies.status, 200);
    EXPECT_EQ(withoutCookies.status, 200);
    const QList<HttpTestServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_server.port());
    // The expected headers in their exact order; comparing whole lists also proves that no further
    // header is sent.
    const Headers common = {{"Host", host},
                            {"User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"},
                            {"Accept", "text/html, */*"},
                            {"Accept-Encoding", "identity"}};
    for (const HttpTestServer::Request& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/page?q=1");
        EXPECT_EQ(request.version, "HTTP/1.1");
    }
    // The Cookie header comes last, and the cookie with the longer path is listed first: "lang=de;
    // sid=42".
    EXPECT_EQ(requests[0].headers, common + Headers({{"Cookie", "lang=de; sid=42"}}));
    EXPECT_EQ(requests[1].headers, common);
}

TEST_F(PageFetcherTest, FollowsFourteenRedirectsButNotFifteen)
{
    const QList<QByteArray> statuses = {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
                                        "308 Permanent Redirect"};
    // Each length gets its own prefix. /chain14/0 redirects to /chain14/1 and so on, up to
    // /chain14/14, which serves the final page; /chain15/ runs one hop further.
    for (const int length : {14, 15}) {
        const QByteArray chain = "/chain" + QByteArray::number(length) + '/';
        for (int hop = 0; hop < length; ++hop) {
            const QByteArray next = chain + QByteArray::number(hop + 1);
            // A Location makes any response a redirect, a 200 too.
            const Reply reply = hop == 3 ? Reply::withBody("200 OK", "not this one", {"Location: " + next})
                                         : Reply::redirect(statuses[hop % statuses.size()], next);
            m_server.setReply(chain + QByteArray::number(hop), reply);
        }
        m_server.setReply(chain + QByteArray::number(length), Reply::withBody("200 OK", "final page"));
        // Without this the requests of the 14-hop chain would be counted again for the 15-hop one.
        m_server.clearRequests();

        // filled(20, 7) puts the final body after the first 7 letters: "ABCDEFG" plus the 10 bytes
        // of "final page" gives 17 bytes and position 17.
        const Fetched result = fetch(url(chain + '0'), filled(20, 7));
        const QList<HttpTestServer::Request> requests = m_server.requests();
        if (length == 14) {
            EXPECT_EQ(result.status, 200);
            EXPECT_EQ(result.statusLine, "HTTP/1.1 200 OK");
            EXPECT_EQ(result.buffer.bytes, "ABCDEFGfinal page");
            EXPECT_EQ(result.buffer.position, 17);
            // Hops 0 to 13 plus the final page make 15 requests.
            EXPECT_EQ(requests.size(), 15);
        } else {
            // The fifteenth redirect ends the fetch with its own status; the buffer was cut by the ones followed.
            EXPECT_EQ(result.status, 308);
            EXPECT_EQ(result.statusLine, "HTTP/1.1 308 Permanent Redirect");
            EXPECT_EQ(result.buffer.bytes, "ABCDEFG");
            EXPECT_EQ(result.buffer.position, 7);
            // Hop 14 uses statuses[14 % 5], the 308; its Location is not followed, so this chain
            // also stops at 15 requests.
            EXPECT_EQ(requests.size(), 15);
        }
        ASSERT_FALSE(requests.isEmpty());
        // In both chains the fifteenth request goes to hop 14: the final page in one, the
        // unfollowed redirect in the other.
        EXPECT_EQ(requests.last().target, chain + QByteArray::number(14));
    }
}

TEST_F(PageFetcherTest, ResolvesRelativeLocationsAgainstTheCurrentAddress)
{
    const QByteArray origin = "127.0.0.1:" + QByteArray::number(m_server.port());
    struct Case
    {
        QByteArray location;
        QByteArray target;
    };
    // The redirecting page is /dir/page, so targets resolve against /dir/. "../up" climbs out of
    // it and "?page=2" keeps the path and swaps the query. A fragment is not sent, and a blank is
    // escaped as %20.
    const std::vector<Case> cases = {
        {"next.html", "/dir/next.html"},
        {"../up?x=1", "/up?x=1"},
        {"/absolute/path", "/absolute/path"},
        {"?page=2", "/dir/page?page=2"},
        {"//" + origin + "/network-path", "/network-path"},
        {"http://" + origin + "/full#fragment", "/full"},
        {"with space", "/dir/with%20space"},
    };
    for (const Case& c : cases) {
        // The same source path is rebound for each case and only the expected target serves a
        // page, so only a correctly resolved Location reaches the 200.
        m_server.setReply("/dir/page", Reply::redirect("302 Found", c.location));
        m_server.setReply(c.target, Reply::withBody("200 OK", "arrived"));
        m_server.clearRequests();
        const Fetched result = fetch(url("/dir/page"));
        EXPECT_EQ(result.status, 200) << c.location.toStdString();
        EXPECT_EQ(result.buffer.bytes, "arrived") << c.location.toStdString();
        const QList<HttpTestServer::Request> requests = m_server.requests();
        ASSERT_EQ(requests.size(), 2) << c.location.toStdString();
        // requests[0] is the redirecting page; the second request shows where the Location led.
        EXPECT_EQ(requests[1].target, c.target) << c.location.toStdString();
    }
}

TEST_F(PageFetcherTest, SendsTheAddressWithBlanksAndLettersEscaped)
{
    struct Case
    {
        QString path;
        QByteArray target;
    };
    // Existing escapes pass unchanged; non-ASCII letters go out as UTF-8 in lower-case hex
    // escapes; a blank becomes %20 in the path but + in the query; dot segments are removed and
    // the fragment is dropped.
    const std::vector<Case> cases = {
        {u"/a%20b?q=%C3%BC"_s, "/a%20b?q=%C3%BC"},
        {u"/stra\u00dfe?ort=M\u00fcnchen"_s, "/stra%c3%9fe?ort=M%c3%bcnchen"},
        {u"/two words?q=a b"_s, "/two%20words?q=a+b"},
        {u"/a/../b/./c#fragment"_s, "/b/c"},
    };
    for (const Case& c : cases) {
        m_server.clearRequests();
        // No reply is set for these targets; only the target the server recorded is checked.
        fetch(url({}) + c.path);
        const QList<HttpTestServer::Request> requests = m_server.requests();
        ASSERT_EQ(requests.size(), 1) << c.path.toStdString();
        EXPECT_EQ(requests[0].target, c.target) << c.path.toStdString();
    }
}

TEST_F(PageFetcherTest, WritesTheBodyFromThePositionAndLeavesTheBufferAloneOtherwise)
{
    const QByteArray body = QByteArray(40, 'n');
    m_server.setReply("/ok", Reply::withBody("200 OK", body));
    m_server.setReply("/empty", Reply::withBody("200 OK", {}));
    m_server.setReply("/missing", Reply::withBody("404 Not Found", "sorry, gone"));
    m_server.setReply("/moved", Reply::redirect("301 Moved Permanently", "/missing"));
    // The 100 letters every case starts from; the cases below show which of them survive.
    const QByteArray old = filled(100, 0).bytes;
    struct Case
    {
        QByteArray path;
        qsizetype position;
        int status;
        QByteArray bytes;
        qsizetype positionAfter;
    };
    // A 2xx body replaces everything from the position on: position 10 keeps 10 letters, then 40
    // body bytes, at position 50. A position past the end, 500, acts as the end, 100, giving 140.
    // An empty 2xx body still cuts at 30, and a plain 404 changes nothing.
    const std::vector<Case> cases = {
        {"/ok", 0, 200, body, 40},
        {"/ok", 10, 200, old.left(10) + body, 50},
        {"/ok", 100, 200, old + body, 140},
        {"/ok", 500, 200, old + body, 140},
        {"/empty", 30, 200, old.left(30), 30},
        {"/missing", 0, 404, old, 0},
        {"/missing", 60, 404, old, 60},
        // A followed redirect cuts the buffer back even when the end is no 2xx.
        {"/moved", 60, 404, old.left(60), 60},
    };
    for (const Case& c : cases) {
        const Fetched result = fetch(url(c.path), filled(100, c.position));
        EXPECT_EQ(result.status, c.status) << c.path.toStdString() << " at " << c.position;
        EXPECT_EQ(result.buffer.bytes, c.bytes) << c.path.toStdString() << " at " << c.position;
        EXPECT_EQ(result.buffer.position, c.positionAfter) << c.path.toStdString() << " at " << c.position;
    }
    // The status line of a non-2xx answer is reported even though its body is not kept.
    EXPECT_EQ(fetch(url("/missing")).statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(PageFetcherTest, ReadsEveryFramingOfTheBodyByteForByte)
{
    const QByteArray body = everyByte(40);
    struct Case
    {
        QByteArray path;
        Reply reply;
    };
    // An interim 100 Continue with a header of its own comes first; status and body must come from
    // the final response after it.
    Reply continued = Reply::withBody("200 OK", body);
    continued.raw.prepend("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n");
    // The same 10240 bytes framed by Content-Length, by chunked encoding, by the end of the
    // connection, after an interim response, and with a Content-Encoding header.
    const std::vector<Case> cases = {
        {"/length", Reply::withBody("200 OK", body)},
        {"/chunked", Reply::chunked(body, 777)},
        {"/until-close", Reply::untilClose(body)},
        {"/continue", continued},
        // Sent compressed or not, the body is what the server stores: nothing is unpacked.
        {"/encoded", Reply::withBody("200 OK", body, {"Content-Encoding: gzip"})},
    };
    for (const Case& c : cases) {
        m_server.setReply(c.path, c.reply);
        const Fetched result = fetch(url(c.path));
        EXPECT_EQ(result.status, 200) << c.path.toStdString();
        EXPECT_EQ(result.statusLine, "HTTP/1.1 200 OK") << c.path.toStdString();
        EXPECT_EQ(result.buffer.bytes, body) << c.path.toStdString();
    }
}

TEST_F(PageFetcherTest, ReadsTheStatusFromTheStatusLine)
{
    struct Case
    {
        QByteArray raw;
        int status;
        QByteArray statusLine;
        QByteArray bytes;
    };
    // Any 2xx code counts, even 299; an HTTP/1.0 answer with no length runs to the close; 204
    // empties the buffer. Every non-2xx keeps "old", including 304 and a 301 without Location. A
    // first line that is no status line gives -1 and an empty status line.
    const std::vector<Case> cases = {
        {"HTTP/1.1 299 Fine\r\nContent-Length: 2\r\n\r\nok", 299, "HTTP/1.1 299 Fine", "ok"},
        {"HTTP/1.0 200 OK\r\n\r\nold server", 200, "HTTP/1.0 200 OK", "old server"},
        {"HTTP/1.1 204 No Content\r\n\r\n", 204, "HTTP/1.1 204 No Content", ""},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", 304, "HTTP/1.1 304 Not Modified", "old"},
        {"HTTP/1.1 301 Moved\r\nContent-Length: 0\r\n\r\n", 301, "HTTP/1.1 301 Moved", "old"},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops", 500,
         "HTTP/1.1 500 Internal Server Error", "old"},
        {"this is no HTTP\r\n\r\n", -1, "", "old"},
    };
    for (const Case& c : cases) {
        m_server.setReply("/status", Reply{c.raw});
        FetchBuffer buffer;
        // Position stays 0, so a 2xx body replaces "old" entirely.
        buffer.bytes = "old";
        const Fetched result = fetch(url("/status"), buffer);
        EXPECT_EQ(result.status, c.status) << c.raw.toStdString();
        EXPECT_EQ(result.statusLine, c.statusLine) << c.raw.toStdString();
        EXPECT_EQ(result.buffer.bytes, c.bytes) << c.raw.toStdString();
    }
}

TEST_F(PageFetcherTest, ABrokenTransferKeepsWhatArrived)
{
    const QByteArray body = everyByte(8);
    const Reply full = Reply::withBody("200 OK", body);
    // stallAfter counts from the start of the raw reply, so the head plus 700 sends the whole head
    // and the first 700 of the 2048 body bytes, then nothing more.
    const qsizetype headLength = full.raw.size() - body.size();
    Reply stalled = full;
    stalled.stallAfter = headLength + 700;
    Reply reset = full;
    // The last 1000 bytes are dropped and the connection is reset instead, so 1048 body bytes
    // arrive.
    reset.raw.chop(1000);
    reset.reset = true;
    Reply closed = full;
    closed.raw.chop(1000);
    Reply missing = Reply::withBody("404 Not Found", body);
    // A 404 that stalls 100 bytes before its end still reports 404 and leaves the buffer as it
    // was.
    missing.stallAfter = missing.raw.size() - 100;
    Reply silent = full;
    // Not a single byte is sent, so there is no status at all.
    silent.stallAfter = 0;
    Reply halfStatus = full;
    // Nine bytes end inside the status line, before its code.
    halfStatus.stallAfter = 9;
    Reply halfHeaders = full;
    // Twenty bytes hold the 17-byte status line and the start of a header, but no blank line
    // ending the head.
    halfHeaders.stallAfter = 20;
    struct Case
    {
        QByteArray path;
        Reply reply;
        int status;
        QByteArray statusLine;
        QByteArray bytes;
    };
    // The buffer holds "pre-and-old" with position 3. A 2xx keeps "pre" and appends whatever
    // arrived, while a failure or a non-2xx keeps all 11 bytes.
    const std::vector<Case> cases = {
        {"/stalled", stalled, 200, "HTTP/1.1 200 OK", "pre" + body.left(700)},
        {"/reset", reset, 200, "HTTP/1.1 200 OK", "pre" + body.left(body.size() - 1000)},
        {"/closed", closed, 200, "HTTP/1.1 200 OK", "pre" + body.left(body.size() - 1000)},
        {"/missing", missing, 404, "HTTP/1.1 404 Not Found", "pre-and-old"},
        {"/silent", silent, -1, "", "pre-and-old"},
        {"/half-status", halfStatus, -1, "", "pre-and-old"},
        // The status line is all that came: a 2xx with an empty body.
        {"/half-headers", halfHeaders, 200, "HTTP/1.1 200 OK", "pre"},
    };
    for (const Case& c : cases) {
        m_server.setReply(c.path, c.reply);
        FetchBuffer buffer;
        buffer.bytes = "pre-and-old";
        buffer.position = 3;
        // With shortWaits() each stall ends after 400 ms.
        const Fetched result = fetch(url(c.path), buffer, shortWaits());
        EXPECT_EQ(result.status, c.status) << c.path.toStdString();
        EXPECT_EQ(result.statusLine, c.statusLine) << c.path.toStdString();
        EXPECT_EQ(result.buffer.bytes, c.bytes) << c.path.toStdString();
    }
}

TEST_F(PageFetcherTest, ARedirectWhoseBodyStallsIsFollowedAnyway)
{
    Reply stalled = Reply::redirect("302 Found", "/target");
    // The reply stops 5 bytes short of its end; its Location has arrived, so the fetch follows it
    // instead of failing on the stall.
    stalled.stallAfter = stalled.raw.size() - 5;
    m_server.setReply("/stalled-redirect", stalled);
    m_server.setReply("/target", Reply::withBody("200 OK", "target"));
    const Fetched result = fetch(url("/stalled-redirect"), {}, shortWaits());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.buffer.bytes, "target");
}

TEST_F(PageFetcherTest, WhatCannotBeFetchedGivesMinusOneAndLeavesTheBuffer)
{
    m_server.setReply("/to-file", Reply::redirect("302 Found", "file:///etc/passwd"));
    m_server.setReply("/to-ftp", Reply::redirect("302 Found", "ftp://127.0.0.1/pub"));
    m_server.setReply("/to-nowhere", Reply::redirect("302 Found", "http://no-such-host.invalid/"));
    const QString port = QString::number(m_server.port());
    // A refused port, an unknown host, schemes other than http, no scheme, text that is no
    // address, an empty string, TLS against plain HTTP, and three redirects from the server to
    // such targets.
    const std::vector<QString> urls = {
        u"http://127.0.0.1:"_s + QString::number(HttpTestServer::unusedPort()) + u"/"_s,
        u"http://no-such-host.invalid/"_s,
        u"ftp://127.0.0.1:"_s + port + u"/"_s,
        u"file:///etc/passwd"_s,
        u"127.0.0.1:"_s + port + u"/"_s,
        u"no address at all"_s,
        QString(),
        // TLS against a plain HTTP server: the handshake fails.
        u"https://127.0.0.1:"_s + port + u"/"_s,
        url("/to-file"),
        url("/to-ftp"),
        url("/to-nowhere"),
    };
    for (const QString& address : urls) {
        // filled(30, 5) shows whether the buffer was cut at position 5 or left whole.
        const Fetched result = fetch(address, filled(30, 5), shortWaits());
        EXPECT_EQ(result.status, -1) << address.toStdString();
        EXPECT_EQ(result.statusLine, "") << address.toStdString();
        EXPECT_FALSE(result.failure.isEmpty()) << address.toStdString();
        // A target that is no web address is never followed; one that is, is, and so cuts the buffer.
        const bool followed = address.endsWith(u"/to-nowhere"_s);
        EXPECT_EQ(result.buffer.bytes, followed ? "ABCDE" : filled(30, 5).bytes) << address.toStdString();
        EXPECT_EQ(result.buffer.position, 5) << address.toStdString();
    }
    // Only the three redirect sources reach the server; no target is ever requested on it.
    for (const HttpTestServer::Request& request : m_server.requests())
        EXPECT_TRUE(request.target.startsWith("/to-")) << request.target.toStdString();
}

TEST_F(PageFetcherTest, AFailureSaysWhyWithTheServer)
{
    const QString unused = QString::number(HttpTestServer::unusedPort());
    // The failure text gives the reason with host and port in parentheses, or the whole text when
    // it is no address; a host without a port shows 80.
    const struct
    {
        QString url;
        QString reason;
    } cases[] = {
        {u"http://127.0.0.1:"_s + unused + u"/"_s, u"connection refused (127.0.0.1:"_s + unused + u")"_s},
        {u"http://no-such-host.invalid/"_s, u"unknown host (no-such-host.invalid:80)"_s},
        {u"no address at all"_s, u"not a web address (no address at all)"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fetch(c.url).failure, c.reason) << c.url.toStdString();
    m_server.setReply("/fine", Reply::withBody("200 OK", "fine"));
    // A successful fetch empties the marker text that Fetched starts with.
    EXPECT_EQ(fetch(url("/fine")).failure, QString());
}

// A server that sent a byte every 4 s held a fetch for ever.
TEST_F(PageFetcherTest, AFetchEndsAtItsTotalTimeOrWhenCancelledAsAFailure)
{
    // The server sends this reply slowly, so it is still incomplete when each limit below ends the
    // fetch.
    Reply trickling = Reply::withBody("200 OK", QByteArray(10000, 'x'));
    trickling.trickleMs = 50;
    m_server.setReply("/trickle", trickling);

    FetchOptions bounded;
    bounded.totalTimeout = std::chrono::milliseconds(1000);
    // Running out of total time still cuts the buffer at position 5, as a 2xx transfer that
    // started does, but keeps none of the body; the message gives the limit in seconds.
    const Fetched late = fetch(url("/trickle"), filled(30, 5), bounded);
    EXPECT_EQ(late.status, -1);
    EXPECT_EQ(late.failure, u"no complete answer within 1 s (127.0.0.1:"_s + QString::number(m_server.port()) + u')');
    EXPECT_EQ(late.buffer.bytes, "ABCDE");

    FetchOptions cancelled;
    std::atomic<int> asked{0};
    // The callback is asked during the fetch and answers true from its fourth call on, so the
    // fetch stops while the reply is still arriving.
    cancelled.cancelled = [&asked] { return ++asked > 3; };
    const Fetched stopped = fetch(url("/trickle"), filled(30, 5), cancelled);
    EXPECT_EQ(stopped.status, -1);
    EXPECT_EQ(stopped.failure, u"stopped"_s);
    EXPECT_EQ(stopped.buffer.bytes, "ABCDE");
    // A cancelled fetch cuts the buffer at its position but leaves the position itself unchanged.
    EXPECT_EQ(stopped.buffer.position, 5);
}

// Pictures are kept below 10,000 bytes; a larger one was read up to 64 MiB all the same.
TEST_F(PageFetcherTest, ABodyOverTheGivenLimitFailsTheFetch)
{
    m_server.setReply("/fits", Reply::withBody("200 OK", QByteArray(10000, 'p')));
    // 4 MiB sent until the connection closes, so no length announces the size; the limit has to
    // stop the reading itself.
    m_server.setReply("/large", Reply::untilClose(QByteArray(4 * 1024 * 1024, 'p')));
    FetchOptions picture;
    picture.maxBody = 10000;
    // A body of exactly maxBody bytes is still accepted.
    EXPECT_EQ(fetch(url("/fits"), {}, picture).buffer.bytes.size(), 10000);
    const Fetched large = fetch(url("/large"), {}, picture);
    EXPECT_EQ(large.status, -1);
    EXPECT_TRUE(large.failure.startsWith(u"answer larger than 10000 bytes"_s)) << large.failure.toStdString();
    // The refused body is not kept in the buffer.
    EXPECT_TRUE(large.buffer.bytes.isEmpty());
}

TEST_F(PageFetcherTest, AnHttpsServerMustShowATrustedCertificate)
{
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty())
        GTEST_SKIP() << "no openssl program here";
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString key = directory.filePath(u"key.pem"_s);
    const QString certificate = directory.filePath(u"certificate.pem"_s);
    // A self-signed certificate whose subjectAltName is the loopback address, so name and address
    // match and only the missing trust can fail the handshake.
    ASSERT_EQ(QProcess::execute(openssl, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                          u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                                          u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                                          u"subjectAltName=IP:127.0.0.1"_s, u"-keyout"_s, key, u"-out"_s, certificate}),
              0);
    // A server that answers every GET with a page, but with a certificate nobody vouches for.
    QProcess server;
    // Port 0 lets the system choose a free port, which the server prints on its ACCEPT line.
    server.start(openssl,
                 {u"s_server"_s, u"-accept"_s, u"127.0.0.1:0"_s, u"-cert"_s, certificate, u"-key"_s, key, u"-www"_s});
    QByteArray announced;
    // Ready only once "ACCEPT " and a newline after it have arrived, so the port read below is
    // whole.
    const auto complete = [&announced] {
        const qsizetype at = announced.indexOf("ACCEPT ");
        return at >= 0 && announced.indexOf('\n', at) > at;
    };
    // Each wait gives up after 10 s, which ends the loop if the server prints nothing more.
    while (!complete() && server.waitForReadyRead(10000))
        announced += server.readAllStandardOutput();
    const qsizetype at = announced.indexOf("ACCEPT 127.0.0.1:");
    ASSERT_GE(at, 0) << announced.toStdString();
    const QByteArray port = announced.mid(at + 17).trimmed();

    const Fetched result = fetch(u"https://127.0.0.1:"_s + QString::fromLatin1(port) + u"/"_s, filled(30, 5));
    // Killed and waited for right after the fetch, so the server process does not outlive the
    // test.
    server.kill();
    server.waitForFinished();
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.statusLine, "");
    // The refused handshake leaves every byte of the buffer in place.
    EXPECT_EQ(result.buffer.bytes, filled(30, 5).bytes);
}

TEST_F(PageFetcherTest, ABodyOverSixtyFourMebibytesFailsTheFetch)
{
    // kMaxPageBody bytes exactly: the largest body that is still accepted.
    const QByteArray largest(kMaxPageBody, 'x');
    m_server.setReply("/largest", Reply::withBody("200 OK", largest));
    // One byte over the limit, sent until close, so only counting while reading can catch it.
    m_server.setReply("/too-large", Reply::untilClose(largest + 'y'));
    // The same oversized body behind a 404, this time with its length given.
    m_server.setReply("/too-large-404", Reply::withBody("404 Not Found", largest + 'y'));

    const Fetched fits = fetch(url("/largest"));
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.buffer.bytes.size(), kMaxPageBody);
    EXPECT_TRUE(fits.buffer.bytes == largest);

    const Fetched tooLarge = fetch(url("/too-large"), filled(30, 5));
    EXPECT_EQ(tooLarge.status, -1);
    EXPECT_EQ(tooLarge.statusLine, "");
    // Over the limit, the buffer is cut at its position like any failed 2xx transfer, and the
    // position stays 5.
    EXPECT_EQ(tooLarge.buffer.bytes, "ABCDE");
    EXPECT_EQ(tooLarge.buffer.position, 5);

    // Nothing of a 404's body is kept, so its size does not matter; it is not read to its end either.
    const Fetched missing = fetch(url("/too-large-404"), filled(30, 5));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.buffer.bytes, filled(30, 5).bytes);
}

TEST_F(PageFetcherTest, ACookieSetOnARedirectHopGoesWithTheNextRequest)
{
    // Of four cookies on the hop only two apply to /home. Max-Age=0 removes its cookie at once and
    // Path=/x does not cover /home. The Set-Cookie2 header is taken as well.
    m_server.setReply("/login", Reply::redirect("302 Found", "/home",
                                                {"Set-Cookie: sid=abc; Path=/", "Set-Cookie2: v2=yes",
                                                 "Set-Cookie: gone=1; Max-Age=0", "Set-Cookie: elsewhere=1; Path=/x"}));
    m_server.setReply("/home", Reply::withBody("200 OK", "welcome"));
    const Fetched result = fetch(url("/login"));
    EXPECT_EQ(result.status, 200);
    const QList<HttpTestServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The first request carries no cookie: the jar is empty, and the hop's cookies only come with
    // its reply.
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_EQ(requests[1].header("Cookie"), "sid=abc; v2=yes");
}

TEST_F(PageFetcherTest, CookiesGoOnlyToTheHostsTheirDomainCovers)
{
    const QByteArray port = QByteArray::number(m_server.port());
    FetchOptions options;
    const QList<QByteArray> hosts = {"www.market.test", "market.test", "shop.market.test", "badmarket.test",
                                     "market.test.evil.test"};
    for (const QByteArray& host : hosts)
        options.resolve.append(QString::fromLatin1(host + ':' + port + ":127.0.0.1"));
    m_server.setReply("/set", Reply::withBody("200 OK", "set",
                                              {"Set-Cookie: wide=1; Domain=.market.test", "Set-Cookie: host=2",
                                               "Set-Cookie: foreign=3; Domain=evil.test",
                                               "Set-Cookie: tld=4; Domain=test", "Set-Cookie: secret=5; Secure"}));
    m_server.setReply("/check", Reply::withBody("200 OK", "checked"));
    ASSERT_EQ(fetch(u"http://www.market.test:"_s + QString::fromLatin1(port) + u"/set"_s, {}, options).status, 200);

    struct Case
    {
        QByteArray host;
        QByteArray cookie;
    };
    // The Domain cookie reaches the parent and its other subdomains, and the host-only one only
    // the host that set it. Names that merely share a suffix, with no dot before it, get nothing.
    // market.test.evil.test gets nothing too, so the cookie for evil.test was refused.
    const std::vector<Case> cases = {
        {"www.market.test", "wide=1; host=2"}, {"market.test", "wide=1"},
        {"shop.market.test", "wide=1"},        {"badmarket.test", ""},
        {"market.test.evil.test", ""},
    };
    for (const Case& c : cases) {
        m_server.clearRequests();
        const QString address = QString::fromLatin1("http://" + c.host + ':' + port + "/check");
        ASSERT_EQ(fetch(address, {}, options).status, 200) << c.host.toStdString();
        const QList<HttpTestServer::Request> requests = m_server.requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].header("Host"), c.host + ':' + port);
        EXPECT_EQ(requests[0].header("Cookie"), c.cookie) << c.host.toStdString();
    }
}

TEST_F(PageFetcherTest, ServesTheWindowWhileWaitingOnTheGuiThread)
{
    Reply stalled = Reply::withBody("200 OK", "slow page");
    // All but the last 4 bytes of "slow page" are sent, so the body stops after "slow ".
    stalled.stallAfter = stalled.raw.size() - 4;
    m_server.setReply("/slow", stalled);
    bool served = false;
    // Queued for the event loop; only a fetch that processes events while it waits lets it run.
    QTimer::singleShot(0, [&served] { served = true; });
    const Fetched result = fetch(url("/slow"), {}, shortWaits());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.buffer.bytes, "slow ");
    EXPECT_TRUE(served);

    // A scanner thread blocks: the window's events are not its business.
    bool servedByWorker = false;
    QTimer::singleShot(0, [&servedByWorker] { servedByWorker = true; });
    // Fetching on another thread does not process this thread's events, so the timer has not run
    // after the join; processEvents then runs it.
    std::thread worker([&] { fetch(url("/slow"), {}, shortWaits()); });
    worker.join();
    EXPECT_FALSE(servedByWorker);
    QCoreApplication::processEvents();
    EXPECT_TRUE(servedByWorker);
}

// A thread keeps its curl handles from fetch to fetch: nothing of one fetch (its limit, its name look-up entries) may
// reach the next, and a fetch started by an event handler while the GUI thread waits for another gets handles of its
// own.
TEST_F(PageFetcherTest, EachFetchOfAThreadStartsAfresh)
{
    m_server.setReply("/page", Reply::withBody("200 OK", "the whole page"));
    FetchOptions small;
    // A 4-byte limit fails the 14-byte page; the next fetch, without options, must get the whole
    // page again.
    small.maxBody = 4;
    EXPECT_EQ(fetch(url("/page"), {}, small).status, -1);
    EXPECT_EQ(fetch(url("/page")).buffer.bytes, "the whole page");

    const QString port = QString::number(m_server.port());
    FetchOptions named;
    named.resolve = {u"pages.test:%1:127.0.0.1"_s.arg(port)};
    EXPECT_EQ(fetch(u"http://pages.test:%1/page"_s.arg(port), {}, named).status, 200);
    // Without the resolve entry pages.test is unknown, so a success here would mean the entry
    // outlived its fetch.
    const Fetched unnamed = fetch(u"http://pages.test:%1/page"_s.arg(port));
    EXPECT_EQ(unnamed.status, -1) << "the name look-up entry of the fetch before was kept";

    Reply stalled = Reply::withBody("200 OK", "slow page");
    stalled.stallAfter = stalled.raw.size() - 4;
    m_server.setReply("/slow", stalled);
    Fetched inner;
    // Runs while the outer fetch waits on its stall, so two fetches of the same thread overlap.
    QTimer::singleShot(0, [&] { inner = fetch(url("/page")); });
    const Fetched outer = fetch(url("/slow"), {}, shortWaits());
    EXPECT_EQ(inner.buffer.bytes, "the whole page");
    EXPECT_EQ(outer.buffer.bytes, "slow ");
    // A further fetch on this thread still works after the nested pair.
    EXPECT_EQ(fetch(url("/page")).buffer.bytes, "the whole page");
}

TEST_F(PageFetcherTest, ManyThreadsFetchWhileCookiesAreAdded)
{
    constexpr int kThreads = 16;
    constexpr int kFetches = 12;
    for (int t = 0; t < kThreads; ++t) {
        const QByteArray page = "page of thread " + QByteArray::number(t);
        m_server.setReply("/t" + QByteArray::number(t),
                          Reply::withBody("200 OK", page, {"Set-Cookie: thread" + QByteArray::number(t) + "=seen"}));
    }
    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    // Adds cookies for the server's host without pause until every fetcher is done, so each fetch
    // reads a jar that is changing; 50 names cycle with new values.
    std::thread cookieWriter([&] {
        for (int i = 0; !stop; ++i)
            addCookie("editor" + QByteArray::number(i % 50) + "=v" + QByteArray::number(i), u"127.0.0.1"_s);
    });
    std::vector<std::thread> fetchers;
    for (int t = 0; t < kThreads; ++t) {
        fetchers.emplace_back([&, t] {
            const QByteArray path = "/t" + QByteArray::number(t);
            FetchBuffer buffer;
            for (int i = 0; i < kFetches; ++i) {
                // The buffer is reused; with rewind before each fetch, the check expects the
                // thread's page alone every time.
                buffer.rewind();
                QByteArray statusLine;
                const int status = fetchPage(url(path), buffer, statusLine);
                if (status != 200 || buffer.bytes != "page of thread " + QByteArray::number(t))
                    ++failures;
            }
        });
    }
    for (std::thread& fetcher : fetchers)
        fetcher.join();
    stop = true;
    cookieWriter.join();

    EXPECT_EQ(failures, 0);
    // Every thread's cookie reached the jar and went out with later requests.
    const QByteArray header = CookieJar::instance().cookieHeader(u"127.0.0.1"_s, "/", false);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(header.contains("thread" + QByteArray::number(t) + "=seen")) << t;
    const QList<HttpTestServer::Request> requests = m_server.requests();
    // 16 threads times 12 fetches, one request each: 192.
    ASSERT_EQ(requests.size(), kThreads * kFetches);
    // At least one request carried a thread cookie set by an earlier reply.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.header("Cookie").contains("thread"); }));
}
