#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 for the fetcher's tests. Every connection gets one scripted reply, chosen by the
// request target, and is closed after it. Replies are raw bytes, so a test can send anything a broken or hostile
// server might: odd status lines, chunked or length-less bodies, a stall in the middle, a reset. Every request is
// recorded with its headers, so a test can check exactly what was sent.
class HttpTestServer
{
public:
    struct Reply
    {
        // Sent as is: status line, headers, blank line, body.
        QByteArray raw;
        // After this many bytes of raw the server falls silent until the client gives up; -1: send everything.
        qsizetype stallAfter = -1;
        // End with a reset instead of an orderly close.
        bool reset = false;
        // Above 0: raw goes out one byte at a time, with this many milliseconds between two bytes.
        int trickleMs = 0;

        // "HTTP/1.1 <status>", the headers, Content-Length and the body.
        static Reply withBody(const QByteArray& status, const QByteArray& body, const QList<QByteArray>& headers = {});
        // The body in chunks of chunkSize bytes, then a trailer line.
        static Reply chunked(const QByteArray& body, qsizetype chunkSize);
        // Neither length nor chunks: the body ends when the server closes.
        static Reply untilClose(const QByteArray& body);
        static Reply redirect(const QByteArray& status, const QByteArray& location,
                              const QList<QByteArray>& headers = {});
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray version;
        // In the order received, names as sent.
        QList<std::pair<QByteArray, QByteArray>> headers;

        // The value of the first header of that name (any letter case), empty when none.
        QByteArray header(QByteArrayView name) const;
        bool hasHeader(QByteArrayView name) const;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    QByteArray url(const QByteArray& path) const;
    QString urlText(const QByteArray& path) const;

    // The reply for a request target (path and query, exactly as requested). Unknown targets get a 404.
    void setReply(const QByteArray& target, const Reply& reply);
    QList<Request> requests() const;
    void clearRequests();

    // A port on 127.0.0.1 that nothing listens on, for refused connections.
    static quint16 unusedPort();

private:
    void acceptConnections();
    void serve(int client);
    // Waits until fd is readable or the server stops; false when stopping.
    bool waitReadable(int fd) const;

    int m_listener = -1;
    int m_stopPipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
    std::mutex m_connectionsLock;

    mutable std::mutex m_lock;
    // Shared, never copied: the byte arrays of a reply are read by the serving threads without their reference
    // counts changing, which keeps ThreadSanitizer free of Qt's uninstrumented atomics.
    QMap<QByteArray, std::shared_ptr<const Reply>> m_replies;
    const std::shared_ptr<const Reply> m_notFound;
    QList<Request> m_requests;
};
