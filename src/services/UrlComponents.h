#pragma once

#include <QString>

#include <stdexcept>

// The parts of an address, as the query editor needs them to learn the host of a page before it copies the
// browser's cookies. Every part is text except the port.
struct TEasyURLComponents
{
    // "http", "https", "ftp"...; at most 100 characters.
    QString scheme;
    // The host name or address, without the brackets of an IPv6 address; at most 2000 characters.
    QString hostName;
    // The port of the address, else the scheme's usual one (http 80, https 443, ftp 21), else 0.
    quint16 port = 0;
    // At most 2000 characters each.
    QString userName;
    QString password;
    // From the first "/" after the host up to "?" or "#"; empty when the address has none. At most 10000 characters.
    QString urlPath;
    // Everything from the first "?" or "#" on; at most 20000 characters.
    QString extraInfo;

    bool operator==(const TEasyURLComponents&) const = default;
};

// Splits an absolute address of the form scheme://[user[:password]@]host[:port][/path][?query][#fragment].
// With decode or escape set, the percent escapes of user name, password, path and extra information are turned
// into the characters they stand for (the escaped bytes read as UTF-8); the host is never decoded.
// Throws std::invalid_argument, with a message that names the fault, when the address cannot be split (no scheme,
// no "//", no host, a bad port, a control character or blank where none may stand) or when a part, as it stands in
// the address, is longer than its limit.
TEasyURLComponents splitUrl(const QString& url, bool decode, bool escape);
