#include "PageFetcher.h"

#include "CookieJar.h"
#include "CurlSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

struct UrlDeleter
{
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextDeleter
{
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

constexpr int kRedirectLimit = 15;
// The connection, name look-up and TLS handshake included; the read time-out starts once the request is out.
constexpr long kConnectTimeoutMs = 30000;
// The window is served more often than the promised 250 ms, so a slow step of curl's does not break the promise.
constexpr std::chrono::milliseconds kEventInterval{100};
// How often a waiting fetch asks whether it is cancelled.
constexpr std::chrono::milliseconds kCancelInterval{100};
// A response whose headers run past this is not a web page.
constexpr qsizetype kMaxHeaderBytes = 1024 * 1024;

void appendHeader(CurlList& list, const QByteArray& line)
{
    curl_slist* extended = curl_slist_append(list.get(), line.constData());
    if (!extended)
        throw std::bad_alloc();
    (void)list.release();
    list.reset(extended);
}

// The parts of an address that the request needs, as curl's own parser sees them.
struct Address
{
    QByteArray url;
    QByteArray scheme;
    QString host;
    QByteArray path;
    QByteArray port; // the one the request goes to, also when the address names none
};

QByteArray urlPart(CURLU* handle, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK)
        return {};
    const CurlText owner(text);
    return QByteArray(text);
}

// url taken relative to base when base is given. Nothing for a text that is no address or names another scheme.
std::optional<Address> parseAddress(const QByteArray& url, const QByteArray& base = {})
{
    const UrlHandle handle(curl_url());
    if (!handle)
        throw std::bad_alloc();
    // The flags with which curl itself follows a redirect: blanks and bytes above 127 in a target are escaped.
    const unsigned int flags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;
    if (!base.isEmpty() && curl_url_set(handle.get(), CURLUPART_URL, base.constData(), flags) != CURLUE_OK)
        return std::nullopt;
    if (url.contains('\0') || curl_url_set(handle.get(), CURLUPART_URL, url.constData(), flags) != CURLUE_OK)
        return std::nullopt;
    Address address;
    address.scheme = urlPart(handle.get(), CURLUPART_SCHEME).toLower();
    if (address.scheme != "http" && address.scheme != "https")
        return std::nullopt;
    address.url = urlPart(handle.get(), CURLUPART_URL);
    address.host = QString::fromUtf8(urlPart(handle.get(), CURLUPART_HOST));
    address.path = urlPart(handle.get(), CURLUPART_PATH);
    char* port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const CurlText owner(port);
        address.port = port;
    }
    if (address.url.isEmpty() || address.host.isEmpty())
        return std::nullopt;
    return address;
}

int statusCode(QByteArrayView statusLine)
{
    const QList<QByteArray> words = statusLine.toByteArray().split(' ');
    int index = 0;
    for (const QByteArray& word : words) {
        if (word.isEmpty())
            continue;
        if (index++ < 1)
            continue;
        const bool decimal =
            word.size() <= 9 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
        return decimal ? word.toInt() : -1;
    }
    return -1;
}

bool isRedirectStatus(int status)
{
    return status >= 300 && status <= 399 && status != 304;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    return line;
}

QByteArrayView trimmedValue(QByteArrayView value)
{
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
        value = value.sliced(1);
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
        value.chop(1);
    return value;
}

// One request and its response; the callbacks of curl write here.
struct Exchange
{
    enum class Body
    {
        NotYet,
        Keep,
        Discard,
    };

    CURL* easy = nullptr;
    QString host;
    FetchBuffer* sink = nullptr;
    qsizetype start = 0;
    qsizetype maxBody = kMaxPageBody;
    Clock::time_point deadline;
    const std::function<bool()>* cancelled = nullptr;
    std::chrono::milliseconds silenceLimit{};
    std::chrono::milliseconds redirectSilenceLimit{};

    // The status line of the response being read; cleared again when it turns out to be an interim 1xx one.
    QByteArray statusLine;
    bool expectStatusLine = true;
    bool headersComplete = false;
    int status = -1;
    std::optional<QByteArray> location;
    Body body = Body::NotYet;
    qsizetype headerBytes = 0;
    qsizetype discarded = 0;

    bool connected = false;
    Clock::time_point lastData;

