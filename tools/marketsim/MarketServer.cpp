/*
 * Runs the four simulated marketplaces behind one cpp-httplib server. The constructor fills a
 * catalogue for each marketplace and routes every GET and POST to handle. bind picks the port and
 * only then builds each marketplace's pages, with host names that name that port. serve answers
 * requests until stop and refuses to start before a successful bind. handle sends /control/ paths
 * to the control handlers, logs every other request, takes the fault set for its target and asks
 * each marketplace's pages in turn whether the path is theirs; the fault decides how answer sends
 * the body, while a background thread can add listings at a fixed rate.
 */
#include "MarketServer.h"

#include "AutobildPages.h"
#include "AutoscoutPages.h"
#include "MobilePages.h"
#include "PkwPages.h"
#include "SearchQuery.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

constexpr const char* kHtml = "text/html; charset=UTF-8";
constexpr const char* kText = "text/plain; charset=UTF-8";
// Stalled answers hold a worker for ten seconds; enough workers keep the other clients served meanwhile.
constexpr std::size_t kWorkers = 64;
// Upper bound of the count parameter of /control/add, so one request adds at most this many
// listings to a catalogue.
constexpr std::size_t kLargestAdd = 100000;
constexpr std::size_t kLongestTitle = 1000;
// How long a Stall answer stays silent after its first half; kTrickle is the pause before each
// further byte of a Trickle answer.
constexpr auto kStall = std::chrono::seconds(10);
constexpr auto kTrickle = std::chrono::seconds(1);
// Only this many bytes of a Cookie header reach the request log.
constexpr std::size_t kLongestLoggedCookie = 4096;
constexpr std::string_view kSessionCookie = "marketsim_session";

// Reads text as one whole decimal number from lowest to highest, both inclusive. from_chars must
// consume every character, so any of these gives nullopt: empty text, a leading blank or '+',
// trailing letters as in "12a", a value out of range, or a value too big for long long.
std::optional<long long> number(const std::string& text, long long lowest, long long highest)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// Sets status and body, and fault picks how the body is sent. Trickle, Stall and Reset replace
// plain content with a content provider that owns the body through a shared_ptr, because the
// provider runs after this function has returned. Every other mode sends the body whole.
void answer(httplib::Response& response, int status, std::string body, const char* type, FaultTable::Mode fault)
{
    response.status = status;
    if (fault == FaultTable::Mode::Trickle) {
        const auto shared = std::make_shared<const std::string>(std::move(body));
        response.set_content_provider(shared->size(), type,
                                      [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          // One byte per call, with a sleep before every byte but
                                          // the first, so a body of n bytes takes about n-1
                                          // seconds.
                                          if (offset > 0)
                                              std::this_thread::sleep_for(kTrickle);
                                          return sink.write(shared->data() + offset, 1);
                                      });
        return;
    }
    if (fault != FaultTable::Mode::Stall && fault != FaultTable::Mode::Reset) {
        response.set_content(std::move(body), type);
        return;
    }
    // Half the body goes out at once; then the connection is either closed or left silent before the rest.
    const auto shared = std::make_shared<const std::string>(std::move(body));
    // Integer half: a 101-byte body sends 50 bytes at once, and a 1-byte body sends nothing before
    // the pause.
    const std::size_t half = shared->size() / 2;
    response.set_content_provider(
        shared->size(), type, [shared, half, fault](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // The first call, at offset 0, writes up to half; the next call comes at offset half
            // for the rest.
            if (offset < half)
                return sink.write(shared->data() + offset, half - offset);
            // Returning false aborts the transfer, so a Reset answer ends with the connection
            // dropped in the middle of the body.
            if (fault == FaultTable::Mode::Reset)
                return false;
            // After the pause the whole remainder goes out in one write.
            std::this_thread::sleep_for(kStall);
            return sink.write(shared->data() + offset, length);
        });
}

// Answers 400 with message and a newline as plain text. The control handlers return with it at the
// first bad parameter, before anything of that request takes effect.
void refuse(httplib::Response& response, const std::string& message)
{
    response.status = 400;
    response.set_content(message + "\n", kText);
}

