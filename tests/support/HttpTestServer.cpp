#include "support/HttpTestServer.h"

#include <QString>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checked before each read of up to 4096 bytes, so a head can reach just under 4 KiB past this
// before reading stops.
constexpr qsizetype kMaxRequestHead = 64 * 1024;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the kernel pick a free port, which boundPort reads back after bind.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// Lines without a colon, or starting with one, are dropped. The name is kept as sent and the value
// trimmed, so "Host:  a " gives ("Host", "a").
QList<std::pair<QByteArray, QByteArray>> parseHeaders(const QList<QByteArray>& lines)
{
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

} // namespace

HttpTestServer::Reply HttpTestServer::Reply::withBody(const QByteArray& status, const QByteArray& body,
                                                      const QList<QByteArray>& headers)
{
    Reply reply;
    reply.raw = "HTTP/1.1 " + status + "\r\n";
    for (const QByteArray& header : headers)
        reply.raw += header + "\r\n";
    // The length is taken from body, so body "ab" gives "Content-Length: 2".
    reply.raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return reply;
}

HttpTestServer::Reply HttpTestServer::Reply::chunked(const QByteArray& body, qsizetype chunkSize)
{
    Reply reply;
    reply.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Sizes are written in hex. A 20-byte body with chunkSize 16 gives "10" with 16 bytes, then
    // "4" with 4 bytes, then the zero chunk and a trailer.
    for (qsizetype at = 0; at < body.size(); at += chunkSize) {
        const QByteArray chunk = body.mid(at, chunkSize);
        reply.raw += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    reply.raw += "0\r\nX-Trailer: HTTP/1.1 500 Not a status line\r\n\r\n";
    return reply;
}

HttpTestServer::Reply HttpTestServer::Reply::untilClose(const QByteArray& body)
{
    Reply reply;
    reply.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
    return reply;
}

HttpTestServer::Reply HttpTestServer::Reply::redirect(const QByteArray& status, const QByteArray& location,
                                                      const QList<QByteArray>& headers)
{
    QList<QByteArray> all = headers;
    // Location goes before the caller's headers.
    all.prepend("Location: " + location);
    return withBody(status, "<html>moved: a redirect's own body</html>", all);
}

QByteArray HttpTestServer::Request::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        // The first matching header wins, even if a later one has the same name.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpTestServer::Request::hasHeader(QByteArrayView name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer()
    : m_notFound(std::make_shared<const Reply>(Reply::withBody("404 Not Found", "no such page")))
{
    if (pipe(m_stopPipe) != 0)
        throw std::runtime_error("pipe failed");
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const sockaddr_in address = loopback(0);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 128) != 0)
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    m_port = boundPort(m_listener);
    // Started last, so the listener, port and pipe it uses are already set.
    m_acceptor = std::thread([this] { acceptConnections(); });
}

HttpTestServer::~HttpTestServer()
{
    const char stop = 's';
    (void)!write(m_stopPipe[1], &stop, 1);
    // The acceptor is joined first, so no connection thread is added to m_connections while they
    // are joined below.
    m_acceptor.join();
    {
        std::lock_guard guard(m_connectionsLock);
        for (std::thread& connection : m_connections)
            connection.join();
    }
    // Descriptors are closed only after every thread that polls them has ended.
    close(m_listener);
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
}

QByteArray HttpTestServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_port) + path;
}

QString HttpTestServer::urlText(const QByteArray& path) const
{
    return QString::fromLatin1(url(path));
}

void HttpTestServer::setReply(const QByteArray& target, const Reply& reply)
{
    std::lock_guard guard(m_lock);
    // The stored reply gets its own bytes. Replacing a target swaps the pointer, and a thread
    // already holding the old reply keeps it alive.
    Reply own = reply;
    own.raw.detach();
    m_replies.insert(target, std::make_shared<const Reply>(std::move(own)));
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void HttpTestServer::clearRequests()
{
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

quint16 HttpTestServer::unusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    const quint16 port = boundPort(fd);
    // Bound but never listening: connections to it are refused while it stays open, so keep it for the process.
    static std::vector<int> keptOpen;
    static std::mutex keptLock;
    std::lock_guard guard(keptLock);
    keptOpen.push_back(fd);
    return port;
}

bool HttpTestServer::waitReadable(int fd) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // False on a poll error, and whenever the stop pipe is readable, even if fd is readable
        // too.
        return ready > 0 && fds[1].revents == 0;
    }
}

void HttpTestServer::acceptConnections()
{
    while (waitReadable(m_listener)) {
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard guard(m_connectionsLock);
        // Threads build up here until the destructor joins them.
        m_connections.emplace_back([this, client] { serve(client); });
    }
}

void HttpTestServer::serve(int client)
{
    QByteArray head;
    qsizetype end = -1;
    char chunk[4096];
    // Ends on a complete head, the size cap, a stop, end of stream, or a read error.
    while (end < 0 && head.size() < kMaxRequestHead && waitReadable(client)) {
        const ssize_t got = recv(client, chunk, sizeof(chunk), 0);
        if (got <= 0)
            break;
        head.append(chunk, got);
        // A TLS handshake or other binary talk: hang up at once, as a real HTTP server would answer it.
        if (!std::isalpha(static_cast<unsigned char>(head.front())))
            break;
        end = head.indexOf("\r\n\r\n");
    }
    // A connection without a complete head is closed unanswered and not recorded.
    if (end < 0) {
        close(client);
        return;
    }

    QList<QByteArray> lines = head.left(end).split('\n');
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Missing parts become empty through value(), so "GET /" leaves version empty.
    const QList<QByteArray> requestLine = lines.takeFirst().split(' ');
    Request request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.version = requestLine.value(2);
    request.headers = parseHeaders(lines);

    std::shared_ptr<const Reply> found;
    {
        std::lock_guard guard(m_lock);
        m_requests.append(request);
        // An unknown target yields a null pointer and falls back to m_notFound.
        found = m_replies.value(request.target);
    }
    const Reply& reply = found ? *found : *m_notFound;

    // For example, stallAfter 10 on a 100-byte raw sends 10 bytes. A stallAfter beyond raw sends
    // everything and still stalls.
    const QByteArrayView out = reply.stallAfter >= 0
                                   ? QByteArrayView(reply.raw).first(std::min(reply.stallAfter, reply.raw.size()))
                                   : QByteArrayView(reply.raw);
    qsizetype sent = 0;
    while (sent < out.size()) {
        if (reply.trickleMs > 0 && sent > 0) {
            pollfd stop{m_stopPipe[0], POLLIN, 0};
            // poll returns 0 when the pause runs out, and anything else means stop or an error.
            if (poll(&stop, 1, reply.trickleMs) != 0)
                break;
        }
        pollfd fds[2] = {{client, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents != 0)
            break;
        const qsizetype portion = reply.trickleMs > 0 ? 1 : out.size() - sent;
        const ssize_t written =
            send(client, out.constData() + sent, static_cast<size_t>(portion), MSG_NOSIGNAL | MSG_DONTWAIT);
        // MSG_DONTWAIT can fail with EAGAIN; the loop then polls again. MSG_NOSIGNAL keeps a
        // client's hang-up from raising SIGPIPE.
        if (written < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (written <= 0)
            break;
        sent += written;
    }
    if (reply.stallAfter >= 0) {
        // Silent until the client hangs up.
        while (waitReadable(client) && recv(client, chunk, sizeof(chunk), 0) > 0) {
        }
    }
    if (reply.reset) {
        const linger abortive{1, 0};
        // A linger time of zero makes close abort the connection with a reset.
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    }
    close(client);
}
