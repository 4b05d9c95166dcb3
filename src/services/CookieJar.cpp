/*
 * Parses Set-Cookie text into Cookie records and keeps them in one vector under a shared mutex.
 * addCookie holds that mutex exclusively to replace a cookie of the same domain and name, sweep
 * out expired ones and evict the least recently set past the limits. cookieHeader and cookies hold
 * it shared. Each entry carries a sequence number from m_nextSequence that orders eviction. The
 * overloads without a time use the current UTC time.
 */
#include "CookieJar.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The name and the value are counted together, after trimming.
constexpr qsizetype kMaxNameAndValue = 4096;
// Far enough for any real cookie, near enough that adding it to a date cannot overflow.
constexpr qint64 kMaxAgeSeconds = 100LL * 366 * 24 * 3600;

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool holdsControlCharacter(QByteArrayView text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // DEL and bytes below 0x20 count, tab included. Bytes above 0x7F pass, so UTF-8 text is
        // kept.
        return u < 0x20 || u == 0x7F;
    });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A dotted address or anything with a ":" (IPv6, bracketed or not): no top-level domain is all digits.
bool isIpAddress(const QString& host)
{
    if (host.contains(u':'))
        return true;
    const QStringView last = QStringView(host).mid(host.lastIndexOf(u'.') + 1);
    return !last.isEmpty() && std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); });
}

bool domainMatches(const QString& host, const QString& domain)
{
    if (host == domain)
        return true;
    return !isIpAddress(host) && host.size() > domain.size() && host.endsWith(domain) &&
           host.at(host.size() - domain.size() - 1) == u'.';
}

// The cookie date of RFC 6265: the tokens between delimiters are taken as time, day, month and year in whatever
// order they come, which covers the three date formats servers send and their usual variations.
std::optional<QDateTime> parseCookieDate(QByteArrayView text)
{
    const auto isDelimiter = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Delimiters are tab and the ASCII space and punctuation other than ":", so digits,
        // letters, ":" and all other bytes stay within tokens.
        return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
               (u >= 0x7B && u <= 0x7E);
    };
    // Reads 1 to maxDigits digits at pos that are not followed by another digit.
    const auto readNumber = [](QByteArrayView token, qsizetype& pos, int minDigits, int maxDigits) -> int {
        int value = 0;
        int digits = 0;
        while (pos < token.size() && isDigit(token[pos]) && digits < maxDigits) {
            value = value * 10 + (token[pos] - '0');
            ++digits;
            ++pos;
        }
        // Fails on too few digits or on a digit left over, so "123" is no day. Trailing letters
        // pass, so "1st" reads as 1.
        if (digits < minDigits || (pos < token.size() && isDigit(token[pos])))
            return -1;
        return value;
    };
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};

    // -1 marks a field not yet found.
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isDelimiter(text[i]))
            ++i;
        const QByteArrayView token = text.sliced(start, i - start);
        if (token.isEmpty())
            continue;

        // Each token fills the first missing field it fits, tried as time, day, month, then year.
        // In "Wed, 21 Oct 2015 07:28:00 GMT", "Wed" and "GMT" fit nothing. "21" has no ":" and so
        // becomes the day, and "Oct" becomes month 10. "2015" is too long for a day and becomes
        // the year.
        if (hour < 0) {
            qsizetype pos = 0;
            const int h = readNumber(token, pos, 1, 2);
            if (h >= 0 && pos < token.size() && token[pos] == ':') {
                ++pos;
                const int m = readNumber(token, pos, 1, 2);
                if (m >= 0 && pos < token.size() && token[pos] == ':') {
                    ++pos;
                    const int s = readNumber(token, pos, 1, 2);
                    if (s >= 0) {
                        hour = h;
                        minute = m;
                        second = s;
                        continue;
                    }
                }
            }
        }
        if (day < 0) {
            qsizetype pos = 0;
            const int d = readNumber(token, pos, 1, 2);
            if (d >= 0) {
                day = d;
                continue;
            }
        }
        // Only the first three letters count, so "October" is also month 10.
        if (month < 0 && token.size() >= 3) {
            const QByteArray name = token.first(3).toByteArray().toLower();
            const auto found = std::find_if(kMonths.begin(), kMonths.end(), [&](const char* m) { return name == m; });
            if (found != kMonths.end()) {
                month = static_cast<int>(found - kMonths.begin()) + 1;
                continue;
            }
        }
        if (year < 0) {
            qsizetype pos = 0;
            const int y = readNumber(token, pos, 2, 4);
            if (y >= 0) {
                year = y;
                continue;
            }
        }
    }
    // For two-digit years, 70 to 99 become 19xx and 0 to 69 become 20xx, so "15" is 2015.
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    // A missing field stays -1 and fails here. Minute and second need no lower check, as they are
    // set together with the hour.
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    // This catches dates that pass the day range, such as 31 Feb.
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// Max-Age: digits with an optional "-"; anything else leaves the attribute unused.
std::optional<qint64> parseMaxAge(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // "-5" gives 0, while "+5" or "5s" give nothing, so the attribute is ignored.
    const bool negative = text.front() == '-';
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    if (negative)
        return 0;
    qint64 value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        // The value is capped while accumulating, so a long run of digits cannot overflow.
        if (value > kMaxAgeSeconds)
            return kMaxAgeSeconds;
    }
    return value;
}

