#pragma once

#include <QByteArray>

#include <array>

// Pieces of the made-up result pages the benchmarks read.
namespace SampleListings {

inline const std::array<QByteArray, 6> kModels = {
    "VW Golf 1.4 TSI Comfortline",  "Opel Astra K Sports Tourer", "BMW 320d Touring",
    "Mercedes-Benz C 200 T-Modell", "Audi A4 Avant 2.0 TDI",      "Ford Focus Turnier"};

// A price or mileage as the marketplaces write it: 12500 as "12.500".
inline QByteArray withThousandsDots(int value)
{
    QByteArray digits = QByteArray::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, '.');
    return digits;
}

} // namespace SampleListings
