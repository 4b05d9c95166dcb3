/*
 * Writes ListingRecord values into FAHRZEUG. insertListing adds a new row and returns its F_ID,
 * and updateListingDetails later fills in the picture and phone columns of that row. Text fields
 * pass through the helpers in the anonymous namespace, which cut the page bytes to the column's
 * width and then decode them from Windows-1252. Absent optional values are bound as NULLs of the
 * column's type. storedTimestamp gives GEFUNDEN its text form.
 */
#include "ListingRecord.h"

#include "ColumnWidths.h"
#include "DatabaseError.h"
#include "Windows1252.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

QVariant text(const QByteArray& value, QStringView column)
{
    // The width is applied to the bytes before decoding. decode yields one UTF-16 unit per byte,
    // so the text keeps the cut length.
    return Windows1252::decode(ColumnWidths::cut(value, ColumnWidths::widthOf(u"FAHRZEUG", column)));
}

QVariant optionalText(const std::optional<QByteArray>& value, QStringView column)
{
    // A QVariant built from a metatype alone is a null of that type, so the column gets a NULL
    // typed as text, not an empty string.
    return value ? text(*value, column) : QVariant(QMetaType::fromType<QString>());
}

QVariant optionalInteger(const std::optional<qint32>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

} // namespace

QString storedTimestamp(const QDateTime& time)
{
    // Converting to local time first puts every value on one clock. The fixed-width pattern with
    // milliseconds then keeps text order equal to time order.
    return time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

qint64 insertListing(QSqlDatabase& db, const ListingRecord& record)
{
    QSqlQuery insert(db);
    insert.prepare(u"insert into FAHRZEUG (URL, BOERSE, HERSTELLER, MODELL, KILOMETER, ERSTZULASSUNG, PLZ, PREIS, "
                   u"QUERYID, GEFUNDEN, KENNUNG, BILD1URL, TELEFON1, TELEFON2, BILD1) "
                   u"values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // The URL is decoded but, unlike the other text columns, not cut to a column width.
    insert.addBindValue(Windows1252::decode(record.detailUrl));
    insert.addBindValue(text(record.marketplace, u"BOERSE"));
    insert.addBindValue(text(record.manufacturer, u"HERSTELLER"));
    insert.addBindValue(text(record.title, u"MODELL"));
    insert.addBindValue(optionalInteger(record.mileage));
    insert.addBindValue(text(record.firstRegistration, u"ERSTZULASSUNG"));
    insert.addBindValue(text(record.postalCode, u"PLZ"));
    // PREIS is bound as a double although the record holds an integer, or as a NULL double when no
    // price is known.
    insert.addBindValue(record.price ? QVariant(double(*record.price)) : QVariant(QMetaType::fromType<double>()));
    insert.addBindValue(record.queryId);
    insert.addBindValue(storedTimestamp(record.found));
    insert.addBindValue(record.mark);
    insert.addBindValue(optionalText(record.pictureUrl, u"BILD1URL"));
    insert.addBindValue(optionalText(record.phone1, u"TELEFON1"));
    insert.addBindValue(optionalText(record.phone2, u"TELEFON2"));
    insert.addBindValue(record.picture ? QVariant(*record.picture) : QVariant(QMetaType::fromType<QByteArray>()));
    // The throw comes before lastInsertId is read, so a caller never gets an id for a row that was
    // not written.
    if (!insert.exec())
        throw DatabaseError(insert.lastError());
    return insert.lastInsertId().toLongLong();
}

void updateListingDetails(QSqlDatabase& db, qint64 id, const ListingRecord& record)
{
    QSqlQuery update(db);
    update.prepare(u"update FAHRZEUG set BILD1URL = ?, TELEFON1 = ?, TELEFON2 = ?, BILD1 = ? where F_ID = ?"_s);
    update.addBindValue(optionalText(record.pictureUrl, u"BILD1URL"));
    update.addBindValue(optionalText(record.phone1, u"TELEFON1"));
    update.addBindValue(optionalText(record.phone2, u"TELEFON2"));
    update.addBindValue(record.picture ? QVariant(*record.picture) : QVariant(QMetaType::fromType<QByteArray>()));
    update.addBindValue(id);
    if (!update.exec())
        throw DatabaseError(update.lastError());
}
