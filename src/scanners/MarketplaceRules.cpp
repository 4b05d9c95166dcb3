/*
 * Default behaviour for marketplace rules, plus two static text helpers. The defaults pass
 * addresses through unchanged, prepare a page by optional comment removal followed by
 * cleanPageText, and fetch a listing's detail page through a PageSource. readInteger parses
 * marketplace numbers with '.' as the thousands separator, and removeComments deletes "<!...>"
 * sections in place in one forward pass.
 */
#include "scanners/MarketplaceRules.h"

#include "services/TextCleanup.h"

#include <cstring>
#include <limits>

QByteArray MarketplaceRules::startAddress(const QByteArray& queryUrl) const
{
    return queryUrl;
}

void MarketplaceRules::preparePage(QByteArray& page) const
{
    if (settings().removeComments)
        removeComments(page);
    cleanPageText(page);
}

bool MarketplaceRules::fetchDetailPage(const ScannedListing& listing, PageSource& source, QByteArray& page)
{
    if (listing.detailUrl.isEmpty())
        return false;
    QByteArray statusLine;
    const int status = source.fetch(listing.detailUrl, page, statusLine);
    // Every other status, including a value that is no HTTP status at all, reports that there is
    // no detail page to read.
    return status == 200 || status == 302;
}

QByteArray MarketplaceRules::storedPictureUrl(const ScannedListing& listing) const
{
    return listing.pictureUrl;
}

std::optional<qint32> MarketplaceRules::readInteger(QByteArrayView text)
{
    qsizetype at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    // Only the first character after the blanks may be a sign; "-1.234" reads as -1234.
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    // Counted towards the negative end, which holds one more value than the positive one.
    qint64 value = 0;
    bool anyDigit = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // Dots are dropped wherever they stand, so "1..2" reads as 12, while a text made only of
        // dots has no digit and reads as none.
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 - (c - '0');
        if (value < std::numeric_limits<qint32>::min())
            return std::nullopt;
        anyDigit = true;
    }
    if (!anyDigit)
        return std::nullopt;
    if (!negative) {
        if (value < -std::numeric_limits<qint32>::max())
            return std::nullopt;
        value = -value;
    }
    return static_cast<qint32>(value);
}

void MarketplaceRules::removeComments(QByteArray& page)
{
    const qsizetype size = page.size();
    const char* const begin = page.constData();
    const char* const end = begin + size;
    // Nothing to do on most of a page: look before touching (and so detaching) the bytes.
    const char* opening = static_cast<const char*>(std::memchr(begin, '<', size));
    // Stops at the first '<' that is followed by '!'; a '<' at the very end has no next byte to
    // test and is passed over.
    while (opening && (opening + 1 >= end || opening[1] != '!'))
        opening = static_cast<const char*>(std::memchr(opening + 1, '<', end - opening - 1));
    if (!opening)
        return;

    char* const bytes = page.data();
    // Bytes before the first "<!" are already in place, so reading and writing both start there.
    qsizetype in = opening - begin;
    qsizetype out = in;
    while (in < size) {
        // out never passes in, so each memmove copies forward or onto itself within the same
        // buffer.
        if (bytes[in] == '<' && in + 1 < size && bytes[in + 1] == '!') {
            const void* closing = std::memchr(bytes + in + 2, '>', size - in - 2);
            // Without a '>' behind it no later "<!" can close either: the rest stays as it is.
            if (!closing)
                break;
            in = static_cast<const char*>(closing) - bytes + 1;
            continue;
        }
        // Plain text is moved up to the next '<' in one memmove rather than byte by byte.
        const void* next = std::memchr(bytes + in + 1, '<', size - in - 1);
        const qsizetype stop = next ? static_cast<const char*>(next) - bytes : size;
        std::memmove(bytes + out, bytes + in, stop - in);
        out += stop - in;
        in = stop;
    }
    // Copies what the loop left unread, the unclosed "<!" and everything after it; after a normal
    // end, in equals size and nothing moves.
    std::memmove(bytes + out, bytes + in, size - in);
    out += size - in;
    page.truncate(out);
}