// Turns tab, CR and LF into blanks so a value fits in one field of a tab-separated, line-per-entry
// text; all other bytes stay as they are.
std::string withoutControlCharacters(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

MarketServer::MarketServer(Options options)
    : m_options(std::move(options)), m_padding(m_options.paddingBytes), m_server(std::make_unique<httplib::Server>())
{
    for (const Marketplace marketplace : allMarketplaces) {
        Market& market = m_markets[marketplaceIndex(marketplace)];
        market.catalogue = std::make_unique<Catalogue>(m_options.seed, marketplace);
        market.catalogue->add(m_options.listings);
    }
    // A pool of kWorkers threads replaces the library's default task queue.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // An idle keep-alive connection is closed after two seconds.
    m_server->set_keep_alive_timeout(2);
    m_server->set_tcp_nodelay(true);
    // The library refuses request bodies larger than 64 KiB.
    m_server->set_payload_max_length(64 * 1024);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Every path, GET or POST, reaches handle, which does all the routing itself.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
}

MarketServer::~MarketServer() = default;

namespace {

// Debian's cpp-httplib is a compiled library that listens with a queue of 5 connections. Two hundred scanners that
// connect at once would overflow it, and every refused connection would be tried again by the client only after a
// second: the benchmarks would measure the simulator, not the watcher. Listening again on the same socket widens
// the queue; the library offers no other way to the socket, so it is found among the open descriptors.
void widenListenQueue(int port)
{
    // Descriptors are tried from 0 up to the soft open-file limit, capped at 65536, or up to 1024
    // when the limit cannot be read.
    rlimit limit{};
    const int highest =
        getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536)) : 1024;
    for (int fd = 0; fd < highest; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        // Skips descriptors that are closed, are not sockets, or do not listen.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
            continue;
        sockaddr_in address{};
        socklen_t addressLength = sizeof address;
        // Only an IPv4 socket on this port is listened on again, with the system's largest
        // backlog.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            ::listen(fd, SOMAXCONN);
    }
}

} // namespace

int MarketServer::bind(int port)
{
    // Port 0 lets the library choose a free port and return it; otherwise the success of
    // bind_to_port becomes the port or -1. Both bind only to the loopback address.
    const int bound =
        port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return -1;
    // Runs right after binding, while the socket already listens but before serve starts
    // accepting.
    widenListenQueue(bound);
    if (m_options.hostName.empty())
        m_options.hostName = "127.0.0.1:" + std::to_string(bound);
    // The Autobild and Pkw readers tell the picture from the detail link by its host: it must differ from the
    // listing host, and "localhost" reaches the same server.
    if (m_options.imageHostName.empty())
        m_options.imageHostName = "localhost:" + std::to_string(bound);
    if (m_options.imageHostName == m_options.hostName)
        m_options.imageHostName = "127.0.0.1:" + std::to_string(bound);
    // Every marketplace's pages are created here, once the host names are final; before a
    // successful bind they are null.
    m_markets[marketplaceIndex(Marketplace::Mobile)].pages = std::make_unique<MobilePages>(m_options.hostName);
    m_markets[marketplaceIndex(Marketplace::Autoscout24)].pages = std::make_unique<AutoscoutPages>(m_options.hostName);
    m_markets[marketplaceIndex(Marketplace::Autobild)].pages =
        std::make_unique<AutobildPages>(m_options.hostName, m_options.imageHostName);
    m_markets[marketplaceIndex(Marketplace::Pkw)].pages =
        std::make_unique<PkwPages>(m_options.hostName, m_options.imageHostName);
    return bound;
}

bool MarketServer::serve()
{
    // Without a successful bind the pages are null and handle would dereference them, so nothing
    // is served.
    if (!m_markets.front().pages)
        return false;
    // The rate thread starts only for a positive rate, and it adds listings while
    // listen_after_bind blocks this thread.
    if (m_options.ratePerMinute > 0)
        m_rateThread = std::jthread([this](std::stop_token stop) { addAtRate(std::move(stop)); });
    const bool served = m_server->listen_after_bind();
    // Assigning an empty jthread requests stop on the rate thread and joins it, so no listing is
    // added after serve returns.
    m_rateThread = {};
    return served;
}

