/*
 * Builds a ListingDigest by writing the five key fields into a stack buffer and hashing that
 * buffer to 128 bits. ofStoredRow takes texts already in UTF-8 and 64-bit numbers. ofPageTexts
 * cuts Windows-1252 page texts to their column widths and converts them to UTF-8 as it writes
 * them. Both write the fields in the same order with the same framing, so a digest made from a
 * page equals the one made from the row it was stored as.
 */
#include "ListingDigest.h"

#include "store/ColumnWidths.h"
#include "store/Windows1252.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

using Key = QVarLengthArray<char, 512>;

// Read once at static initialisation; a width of zero or less leaves a text uncut in
// appendStoredText.
const int kMarketplaceWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"BOERSE");
const int kTitleWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"MODELL");
const int kRegistrationWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"ERSTZULASSUNG");

// Texts go into the key with their length in front, numbers as a presence byte and eight bytes:
// no value of one field can run into the next.
void appendText(Key& key, QByteArrayView text)
{
    const auto length = static_cast<quint32>(text.size());
    // The length goes in in host byte order, the same way appendStoredText patches its length in,
    // so both builders frame texts identically.
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(text.data(), text.size());
}

void appendNumber(Key& key, std::optional<qint64> number)
{
    // A missing number writes presence 0 and value 0, while a present zero writes 1 and 0, so the
    // two keys differ. Page numbers arrive as qint32 and are widened, so 5 from a page and 5 from
    // a row give the same nine bytes.
    key.append(number ? '\1' : '\0');
    const qint64 value = number.value_or(0);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A page text as the database stores it: cut to its column, in UTF-8. Written straight into the
// key: a lookup makes no allocation.
void appendStoredText(Key& key, QByteArrayView text, int width)
{
    // The cut counts page bytes, one per Windows-1252 character; with width 3, "Audi" becomes
    // "Aud" before it is converted.
    if (width > 0 && text.size() > width)
        text = text.first(width);
    const qsizetype lengthAt = key.size();
    // Room for the length is reserved first and filled in once the UTF-8 bytes are counted, since
    // one page byte may become up to three.
    key.resize(lengthAt + sizeof(quint32));
    for (const char c : text) {
        const char16_t unit = Windows1252::codePoint(static_cast<unsigned char>(c));
        // One byte below 0x80, two below 0x800, three otherwise; a char16_t code point never needs
        // four. For example, 0xE4 maps to U+00E4 and writes C3 A4.
        if (unit < 0x80) {
            key.append(static_cast<char>(unit));
        } else if (unit < 0x800) {
            key.append(static_cast<char>(0xC0 | (unit >> 6)));
            key.append(static_cast<char>(0x80 | (unit & 0x3F)));
        } else {
            key.append(static_cast<char>(0xE0 | (unit >> 12)));
            key.append(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            key.append(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    const auto length = static_cast<quint32>(key.size() - lengthAt - sizeof(quint32));
    std::memcpy(key.data() + lengthAt, &length, sizeof length);
}

// MurmurHash3 x64/128 (Austin Appleby, public domain): one pass over the key gives all 128 bits.
std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

std::uint64_t fmix(std::uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

ListingDigest digestOfKey(const Key& key)
{
    const auto* data = reinterpret_cast<const unsigned char*>(key.constData());
    const std::size_t length = static_cast<std::size_t>(key.size());
    constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
    std::uint64_t h1 = 0x5065'6d76'6172'6f31ULL; // any fixed seed
    std::uint64_t h2 = h1;

    // Whole 16-byte blocks are read through memcpy, so key data need not be aligned; words are
    // taken in host byte order.
    const std::size_t blocks = length / 16;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k1;
        std::uint64_t k2;
        std::memcpy(&k1, data + i * 16, 8);
        std::memcpy(&k2, data + i * 16 + 8, 8);
        h1 ^= rotl(k1 * c1, 31) * c2;
        h1 = (rotl(h1, 27) + h2) * 5 + 0x52dce729;
        h2 ^= rotl(k2 * c2, 33) * c1;
        h2 = (rotl(h2, 31) + h1) * 5 + 0x38495ab5;
    }
    const unsigned char* tail = data + blocks * 16;
    std::uint64_t k1 = 0;
    std::uint64_t k2 = 0;
    // The 0 to 15 leftover bytes are packed little-endian, bytes 9 to 15 into k2 and bytes 1 to 8
    // into k1; for example, rest 10 puts two bytes in k2 and eight in k1.
    const std::size_t rest = length & 15;
    for (std::size_t i = rest; i > 8; --i)
        k2 = (k2 << 8) | tail[i - 1];
    for (std::size_t i = std::min<std::size_t>(rest, 8); i > 0; --i)
        k1 = (k1 << 8) | tail[i - 1];
    if (rest > 8)
        h2 ^= rotl(k2 * c2, 33) * c1;
    if (rest > 0)
        h1 ^= rotl(k1 * c1, 31) * c2;

    // Mixing in the length keeps keys apart whose tails differ only by trailing zero bytes.
    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    h2 += h1;
    ListingDigest d{h1, h2};
    // Moving the one all-zero result to low = 1 merges a single pair of hash values, negligible
    // beside the other 2^128 values.
    if (d.isEmpty())
        d.low = 1; // all zero marks an empty slot
    return d;
}

} // namespace

ListingDigest ListingDigest::ofStoredRow(QByteArrayView marketplace, QByteArrayView title,
                                         std::optional<qint64> mileage, QByteArrayView firstRegistration,
                                         std::optional<qint64> price)
{
    // The field order here must match ofPageTexts exactly, or equal listings would hash apart.
    Key key;
    appendText(key, marketplace);
    appendText(key, title);
    appendNumber(key, mileage);
    appendText(key, firstRegistration);
    appendNumber(key, price);
    return digestOfKey(key);
}

ListingDigest ListingDigest::ofPageTexts(QByteArrayView marketplace, QByteArrayView title,
                                         std::optional<qint32> mileage, QByteArrayView firstRegistration,
                                         std::optional<qint32> price)
{
    Key key;
    appendStoredText(key, marketplace, kMarketplaceWidth);
    appendStoredText(key, title, kTitleWidth);
    appendNumber(key, mileage);
    appendStoredText(key, firstRegistration, kRegistrationWidth);
    appendNumber(key, price);
    return digestOfKey(key);
}