bool isExpired(const CookieJar::Cookie& cookie, const QDateTime& now)
{
    // A session cookie never expires here, and an expiry equal to now already counts as expired.
    return cookie.expires && *cookie.expires <= now;
}

} // namespace

CookieJar& CookieJar::instance()
{
    // Built at the first call, and C++ makes that initialization thread-safe.
    static CookieJar jar;
    return jar;
}

bool CookieJar::addCookie(QByteArrayView cookieText, const QString& hostName)
{
    return addCookie(cookieText, hostName, QDateTime::currentDateTimeUtc());
}

bool CookieJar::addCookie(QByteArrayView cookieText, const QString& hostName, const QDateTime& now)
{
    // Only the text before the first ";" is the pair, split at its first "=": "a=b=c" gives name a
    // and value "b=c". An empty value is stored.
    const qsizetype firstSeparator = cookieText.indexOf(';');
    const QByteArrayView pair = firstSeparator >= 0 ? cookieText.first(firstSeparator) : cookieText;
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0)
        return false;
    Cookie cookie;
    const QByteArrayView name = trimmed(pair.first(equals));
    const QByteArrayView value = trimmed(pair.sliced(equals + 1));
    if (name.isEmpty() || name.size() + value.size() > kMaxNameAndValue || holdsControlCharacter(name) ||
        holdsControlCharacter(value))
        return false;
    cookie.name = name.toByteArray();
    cookie.value = value.toByteArray();

    // Lower case here and in Domain makes the domain comparisons blind to letter case.
    const QString host = hostName.toLower();
    QString domainAttribute;
    QByteArrayView pathAttribute;
    std::optional<QDateTime> expires;
    std::optional<qint64> maxAge;
    QByteArrayView attributes = firstSeparator >= 0 ? cookieText.sliced(firstSeparator + 1) : QByteArrayView();
    // A later attribute of the same name overrides an earlier one, but an unreadable Expires or
    // Max-Age leaves the earlier value.
    while (!attributes.isEmpty()) {
        const qsizetype end = attributes.indexOf(';');
        const QByteArrayView attribute = end >= 0 ? attributes.first(end) : attributes;
        attributes = end >= 0 ? attributes.sliced(end + 1) : QByteArrayView();

        const qsizetype attributeEquals = attribute.indexOf('=');
        const QByteArray key =
            trimmed(attributeEquals >= 0 ? attribute.first(attributeEquals) : attribute).toByteArray().toLower();
        const QByteArrayView attributeValue =
            attributeEquals >= 0 ? trimmed(attribute.sliced(attributeEquals + 1)) : QByteArrayView();
        if (key == "domain") {
            QByteArrayView domain = attributeValue;
            if (domain.startsWith('.'))
                domain = domain.sliced(1);
            domainAttribute = QString::fromLatin1(domain).toLower();
        } else if (key == "path") {
            pathAttribute = attributeValue;
        } else if (key == "expires") {
            if (const auto date = parseCookieDate(attributeValue))
                expires = date;
        } else if (key == "max-age") {
            if (const auto seconds = parseMaxAge(attributeValue))
                maxAge = seconds;
        } else if (key == "secure") {
            cookie.secure = true;
        }
    }

    if (domainAttribute.isEmpty()) {
        // Without Domain, the host becomes the domain, and cookieHeader then also matches it for
        // the host's subdomains.
        cookie.domain = host;
    } else {
        if (!domainMatches(host, domainAttribute))
            return false;
        // A single label is refused unless it is the host itself: "com" from shop.example.com
        // fails, while "localhost" from localhost passes.
        if (!domainAttribute.contains(u'.') && domainAttribute != host)
            return false;
        cookie.domain = domainAttribute;
    }
    if (cookie.domain.isEmpty())
        return false;
    cookie.path = pathAttribute.startsWith('/') ? pathAttribute.toByteArray() : QByteArrayLiteral("/");
    // Max-Age wins over Expires wherever it stands. A value of 0 or below becomes a second in the
    // past, so the cookie counts as expired.
    if (maxAge)
        cookie.expires = *maxAge <= 0 ? now.addSecs(-1) : now.addSecs(*maxAge);
    else
        cookie.expires = expires;

    const QString domain = cookie.domain;
    std::unique_lock lock(m_lock);
    // A replaced cookie takes a new sequence, so it counts as just set for eviction, yet it keeps
    // its place in the vector.
    const std::uint64_t sequence = m_nextSequence++;
    const auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.cookie.domain == domain && entry.cookie.name == cookie.name;
    });
    // Storing an expired cookie in place of a live one is how a server deletes it: the sweep below
    // removes it.
    if (same != m_entries.end())
        *same = Entry{std::move(cookie), sequence};
    else
        m_entries.push_back(Entry{std::move(cookie), sequence});
    dropExpired(now);

    // The least recently set cookie makes room, never the one just stored.
    const auto evictOldest = [&](auto&& belongs) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // The smallest sequence among the qualifying entries marks the least recently set
            // cookie.
            if (it->stored != sequence && belongs(*it) && (oldest == m_entries.end() || it->stored < oldest->stored))
                oldest = it;
        }
        m_entries.erase(oldest);
    };
    const auto inDomain = [&](const Entry& entry) { return entry.cookie.domain == domain; };
    // Only the domain just stored is counted, since every other domain was brought within the
    // limit when it was last added to.
    while (std::count_if(m_entries.begin(), m_entries.end(), inDomain) > kMaxPerDomain)
        evictOldest(inDomain);
    // Then the total is enforced, taking the oldest cookie of any domain.
    while (static_cast<qsizetype>(m_entries.size()) > kMaxCookies)
        evictOldest([](const Entry&) { return true; });
    return true;
}