void MarketServer::stop()
{
    m_server->stop();
}

void MarketServer::addAtRate(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    // Seconds between additions: a rate of 30 per minute gives 2 s, and 0.5 per minute gives 120
    // s.
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 / m_options.ratePerMinute));
    auto next = Clock::now() + interval;
    // The mutex and the condition variable are local and never notified; they only give a sleep
    // that a stop request can cut short.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
        // The always-false predicate makes the wait end only at next or on a stop request.
        wake.wait_until(lock, stop, next, [] { return false; });
        if (stop.stop_requested())
            return;
        // Each tick adds one listing to every catalogue.
        for (Market& market : m_markets)
            market.catalogue->add(1);
        // Advancing from the previous deadline rather than from now keeps the rate even when
        // adding takes time.
        next += interval;
    }
}

void MarketServer::handle(const httplib::Request& request, httplib::Response& response)
{
    // Control requests bypass the log, the faults and the session cookie.
    if (request.path.starts_with("/control/")) {
        handleControl(request, response);
        return;
    }
    // A hostile client's header must not bloat the log.
    m_log.add(request.method + " " + request.target,
              withoutControlCharacters(request.get_header_value("Cookie").substr(0, kLongestLoggedCookie)));
    // The fault table is asked with the full target, query string included, before any routing.
    const FaultTable::Mode fault = m_faults.take(request.target);
    const MarketPages& anyPages = *m_markets.front().pages;
    // A 500 answer goes out whole, whatever else the fault would do.
    if (fault == FaultTable::Mode::ServerError) {
        answer(response, 500, anyPages.serverErrorPage(), kHtml, FaultTable::Mode::None);
        return;
    }
    // Pictures are routed after the fault lookup, so every fault mode applies to them too.
    if (request.path.starts_with("/pictures/")) {
        handlePicture(request, response, fault);
        return;
    }

    // Empty keeps the status but leaves out content: an empty form, a result page built from an
    // empty Page, or a detail page without phone numbers.
    const bool empty = fault == FaultTable::Mode::Empty;
    const std::size_t question = request.target.find('?');
    // The query is the raw text after the first '?': for "/x?a=1" it is "a=1".
    const SearchQuery query(question == std::string::npos ? std::string_view()
                                                          : std::string_view(request.target).substr(question + 1));
    // A target that ends in a bare '?' counts as having no query: "/x?" gives false.
    const bool withQuery = question != std::string::npos && question + 1 < request.target.size();
    const std::string idParameter = request.get_param_value("id");
    // Marketplaces are asked in the order of m_markets, Mobile first, and the first whose pages
    // claim the path answers. Within each marketplace the search form is tried first, then the
    // result page, then the detail page.
    for (const Market& market : m_markets) {
        if (market.pages->isSearchForm(request.path, withQuery)) {
            setSessionCookie(request, response);
            answer(response, 200, empty ? std::string() : market.pages->searchFormPage(), kHtml, fault);
            return;
        }
        if (const auto asked = market.pages->resultRequest(request.path, query, m_options.pageSize)) {
            Catalogue::Page page =
                empty ? Catalogue::Page{}
                      : market.catalogue->page(asked->order, asked->pageNumber, asked->pageSize, asked->filter);
            // Loop makes the forward link of every page after the first point one page back: page
            // 3 links on to 2 and page 2 to 1. Page 1's own forward link to 2, when it has one,
            // closes the circle.
            if (fault == FaultTable::Mode::Loop && page.pageNumber > 1) {
                page.hasNext = true;
                page.forwardPageNumber = page.pageNumber - 1;
            }
            std::string html = market.pages->resultPage(query, page);
            // Padding goes only into result pages.
            m_padding.insertInto(html);
            setSessionCookie(request, response);
            answer(response, 200, std::move(html), kHtml, fault);
            return;
        }
        if (const auto id = market.pages->detailId(request.path, idParameter)) {
            // A path this marketplace claims, but with no such listing, gets that marketplace's
            // own not-found page.
            if (const auto listing = market.catalogue->find(*id))
                answer(response, 200, market.pages->detailPage(*listing, !empty), kHtml, fault);
            else
                answer(response, 404, market.pages->notFoundPage(), kHtml, fault);
            return;
        }
    }
    // No marketplace claimed the path, so the first marketplace's not-found page answers, with the
    // fault mode still applied.
    answer(response, 404, anyPages.notFoundPage(), kHtml, fault);
}

