#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// One listing as a marketplace's rules cut it out of a result page. Every text is page bytes (Windows-1252), as
// extracted; the scanner cuts them to their columns when it stores them.
struct ScannedListing
{
    // Tidied (tidyTitle); goes to MODELL.
    QByteArray title;
    // HERSTELLER.
    QByteArray manufacturer;
    // URL; also the page the phone numbers are read from.
    QByteArray detailUrl;
    // PREIS and KILOMETER. A listing that shows no price (mileage) has none, rather than a neighbour's.
    std::optional<qint32> price;
    std::optional<qint32> mileage;
    // ERSTZULASSUNG, as shown, e.g. "03/2005".
    QByteArray firstRegistration;
    // PLZ.
    QByteArray postalCode;
    // BILD1URL; the picture is downloaded from here.
    QByteArray pictureUrl;
    // The raw extracted strings in extraction order: the lines of the notification e-mail.
    QList<QByteArray> fields;

    bool operator==(const ScannedListing&) const = default;
};
