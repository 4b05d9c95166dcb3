#pragma once

#include <QByteArrayView>
#include <QSqlDatabase>

#include <cstdint>
#include <optional>
#include <vector>

// The listings a scanner knows: those stored when it started, plus its own inserts. A listing is
// known when marketplace, title, mileage, first registration and price are all equal, texts as
// they are stored (cut to their columns), a missing number distinct from every number.
//
// Only these five columns are read, once; the set never sees another scanner's inserts, exactly
// like a private snapshot of the table. It keeps a 128-bit digest of each key, not the key: a
// million listings take 32 MB, and two different listings share a digest with a probability of
// about 2^-100 over a scanner's life.
class KnownListings
{
public:
    // Reads the key columns of every stored listing. Throws DatabaseError.
    void load(QSqlDatabase& db);

    // Texts are page bytes (Windows-1252).
    bool contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                  QByteArrayView firstRegistration, std::optional<qint32> price) const;
    void insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                QByteArrayView firstRegistration, std::optional<qint32> price);

    std::size_t size() const { return m_size; }

    struct Digest
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const Digest&) const = default;
    };

private:
    // Texts as the database holds them (UTF-8).
    static Digest digest(QByteArrayView marketplace, QByteArrayView title, std::optional<qint64> mileage,
                         QByteArrayView firstRegistration, std::optional<qint64> price);
    static Digest digestOfPageTexts(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                                    QByteArrayView firstRegistration, std::optional<qint32> price);
    void add(Digest digest);
    bool has(Digest digest) const;
    void grow();

    // Open addressing with linear probing; an all-zero slot is empty.
    std::vector<Digest> m_slots;
    std::size_t m_size = 0;
};