void MarketServer::setSessionCookie(const httplib::Request& request, httplib::Response& response)
{
    // A client that sends its session back keeps it, so a test can follow one cookie from the form to later
    // fetches; anything unusual in it gets a fresh one.
    std::string session;
    const std::string cookies = request.get_header_value("Cookie");
    const std::string prefix = std::string(kSessionCookie) + "=";
    // Takes the first "marketsim_session=" that starts the header or follows a blank or ';', so
    // "xmarketsim_session=..." is passed over. In "theme=dark; marketsim_session=s7" the value is
    // "s7".
    for (std::size_t at = cookies.find(prefix); at != std::string::npos; at = cookies.find(prefix, at + 1)) {
        if (at > 0 && cookies[at - 1] != ' ' && cookies[at - 1] != ';')
            continue;
        const std::size_t begin = at + prefix.size();
        // The value runs to the next ';' or to the end of the header; any trailing blanks stay
        // part of it.
        const std::size_t end = std::min(cookies.find(';', begin), cookies.size());
        session = cookies.substr(begin, end - begin);
        break;
    }
    // A session is kept only when it has 1 to 40 ASCII letters or digits, so "abc " or a value of
    // 41 characters gets a fresh one.
    const bool usable =
        !session.empty() && session.size() <= 40 && std::all_of(session.begin(), session.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    // Fresh sessions are "s1", "s2" and so on, from an atomic counter, so concurrent requests get
    // different numbers.
    if (!usable)
        session = "s" + std::to_string(++m_sessions);
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; Path=/");
}

void MarketServer::handlePicture(const httplib::Request& request, httplib::Response& response, FaultTable::Mode fault)
{
    // "/pictures/<id>.jpg", the extension in either case; Autoscout24's larger picture under "/pictures/big/".
    std::string name = request.path.substr(10);
    if (name.starts_with("big/"))
        name.erase(0, 4);
    // The extension runs from the first dot, so "7.jpg.jpg" has ".jpg.jpg" and is refused, as is a
    // name with no dot.
    const std::size_t dot = name.find('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const auto id =
        dot == std::string::npos ? std::nullopt : number(name.substr(0, dot), 0, std::numeric_limits<long long>::max());
    std::optional<Listing> listing;
    // The first catalogue in the order of m_markets that holds the number supplies the listing.
    if (id && (extension == ".jpg" || extension == ".JPG"))
        for (const Market& market : m_markets)
            if (!listing)
                listing = market.catalogue->find(static_cast<std::uint64_t>(*id));
    // A listing without a picture answers 404 like an unknown one, and Empty sends a 200 with no
    // bytes.
    if (listing && listing->picture != Listing::Picture::None)
        answer(response, 200, fault == FaultTable::Mode::Empty ? std::string() : *m_pictures.jpeg(*listing),
               "image/jpeg", fault);
    else
        answer(response, 404, m_markets.front().pages->notFoundPage(), kHtml, fault);
}

void MarketServer::handleControl(const httplib::Request& request, httplib::Response& response)
{
    // Only the exact value "1" turns on the log's times or cookies; any other value leaves them
    // off.
    if (request.path == "/control/log") {
        response.set_content(
            m_log.text(request.get_param_value("times") == "1", request.get_param_value("cookies") == "1"), kText);
        return;
    }
    if (request.path == "/control/reset-log") {
        m_log.clear();
        response.set_content("ok\n", kText);
        return;
    }
    if (request.path == "/control/fault") {
        setFault(request, response);
        return;
    }
    if (request.path != "/control/add" && request.path != "/control/listings") {
        response.status = 404;
        response.set_content("unknown control address; known: /control/add, /control/log, /control/reset-log, "
                             "/control/fault, /control/listings\n",
                             kText);
        return;
    }
    // Without a market parameter the request applies to Mobile; an unknown name is refused with
    // the list of names.
    const auto marketplace = request.has_param("market") ? marketplaceNamed(request.get_param_value("market"))
                                                         : std::optional(Marketplace::Mobile);
    if (!marketplace)
        return refuse(response, "market: mobile, autoscout24, autobild or pkw");
    Market& market = m_markets[marketplaceIndex(*marketplace)];
    if (request.path == "/control/add") {
        addListings(request, response, market);
        return;
    }
    std::string text;
    // The whole catalogue, newest first, with one describe line per listing.
    for (const Listing& listing : market.catalogue->newestFirst())
        text.append(describe(listing, *market.pages));
    response.set_content(std::move(text), kText);
}

void MarketServer::addListings(const httplib::Request& request, httplib::Response& response, Market& market)
{
    // Each parameter is checked in turn and fills overrides; the first bad one refuses the request
    // before anything is added.
    Catalogue::Overrides overrides;
    // Without count one listing is added; a given count must lie from 1 to kLargestAdd.
    std::size_t count = 1;
    if (request.has_param("count")) {
        const auto value = number(request.get_param_value("count"), 1, kLargestAdd);
        if (!value)
            return refuse(response, "count: a number from 1 to " + std::to_string(kLargestAdd));
        count = static_cast<std::size_t>(*value);
    }
    if (request.has_param("copies")) {
        const auto value = number(request.get_param_value("copies"), 1, Catalogue::maximumCopies);
        if (!value)
            return refuse(response, "copies: a number from 1 to " + std::to_string(Catalogue::maximumCopies));
        overrides.copies = static_cast<int>(*value);
    }
    if (request.has_param("title")) {
        const std::string title = request.get_param_value("title");
        if (title.empty() || title.size() > kLongestTitle)
            return refuse(response, "title: 1 to " + std::to_string(kLongestTitle) + " bytes");
        // It would end the listing's script entry early.
        if (market.catalogue->marketplace() == Marketplace::Autoscout24 && title.find(");") != std::string::npos)
            return refuse(response, "title: no \");\" on Autoscout24");
        overrides.titleHtml = title;
    }
    if (request.has_param("price")) {
        const std::string text = request.get_param_value("price");
        // "none" is tested before the number, so it removes the price, while "0" is a price of
        // zero euros.
        const auto value = number(text, 0, Catalogue::maximumPrice);
        if (text == "none")
            overrides.withoutPrice = true;
        else if (value)
            overrides.price = static_cast<int>(*value);
        else
            return refuse(response, "price: none, or euros from 0 to " + std::to_string(Catalogue::maximumPrice));
    }
    if (request.has_param("mileage")) {
        const std::string text = request.get_param_value("mileage");
        const auto value = number(text, 0, Catalogue::maximumMileage);
        if (text == "none")
            overrides.withoutMileage = true;
        else if (value)
            overrides.mileage = static_cast<int>(*value);
        else
            return refuse(response, "mileage: none, or km from 0 to " + std::to_string(Catalogue::maximumMileage));
    }
    if (request.has_param("picture")) {
        const std::string text = request.get_param_value("picture");
        if (text == "none")
            overrides.picture = Listing::Picture::None;
        else if (text == "jpg")
            overrides.picture = Listing::Picture::LowerCaseJpg;
        else if (text == "JPG")
            overrides.picture = Listing::Picture::UpperCaseJpg;
        else
            return refuse(response, "picture: none, jpg or JPG");
    }
    if (request.has_param("picture-size")) {
        const auto value =
            number(request.get_param_value("picture-size"), Pictures::smallestBytes, Pictures::largestBytes);
        if (!value)
            return refuse(response, "picture-size: bytes from " + std::to_string(Pictures::smallestBytes) + " to " +
                                        std::to_string(Pictures::largestBytes));
        overrides.pictureBytes = static_cast<std::size_t>(*value);
    }
    // phone2 is read only after phone1: without phone1 the loop stops and phone2 is ignored.
    for (const char* name : {"phone1", "phone2"}) {
        if (!request.has_param(name))
            break;
        const std::string phone = request.get_param_value(name);
        // Allowed are digits, '+', parentheses and blanks, 1 to 40 bytes: "+49 (0)30 1234" passes,
        // "030-1234" does not.
        if (phone.empty() || phone.size() > 40 || phone.find_first_not_of("+0123456789() ") != std::string::npos)
            return refuse(response, std::string(name) + ": digits, blanks, \"+\" and \"(0)\", at most 40");
        overrides.phones.push_back(phone);
    }
    if (request.has_param("phones")) {
        // phones takes 0, 1 or 2 and is stored as phoneCount beside any numbers given as phone1
        // and phone2.
        const auto value = number(request.get_param_value("phones"), 0, 2);
        if (!value)
            return refuse(response, "phones: 0, 1 or 2");
        overrides.phoneCount = static_cast<int>(*value);
    }
    std::string text;
    // The answer describes exactly the listings this call added, in the order add returns them.
    for (const Listing& listing : market.catalogue->add(count, overrides))
        text.append(describe(listing, *market.pages));
    response.set_content(std::move(text), kText);
}

void MarketServer::setFault(const httplib::Request& request, httplib::Response& response)
{
    // A missing or unknown mode is refused before anything changes.
    const auto mode = FaultTable::parse(request.get_param_value("mode"));
    if (!mode)
        return refuse(response, "mode: 500, stall, reset, empty, trickle, loop or none");
    std::uint64_t count = 0;
    // A given count must be at least 1; without it, 0 is passed to set.
    if (request.has_param("count")) {
        const auto value = number(request.get_param_value("count"), 1, std::numeric_limits<long long>::max());
        if (!value)
            return refuse(response, "count: a number of requests, at least 1");
        count = static_cast<std::uint64_t>(*value);
    }
    // mode=none without a path clears every fault, and with a path it is set like any other mode.
    // Any other mode without a path applies to "/".
    if (*mode == FaultTable::Mode::None && !request.has_param("path"))
        m_faults.clearAll();
    else
        m_faults.set(request.has_param("path") ? request.get_param_value("path") : std::string("/"), *mode, count);
    response.set_content("ok\n", kText);
}

std::string MarketServer::describe(const Listing& listing, const MarketPages& pages)
{
    // One line per listing, tab-separated: number, title as a reader sees it, price, mileage, registration,
    // postal code, picture address, picture bytes, phone numbers; empty fields where there is nothing.
    std::string line = std::to_string(listing.id);
    // Uses listing.title, not titleHtml, with tabs and line breaks turned into blanks so the line
    // keeps its fields.
    line.append("\t").append(withoutControlCharacters(listing.title));
    line.append("\t").append(listing.price ? std::to_string(*listing.price) : std::string());
    line.append("\t").append(listing.mileage ? std::to_string(*listing.mileage) : std::string());
    line.append("\t").append(pages.registration(listing));
    line.append("\t").append(listing.postalCode);
    line.append("\t").append(pages.pictureUrl(listing));
    // With no picture the bytes field is "0", not empty, whatever pictureBytes holds.
    line.append("\t").append(listing.picture == Listing::Picture::None ? std::string("0")
                                                                       : std::to_string(listing.pictureBytes));
    const std::vector<std::string> phones = pages.phones(listing);
    // There are always two phone fields, so every line has ten fields; a third number would be
    // left out.
    for (std::size_t i = 0; i < 2; ++i)
        line.append("\t").append(i < phones.size() ? phones[i] : std::string());
    line.push_back('\n');
    return line;
}