    bool bodyTooLarge = false;
    bool headersTooLarge = false;
    bool timedOut = false;
    bool pastDeadline = false;
    bool wasCancelled = false;
    CURLcode result = CURLE_OK;
    std::exception_ptr error;

    bool isRedirect() const { return location.has_value() || isRedirectStatus(status); }
};

void headersEnded(Exchange& exchange)
{
    long code = 0;
    curl_easy_getinfo(exchange.easy, CURLINFO_RESPONSE_CODE, &code);
    exchange.expectStatusLine = true;
    if (code >= 100 && code < 200) {
        exchange.statusLine.clear();
        exchange.location.reset();
        return;
    }
    exchange.headersComplete = true;
    exchange.status = statusCode(exchange.statusLine);
    if (exchange.isRedirect()) {
        exchange.body = Exchange::Body::Discard;
        exchange.silenceLimit = exchange.redirectSilenceLimit;
    } else if (exchange.status >= 200 && exchange.status <= 299) {
        exchange.body = Exchange::Body::Keep;
        // Whatever stood behind the body's end is gone, also when the body turns out empty.
        exchange.sink->bytes.truncate(exchange.start);
        // A body of announced length goes into one allocation rather than one grown (and copied) step by step. The
        // limit bounds what a false announcement can make us set aside.
        curl_off_t announced = -1;
        curl_easy_getinfo(exchange.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && announced <= exchange.maxBody)
            exchange.sink->bytes.reserve(exchange.start + static_cast<qsizetype>(announced));
    } else {
        exchange.body = Exchange::Body::Discard;
    }
}

// Exceptions must not cross curl's C frames: they are kept and raised again once curl has returned.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    try {
        exchange.lastData = Clock::now();
        // The trailer of a chunked body comes here too; nothing in it counts.
        if (exchange.headersComplete)
            return length;
        exchange.headerBytes += static_cast<qsizetype>(length);
        if (exchange.headerBytes > kMaxHeaderBytes) {
            exchange.headersTooLarge = true;
            return 0;
        }
        const QByteArrayView line = withoutLineEnd(QByteArrayView(data, static_cast<qsizetype>(length)));
        if (exchange.expectStatusLine) {
            exchange.statusLine = line.toByteArray();
            exchange.location.reset();
            exchange.expectStatusLine = false;
            return length;
        }
        if (line.isEmpty()) {
            headersEnded(exchange);
            return length;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return length;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = trimmedValue(line.sliced(colon + 1));
        if (name == "location" && !exchange.location)
            exchange.location = value.toByteArray();
        else if (name == "set-cookie" || name == "set-cookie2")
            CookieJar::instance().addCookie(value, exchange.host);
        return length;
    } catch (...) {
        exchange.error = std::current_exception();
        return 0;
    }
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    const auto bytes = static_cast<qsizetype>(length);
    try {
        exchange.lastData = Clock::now();
        switch (exchange.body) {
        case Exchange::Body::Keep: {
            QByteArray& buffer = exchange.sink->bytes;
            if (buffer.size() - exchange.start + bytes > exchange.maxBody) {
                exchange.bodyTooLarge = true;
                return 0;
            }
            buffer.append(data, bytes);
            break;
        }
        case Exchange::Body::Discard:
            // Nothing of it is used; an endless one is cut off without failing the response.
            exchange.discarded += bytes;
            if (exchange.discarded > kMaxPageBody)
                return 0;
            break;
        case Exchange::Body::NotYet:
            break;
        }
        return length;
    } catch (...) {
        exchange.error = std::current_exception();
        return 0;
    }
}

int onConnected(void* user, char*, char*, int, int)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.connected = true;
    exchange.lastData = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Runs one transfer to its end, a failure or the read time-out. The multi interface serves both kinds of caller:
// its waits are short enough to measure the silence to the millisecond and to let the GUI thread serve its window.
void transfer(CURLM* multi, Exchange& exchange, bool serveEvents)
{
    if (curl_multi_add_handle(multi, exchange.easy) != CURLM_OK)
        return;
    // Also when an event handler throws.
    const auto remove = [multi](CURL* easy) { curl_multi_remove_handle(multi, easy); };
    const std::unique_ptr<CURL, decltype(remove)> added(exchange.easy, remove);
    auto lastEvents = Clock::now();
    for (;;) {
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                exchange.result = message->data.result;
        }
        if (exchange.error || performed != CURLM_OK || running == 0)
            break;
        const auto now = Clock::now();
        if (now >= exchange.deadline) {
            exchange.pastDeadline = true;
            break;
        }
        if (exchange.cancelled && *exchange.cancelled && (*exchange.cancelled)()) {
            exchange.wasCancelled = true;
            break;
        }
        std::chrono::milliseconds wait = std::min<std::chrono::milliseconds>(
            kCancelInterval, std::chrono::ceil<std::chrono::milliseconds>(exchange.deadline - now));
        if (exchange.connected) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.lastData);
            if (silent >= exchange.silenceLimit) {
                exchange.timedOut = true;
                break;
            }
            wait = std::min(wait, exchange.silenceLimit - silent);
        }
        if (serveEvents)
            wait = std::min(wait, kEventInterval);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<qint64>(wait.count(), 1)), nullptr);
        if (serveEvents && Clock::now() - lastEvents >= kEventInterval) {
            QCoreApplication::processEvents();
            lastEvents = Clock::now();
        }
    }
}

// Why a response did not get as far as its status line, in the words a user of the scanner panel knows.
QString networkFailure(const Exchange& exchange, const QString& server)
{
    switch (exchange.result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return u"unknown host (%1)"_s.arg(server);
    case CURLE_COULDNT_CONNECT:
        return u"connection refused (%1)"_s.arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return u"no connection within %1 s (%2)"_s.arg(kConnectTimeoutMs / 1000).arg(server);
    case CURLE_OK:
        break;
    default:
        return u"%1 (%2)"_s.arg(QString::fromUtf8(curl_easy_strerror(exchange.result)).toLower(), server);
    }
    if (exchange.timedOut)
        return u"no answer within %1 s (%2)"_s
            .arg(std::chrono::ceil<std::chrono::seconds>(exchange.silenceLimit).count())
            .arg(server);
    return u"no answer (%1)"_s.arg(server);
}

// A thread's curl handles, kept from one fetch to the next: making a multi handle opens a socket pair, and a scanner
// fetches a page every few seconds. Only the handles are kept, never a connection.
struct KeptHandles
{
    CurlEasy easy;
    CurlMulti multi;
    bool inUse = false;
};

thread_local KeptHandles t_keptHandles;

// The handles of one fetch: the thread's kept ones, or handles of its own where those are in use (an event handler
// fetching while the GUI thread waits for a fetch) or where the fetch brings name look-up entries, which curl would
// keep in its cache for the thread's later fetches.
class FetchHandles
{
public:
    explicit FetchHandles(bool keepable)
    {
        KeptHandles& kept = t_keptHandles;
        if (keepable && !kept.inUse) {
            if (kept.easy && kept.multi) {
                curl_easy_reset(kept.easy.get());
            } else {
                kept.easy.reset(curl_easy_init());
                kept.multi.reset(curl_multi_init());
            }
            m_kept = &kept;
            kept.inUse = true;
            m_easy = kept.easy.get();
            m_multi = kept.multi.get();
        } else {
            m_ownEasy.reset(curl_easy_init());
            m_ownMulti.reset(curl_multi_init());
            m_easy = m_ownEasy.get();
            m_multi = m_ownMulti.get();
        }
        if (!m_easy || !m_multi)
            throw std::bad_alloc();
    }
    ~FetchHandles()
    {
        if (m_kept) {
            // Nothing of this fetch's options may point into it once it has returned.
            curl_easy_reset(m_easy);
            m_kept->inUse = false;
        }
    }
    FetchHandles(const FetchHandles&) = delete;
    FetchHandles& operator=(const FetchHandles&) = delete;

    CURL* easy() const { return m_easy; }
    CURLM* multi() const { return m_multi; }

private:
    KeptHandles* m_kept = nullptr;
    CurlEasy m_ownEasy;
    CurlMulti m_ownMulti;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
};

} // namespace

void releaseFetchHandles()
{
    KeptHandles& kept = t_keptHandles;
    if (!kept.inUse) {
        kept.easy.reset();
        kept.multi.reset();
    }
}

