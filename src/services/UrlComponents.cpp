/*
 * Splits an absolute address into a TEasyURLComponents in one forward pass: it rejects control
 * characters, reads the scheme up to the first colon, requires "//", takes the authority up to the
 * first "/", "?" or "#", splits user information off at the last "@", then separates host and
 * port. What remains becomes path and extra information. Every fault goes through fail, which
 * throws std::invalid_argument. Limits apply to the parts as written, before the percent decoding
 * done last.
 */
#include "UrlComponents.h"

#include <QByteArray>
#include <QStringView>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxScheme = 100;
constexpr qsizetype kMaxHostName = 2000;
constexpr qsizetype kMaxUserName = 2000;
constexpr qsizetype kMaxPassword = 2000;
constexpr qsizetype kMaxUrlPath = 10000;
constexpr qsizetype kMaxExtraInfo = 20000;

// An address can be megabytes long; the message shows its beginning only.
QString shortened(const QString& url)
{
    constexpr qsizetype kShown = 80;
    // A 100-character address keeps its first 80 characters plus "...", so the message shows at
    // most 83.
    QString shown = url.size() <= kShown ? url : url.left(kShown) + u"..."_s;
    // A NUL would end the message early, a line break would forge a second line.
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    return shown;
}

[[noreturn]] void fail(const QString& url, const QString& what)
{
    throw std::invalid_argument((u"cannot split the address \""_s + shortened(url) + u"\": "_s + what).toStdString());
}

// Throws only when the part is longer than limit; a part exactly at the limit passes.
void checkLength(const QString& url, QStringView part, qsizetype limit, QLatin1StringView name)
{
    if (part.size() > limit)
        fail(url, u"the %1 has %2 characters, more than the %3 allowed"_s.arg(name).arg(part.size()).arg(limit));
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// The first scheme character must be a letter; later ones may also be digits, "+", "-" or ".", so
// "svn+ssh" passes and "1http" does not.
bool isSchemeCharacter(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (first)
        return letter;
    return letter || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
}

// Characters that never stand unescaped in a host name; a blank among them keeps "host name" from swallowing a
// second word.
bool isBadHostCharacter(QChar c)
{
    return c.isSpace() || u" \"%<>\\^`{|}"_s.contains(c);
}

quint16 defaultPort(const QString& scheme)
{
    if (scheme == "http"_L1)
        return 80;
    if (scheme == "https"_L1)
        return 443;
    if (scheme == "ftp"_L1)
        return 21;
    return 0;
}

// Returns the text unchanged when it holds no "%"; otherwise the escapes become bytes that are
// read as UTF-8, so "%C3%A4" becomes one "ä".
QString percentDecoded(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

TEasyURLComponents splitUrl(const QString& url, bool decode, bool escape)
{
    for (const QChar c : url) {
        if (isControl(c))
            fail(url, u"it holds a control character"_s);
    }

    // The first colon anywhere ends the scheme; -1 (none) and 0 (leading colon) both mean no
    // scheme. An address such as "host:80/x" gets the scheme "host" and then fails the "//" test.
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0)
        fail(url, u"it has no scheme"_s);
    const QStringView scheme = QStringView(url).left(colon);
    checkLength(url, scheme, kMaxScheme, "scheme"_L1);
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        if (!isSchemeCharacter(scheme[i], i == 0))
            fail(url, u"it has no scheme"_s);
    }
    if (!QStringView(url).mid(colon + 1).startsWith(u"//"_s))
        fail(url, u"\"//\" does not follow the scheme"_s);

    TEasyURLComponents parts;
    parts.scheme = scheme.toString().toLower();

    const qsizetype authorityStart = colon + 3;
    qsizetype authorityEnd = url.size();
    for (qsizetype i = authorityStart; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == u'/' || c == u'?' || c == u'#') {
            authorityEnd = i;
            break;
        }
    }
    QStringView authority = QStringView(url).mid(authorityStart, authorityEnd - authorityStart);

    // The last "@" splits, so in "a@b@host" the user information is "a@b"; within it the first ":"
    // separates user name and password, so "u:p:q" gives password "p:q".
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView userName;
    QStringView password;
    if (at >= 0) {
        const QStringView userInfo = authority.left(at);
        const qsizetype separator = userInfo.indexOf(u':');
        userName = separator >= 0 ? userInfo.left(separator) : userInfo;
        password = separator >= 0 ? userInfo.mid(separator + 1) : QStringView();
        authority = authority.mid(at + 1);
    }
    checkLength(url, userName, kMaxUserName, "user name"_L1);
    checkLength(url, password, kMaxPassword, "password"_L1);

    QStringView host = authority;
    QStringView portText;
    bool hasPort = false;
    // A bracketed host is an IPv6 literal: only digits, the letters a to f, ":" and "." may stand
    // inside, and only ":port" may follow the "]".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            fail(url, u"the IPv6 address has no closing \"]\""_s);
        host = authority.mid(1, close - 1);
        for (const QChar c : host) {
            if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') || c == u':' || c == u'.'))
                fail(url, u"the IPv6 address holds \"%1\""_s.arg(c));
        }
        const QStringView rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                fail(url, u"characters follow the IPv6 address"_s);
            hasPort = true;
            portText = rest.mid(1);
        }
    } else {
        // Without brackets the last ":" starts the port, so "example.com:8080" gives port text
        // "8080".
        const qsizetype portColon = authority.lastIndexOf(u':');
        if (portColon >= 0) {
            host = authority.left(portColon);
            hasPort = true;
            portText = authority.mid(portColon + 1);
        }
        for (const QChar c : host) {
            if (isBadHostCharacter(c))
                fail(url, u"the host name holds \"%1\""_s.arg(c));
        }
    }
    checkLength(url, host, kMaxHostName, "host name"_L1);
    if (host.isEmpty() && parts.scheme != "file"_L1)
        fail(url, u"it has no host name"_s);
    parts.hostName = host.toString();

    parts.port = defaultPort(parts.scheme);
    // A colon with nothing after it keeps the default port. Otherwise the text must be one to five
    // digits worth 1 to 65535: "080" gives 80, while "0", "99999" and "8a" fail.
    if (hasPort && !portText.isEmpty()) {
        bool number = portText.size() <= 5;
        for (const QChar c : portText)
            number = number && c >= u'0' && c <= u'9';
        const uint value = number ? portText.toUInt() : 0;
        if (value == 0 || value > 65535)
            fail(url, u"\"%1\" is not a port number"_s.arg(portText.left(20)));
        parts.port = static_cast<quint16>(value);
    }

    const QStringView rest = QStringView(url).mid(authorityEnd);
    qsizetype extraStart = rest.size();
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == u'?' || rest[i] == u'#') {
            extraStart = i;
            break;
        }
    }
    const QStringView path = rest.left(extraStart);
    const QStringView extra = rest.mid(extraStart);
    checkLength(url, path, kMaxUrlPath, "path"_L1);
    checkLength(url, extra, kMaxExtraInfo, "extra information"_L1);

    // decode and escape have the same effect here; the host stays as written either way.
    const bool unescape = decode || escape;
    const auto part = [unescape](QStringView text) { return unescape ? percentDecoded(text) : text.toString(); };
    parts.userName = part(userName);
    parts.password = part(password);
    parts.urlPath = part(path);
    parts.extraInfo = part(extra);
    return parts;
}
