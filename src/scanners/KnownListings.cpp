#include "KnownListings.h"

#include "store/ColumnWidths.h"
#include "store/DatabaseError.h"
#include "store/Windows1252.h"

#include <QSqlDriver>
#include <QVariant>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

using Key = QVarLengthArray<char, 512>;

const int kMarketplaceWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"BOERSE");
const int kTitleWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"MODELL");
const int kRegistrationWidth = ColumnWidths::widthOf(u"FAHRZEUG", u"ERSTZULASSUNG");

// Texts go into the key with their length in front, numbers as a presence byte and eight bytes:
// no value of one field can run into the next.
void appendText(Key& key, QByteArrayView text)
{
    const auto length = static_cast<quint32>(text.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(text.data(), text.size());
}

void appendNumber(Key& key, std::optional<qint64> number)
{
    key.append(number ? '\1' : '\0');
    const qint64 value = number.value_or(0);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A page text as the database stores it: cut to its column, in UTF-8. Written straight into the
// key: a lookup makes no allocation.
void appendStoredText(Key& key, QByteArrayView text, int width)
{
    if (width > 0 && text.size() > width)
        text = text.first(width);
    const qsizetype lengthAt = key.size();
    key.resize(lengthAt + sizeof(quint32));
    for (const char c : text) {
        const char16_t unit = Windows1252::codePoint(static_cast<unsigned char>(c));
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

KnownListings::Digest digestOfKey(const Key& key)
{
    const auto* data = reinterpret_cast<const unsigned char*>(key.constData());
    const std::size_t length = static_cast<std::size_t>(key.size());
    constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
    std::uint64_t h1 = 0x5065'6d76'6172'6f31ULL; // any fixed seed
    std::uint64_t h2 = h1;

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
    const std::size_t rest = length & 15;
    for (std::size_t i = rest; i > 8; --i)
        k2 = (k2 << 8) | tail[i - 1];
    for (std::size_t i = std::min<std::size_t>(rest, 8); i > 0; --i)
        k1 = (k1 << 8) | tail[i - 1];
    if (rest > 8)
        h2 ^= rotl(k2 * c2, 33) * c1;
    if (rest > 0)
        h1 ^= rotl(k1 * c1, 31) * c2;

    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    h2 += h1;
    KnownListings::Digest d{h1, h2};
    if (d == KnownListings::Digest{})
        d.low = 1; // all zero marks an empty slot
    return d;
}

QByteArrayView columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

std::optional<qint64> columnNumber(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // PREIS is a floating-point column holding whole numbers.
    return static_cast<qint64>(std::llround(sqlite3_column_double(statement, column)));
}

sqlite3* sqliteHandle(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(u"The listing database is not an SQLite database."_s);
    return *static_cast<sqlite3* const*>(handle.constData());
}

std::size_t slotOf(const KnownListings::Digest& digest, std::size_t slotCount)
{
    return static_cast<std::size_t>(digest.low) & (slotCount - 1);
}

} // namespace

KnownListings::Digest KnownListings::digest(QByteArrayView marketplace, QByteArrayView title,
                                            std::optional<qint64> mileage, QByteArrayView firstRegistration,
                                            std::optional<qint64> price)
{
    Key key;
    appendText(key, marketplace);
    appendText(key, title);
    appendNumber(key, mileage);
    appendText(key, firstRegistration);
    appendNumber(key, price);
    return digestOfKey(key);
}

KnownListings::Digest KnownListings::digestOfPageTexts(QByteArrayView marketplace, QByteArrayView title,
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

void KnownListings::load(QSqlDatabase& db)
{
    // Straight through SQLite: a million rows through QVariant and QString would take seconds.
    sqlite3* handle = sqliteHandle(db);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "select BOERSE, MODELL, KILOMETER, ERSTZULASSUNG, PREIS from FAHRZEUG", -1,
                           &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement, sqlite3_finalize);

    m_slots.assign(1024, Digest{});
    m_size = 0;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        add(digest(columnText(statement, 0), columnText(statement, 1), columnNumber(statement, 2),
                   columnText(statement, 3), columnNumber(statement, 4)));
    }
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

bool KnownListings::contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                             QByteArrayView firstRegistration, std::optional<qint32> price) const
{
    return has(digestOfPageTexts(marketplace, title, mileage, firstRegistration, price));
}

void KnownListings::insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                           QByteArrayView firstRegistration, std::optional<qint32> price)
{
    add(digestOfPageTexts(marketplace, title, mileage, firstRegistration, price));
}

bool KnownListings::has(Digest digest) const
{
    if (m_slots.empty())
        return false;
    for (std::size_t i = slotOf(digest, m_slots.size());; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == digest)
            return true;
        if (m_slots[i] == Digest{})
            return false;
    }
}

void KnownListings::add(Digest digest)
{
    if (m_slots.empty())
        m_slots.assign(1024, Digest{});
    if ((m_size + 1) * 2 > m_slots.size())
        grow();
    std::size_t i = slotOf(digest, m_slots.size());
    for (; m_slots[i] != Digest{}; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == digest)
            return;
    }
    m_slots[i] = digest;
    ++m_size;
}

void KnownListings::grow()
{
    std::vector<Digest> old(m_slots.size() * 2, Digest{});
    old.swap(m_slots);
    m_size = 0;
    for (const Digest& d : old) {
        if (d != Digest{})
            add(d);
    }
}
