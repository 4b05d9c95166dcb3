#include "support/MarketSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

MarketSim::MarketSim(QString program) : m_program(std::move(program)) {}

MarketSim::~MarketSim()
{
    stop();
}

bool MarketSim::start(QStringList arguments)
{
    // Appended after the caller's options.
    arguments << u"--port"_s << u"0"_s;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave a server behind that holds its output open.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(m_program, arguments);
    QByteArray output;
    // Collects output until a newline arrives. After 20 seconds without output it returns false,
    // leaving the child running until stop.
    while (!output.contains('\n')) {
        if (!m_process.waitForReadyRead(20000))
            return false;
        output += m_process.readAllStandardOutput();
    }
    const QByteArray prefix = "listening on 127.0.0.1:";
    if (!output.startsWith(prefix))
        return false;
    m_port = static_cast<quint16>(output.mid(prefix.size()).trimmed().toUInt());
    return m_port != 0;
}

void MarketSim::stop()
{
    // Returns at once when the child is not running, so a second call does nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

QString MarketSim::hostName() const
{
    return u"127.0.0.1:"_s + QString::number(m_port);
}

QString MarketSim::imageHostName() const
{
    return u"localhost:"_s + QString::number(m_port);
}

MarketSim::Reply MarketSim::get(const QByteArray& target, const QByteArray& headers) const
{
    Reply reply;
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return reply;
    // Closes the socket on every return path below.
    const std::unique_ptr<const int, void (*)(const int*)> closer(&descriptor, [](const int* fd) { ::close(*fd); });
    // A simulator that stops answering fails the caller instead of hanging it.
    const timeval limit{30, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return reply;
    const QByteArray request =
        "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
    // Repeats send until the whole request is out, since one send may write only part of it.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t written = ::send(descriptor, request.constData() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return reply;
        sent += written;
    }
    QByteArray raw;
    char buffer[65536];
    // Stops when the server closes (0) or on an error or receive timeout (-1), keeping whatever
    // arrived.
    for (ssize_t received; (received = ::recv(descriptor, buffer, sizeof buffer, 0)) > 0;)
        raw.append(buffer, received);

    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    reply.headers = raw.left(headerEnd);
    reply.body = raw.mid(headerEnd + 4);
    // Bytes 9 to 11 of "HTTP/1.1 200 OK" give 200. Without a blank line after the head, status
    // stays 0.
    reply.status = reply.headers.mid(9, 3).toInt();
    for (const QByteArray& line : reply.headers.split('\n'))
        if (line.toLower().startsWith("content-length:"))
            reply.contentLength = line.mid(15).trimmed().toLongLong();
    return reply;
}

QList<QList<QByteArray>> MarketSim::listings(const QByteArray& text)
{
    QList<QList<QByteArray>> lines;
    // Empty lines, such as the one after a final newline, are skipped.
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            lines << line.split('\t');
    return lines;
}

QList<QByteArray> MarketSim::loggedTargets(const QByteArray& text)
{
    QList<QByteArray> targets;
    for (const QByteArray& line : text.split('\n')) {
        // Everything after the first blank is the target, so "GET /a b" gives "/a b". Lines
        // without a blank are skipped.
        const qsizetype blank = line.indexOf(' ');
        if (blank >= 0)
            targets << line.mid(blank + 1);
    }
    return targets;
}

QList<MarketSim::LoggedRequest> MarketSim::loggedRequests(const QByteArray& text)
{
    // "MILLISECONDS METHOD TARGET"
    QList<LoggedRequest> requests;
    for (const QByteArray& line : text.split('\n')) {
        // "1500 GET /x" gives {1500, "/x"}. Lines with fewer than two blanks, or with a first
        // field that is not a number, are skipped.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (second < 0)
            continue;
        bool ok = false;
        const qint64 milliseconds = line.left(first).toLongLong(&ok);
        if (ok)
            requests.append({milliseconds, line.mid(second + 1)});
    }
    return requests;
}

QList<MarketSim::CookieRequest> MarketSim::loggedCookies(const QByteArray& text)
{
    // "METHOD TARGET<TAB>COOKIES": the simulator turns tabs in the cookies into blanks, so the last tab divides.
    QList<CookieRequest> requests;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        // "GET /a\tsid=1" gives target "/a" and cookies "sid=1". A line whose last tab comes
        // before its first blank is skipped.
        const qsizetype tab = line.lastIndexOf('\t');
        if (blank >= 0 && tab > blank)
            requests.append({line.mid(blank + 1, tab - blank - 1), line.mid(tab + 1)});
    }
    return requests;
}

QList<QByteArray> MarketSim::setCookies(const Reply& reply)
{
    QList<QByteArray> cookies;
    for (const QByteArray& line : reply.headers.split('\n'))
        if (line.toLower().startsWith("set-cookie:"))
            cookies << line.mid(11).trimmed();
    return cookies;
}
