#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <optional>

// The 128-bit digest of a listing's key: marketplace, title, mileage, first registration and price,
// texts as the database stores them, a missing number distinct from every number. Two different
// listings share a digest with a probability of about 2^-100 over a scanner's life, so a set of
// digests stands for the set of keys at a fraction of their size. Never all zero.
struct ListingDigest
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const ListingDigest&) const = default;
    bool isEmpty() const { return high == 0 && low == 0; }

    // Texts as the database holds them (UTF-8); the price as the whole number it stands for.
    static ListingDigest ofStoredRow(QByteArrayView marketplace, QByteArrayView title, std::optional<qint64> mileage,
                                     QByteArrayView firstRegistration, std::optional<qint64> price);
    // Texts as a page gives them (Windows-1252), before they are cut to their columns and stored.
    static ListingDigest ofPageTexts(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                                     QByteArrayView firstRegistration, std::optional<qint32> price);
};
