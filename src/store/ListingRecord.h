#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>

#include <optional>

// One listing as a scanner stores it in FAHRZEUG. Texts are page bytes (Windows-1252); they are
// converted and cut to their column's width only when the row is written.
struct ListingRecord
{
    QByteArray detailUrl;                 // URL
    QByteArray marketplace;               // BOERSE
    QByteArray manufacturer;              // HERSTELLER
    QByteArray title;                     // MODELL
    std::optional<qint32> mileage;        // KILOMETER; none stores NULL
    QByteArray firstRegistration;         // ERSTZULASSUNG
    QByteArray postalCode;                // PLZ
    std::optional<qint32> price;          // PREIS; none stores NULL
    int queryId = 0;                      // QUERYID
    QDateTime found;                      // GEFUNDEN, local time
    int mark = 0;                         // KENNUNG: 0 known, 1 new, 2 parked
    std::optional<QByteArray> pictureUrl; // BILD1URL
    std::optional<QByteArray> phone1;     // TELEFON1
    std::optional<QByteArray> phone2;     // TELEFON2
    std::optional<QByteArray> picture;    // BILD1, JPEG bytes
};

// Inserts the record into FAHRZEUG (committed at once) and returns the F_ID the database gave it.
// Throws DatabaseError with the engine's text when the database refuses.
qint64 insertListing(QSqlDatabase& db, const ListingRecord& record);

// Writes what is looked up after a listing was stored and announced: BILD1URL, TELEFON1, TELEFON2 and BILD1 of
// the row F_ID = id from the record (committed at once). Throws DatabaseError when the database refuses.
void updateListingDetails(QSqlDatabase& db, qint64 id, const ListingRecord& record);

// GEFUNDEN as stored: local time as text, which sorts in time order.
QString storedTimestamp(const QDateTime& time);
