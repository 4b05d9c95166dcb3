#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <vector>

// The cookies of every fetch of the process: what one scanner's response sets is sent with the next request of any
// scanner, and the query editor copies the cookies of its browser in here. Kept in memory only; every run starts
// empty. Any number of threads may read and add at once.
//
// Domains match as in browsers: a cookie of "example.com" goes to example.com and www.example.com, never to
// badexample.com or example.com.evil.net, and a cookie of an IP address only to that address.
class CookieJar
{
public:
    struct Cookie
    {
        QByteArray name;
        QByteArray value;
        // Lower case, without a leading ".".
        QString domain;
        QByteArray path;
        // None for a session cookie.
        std::optional<QDateTime> expires;
        bool secure = false;

        bool operator==(const Cookie&) const = default;
    };

    // The one jar every fetch uses.
    static CookieJar& instance();

    // Stores one cookie given as the value of a "Set-Cookie" header, "name=value" and optional attributes after ";"
    // (Domain, Path, Expires, Max-Age, Secure; names in any letter case, others ignored), received from hostName.
    // Without Domain the cookie belongs to hostName, without a Path starting with "/" to "/". It replaces a stored
    // cookie of the same domain and name; an expired one (Max-Age 0, a past date) so removes the stored one.
    // Returns false, storing nothing, when the text has no "=", an empty name, a control character, more than 4096
    // bytes of name and value, or a Domain that hostName does not lie in (or a single-label Domain other than
    // hostName itself, which would cover a whole top-level domain).
    bool addCookie(QByteArrayView cookieText, const QString& hostName);
    bool addCookie(QByteArrayView cookieText, const QString& hostName, const QDateTime& now);

    // The value of the "Cookie" header for a request to host and path (as sent, "/" when empty), "" when no cookie
    // fits: the unexpired cookies with a value whose domain the host lies in, whose path is a prefix of the
    // request's path and, when marked secure, only over https. "name=value" pairs joined by "; ", longer paths
    // first.
    QByteArray cookieHeader(const QString& host, QByteArrayView path, bool secureChannel) const;
    QByteArray cookieHeader(const QString& host, QByteArrayView path, bool secureChannel, const QDateTime& now) const;

    // A copy of the stored cookies, the expired ones included, in the order they were first stored.
    QList<Cookie> cookies() const;
    void clear();

    // A hostile server can set thousands of cookies; past these counts the oldest make room.
    static constexpr qsizetype kMaxPerDomain = 180;
    static constexpr qsizetype kMaxCookies = 3000;

private:
    struct Entry
    {
        Cookie cookie;
        std::uint64_t stored = 0;
    };

    void dropExpired(const QDateTime& now);

    mutable std::shared_mutex m_lock;
    std::vector<Entry> m_entries;
    std::uint64_t m_nextSequence = 0;
};

// CookieJar::instance().addCookie(cookieText, hostName), the call the query editor makes per browser cookie.
bool addCookie(QByteArrayView cookieText, const QString& hostName);