int fetchPage(const QString& url, FetchBuffer& sink, QByteArray& statusLine, const FetchOptions& options,
              QString* failureReason)
{
    statusLine.clear();
    if (failureReason)
        failureReason->clear();
    const auto failed = [failureReason](const QString& reason) {
        if (failureReason)
            *failureReason = reason;
        return -1;
    };
    initialiseCurl();
    const auto deadline = Clock::now() + options.totalTimeout;
    const qsizetype start =
        sink.position >= 0 && sink.position <= sink.bytes.size() ? sink.position : sink.bytes.size();

    std::optional<Address> address = parseAddress(url.toUtf8());
    if (!address)
        return failed(u"not a web address (%1)"_s.arg(QString::fromUtf8(url.toUtf8().left(200))));

    const FetchHandles handles(options.resolve.isEmpty());
    CurlList resolve;
    for (const QString& entry : options.resolve)
        appendHeader(resolve, entry.toUtf8());

    CURL* handle = handles.easy();
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy overrides http_proxy and friends; "*" also keeps all_proxy and no_proxy games out.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(handle, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &onConnected);

    const bool serveEvents = onGuiThread();
    for (int redirects = 0;;) {
        Exchange exchange;
        exchange.easy = handle;
        exchange.host = address->host;
        exchange.sink = &sink;
        exchange.start = start;
        exchange.maxBody = options.maxBody;
        exchange.deadline = deadline;
        exchange.cancelled = &options.cancelled;
        exchange.silenceLimit = options.readTimeout;
        exchange.redirectSilenceLimit = options.redirectBodyTimeout;

        CurlList headers;
        appendHeader(headers, QByteArrayLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
        appendHeader(headers, QByteArrayLiteral("Accept: text/html, */*"));
        appendHeader(headers, QByteArrayLiteral("Accept-Encoding: identity"));
        const QByteArray cookies =
            CookieJar::instance().cookieHeader(address->host, address->path, address->scheme == "https");
        if (!cookies.isEmpty())
            appendHeader(headers, "Cookie: " + cookies);
        appendHeader(headers, QByteArrayLiteral("Expect:"));

        curl_easy_setopt(handle, CURLOPT_URL, address->url.constData());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, &exchange);
        transfer(handles.multi(), exchange, serveEvents);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
        if (exchange.error)
            std::rethrow_exception(exchange.error);

        const QString server = address->host + u':' + QString::fromLatin1(address->port);
        if (exchange.bodyTooLarge || exchange.pastDeadline || exchange.wasCancelled) {
            // Give the memory back: the buffer is reused for every later page.
            sink.bytes.truncate(start);
            sink.bytes.squeeze();
            sink.position = start;
            if (exchange.wasCancelled)
                return failed(u"stopped"_s);
            if (exchange.pastDeadline)
                return failed(u"no complete answer within %1 s (%2)"_s
                                  .arg(std::chrono::ceil<std::chrono::seconds>(options.totalTimeout).count())
                                  .arg(server));
            return failed(u"answer larger than %1 bytes (%2)"_s.arg(options.maxBody).arg(server));
        }
        if (exchange.headersTooLarge)
            return failed(u"headers larger than %1 bytes (%2)"_s.arg(kMaxHeaderBytes).arg(server));
        if (!exchange.headersComplete) {
            // Cut off within the headers: the status line, when one came, is all there is of the response.
            const int status = statusCode(exchange.statusLine);
            if (exchange.statusLine.isEmpty() || (status >= 100 && status <= 199))
                return failed(networkFailure(exchange, server));
            if (status >= 200 && status <= 299) {
                sink.bytes.truncate(start);
                sink.position = start;
            }
            statusLine = exchange.statusLine;
            return status;
        }
        if (exchange.isRedirect() && exchange.location && ++redirects < kRedirectLimit) {
            address = parseAddress(*exchange.location, address->url);
            if (!address)
                return failed(u"redirected to an address that is not http or https (%1)"_s.arg(server));
            sink.bytes.truncate(start);
            sink.position = start;
            continue;
        }
        if (exchange.body == Exchange::Body::Keep)
            sink.position = sink.bytes.size();
        statusLine = exchange.statusLine;
        return exchange.status;
    }
}