void CookieJar::dropExpired(const QDateTime& now)
{
    std::erase_if(m_entries, [&](const Entry& entry) { return isExpired(entry.cookie, now); });
}

QByteArray CookieJar::cookieHeader(const QString& host, QByteArrayView path, bool secureChannel) const
{
    return cookieHeader(host, path, secureChannel, QDateTime::currentDateTimeUtc());
}

QByteArray CookieJar::cookieHeader(const QString& host, QByteArrayView path, bool secureChannel,
                                   const QDateTime& now) const
{
    const QString requestHost = host.toLower();
    const QByteArrayView requestPath = path.isEmpty() ? QByteArrayView("/") : path;
    std::vector<const Cookie*> matching;
    // The lock is shared, so any number of header builds run at once, and addCookie waits for
    // them.
    std::shared_lock lock(m_lock);
    for (const Entry& entry : m_entries) {
        const Cookie& cookie = entry.cookie;
        // The path test is a plain byte prefix, so a cookie of "/a" also goes to "/ab".
        if (!cookie.value.isEmpty() && !isExpired(cookie, now) && (!cookie.secure || secureChannel) &&
            requestPath.startsWith(cookie.path) && domainMatches(requestHost, cookie.domain))
            matching.push_back(&cookie);
    }
    // The sort is stable, so among equal path lengths the vector order stays. A "/shop" cookie
    // comes before a "/" one, and two "/" cookies keep their stored order.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    QByteArray header;
    for (const Cookie* cookie : matching) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie->name + '=' + cookie->value;
    }
    return header;
}

QList<CookieJar::Cookie> CookieJar::cookies() const
{
    std::shared_lock lock(m_lock);
    QList<Cookie> result;
    result.reserve(static_cast<qsizetype>(m_entries.size()));
    for (const Entry& entry : m_entries)
        result.append(entry.cookie);
    return result;
}

void CookieJar::clear()
{
    std::unique_lock lock(m_lock);
    m_entries.clear();
}

bool addCookie(QByteArrayView cookieText, const QString& hostName)
{
    return CookieJar::instance().addCookie(cookieText, hostName);
}
