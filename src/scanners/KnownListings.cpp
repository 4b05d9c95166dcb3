#include "KnownListings.h"

#include "store/ColumnWidths.h"
#include "store/DatabaseError.h"
#include "store/Windows1252.h"

#include <QSqlQuery>
#include <QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Texts go into the key with their length in front, numbers as a presence byte and eight bytes:
// no value of one field can run into the next.
void appendText(std::string& key, QByteArrayView text)
{
    const auto length = static_cast<quint32>(text.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(text.data(), static_cast<std::size_t>(text.size()));
}

void appendNumber(std::string& key, std::optional<qint64> number)
{
    key.push_back(number ? '\1' : '\0');
    const qint64 value = number.value_or(0);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

QByteArrayView cut(QByteArrayView text, QStringView column)
{
    const int width = ColumnWidths::widthOf(u"FAHRZEUG", column);
    return width > 0 && text.size() > width ? text.first(width) : text;
}

std::optional<qint64> storedNumber(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    // PREIS is a floating-point column holding whole numbers.
    return static_cast<qint64>(std::llround(value.toDouble()));
}

} // namespace

std::string KnownListings::key(QByteArrayView marketplace, QByteArrayView title, std::optional<qint64> mileage,
                               QByteArrayView firstRegistration, std::optional<qint64> price)
{
    std::string k;
    k.reserve(static_cast<std::size_t>(marketplace.size() + title.size() + firstRegistration.size()) + 30);
    appendText(k, cut(marketplace, u"BOERSE"));
    appendText(k, cut(title, u"MODELL"));
    appendNumber(k, mileage);
    appendText(k, cut(firstRegistration, u"ERSTZULASSUNG"));
    appendNumber(k, price);
    return k;
}

void KnownListings::load(QSqlDatabase& db)
{
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(u"select BOERSE, MODELL, KILOMETER, ERSTZULASSUNG, PREIS from FAHRZEUG"_s))
        throw DatabaseError(rows.lastError());
    m_keys.clear();
    while (rows.next()) {
        const QByteArray marketplace = Windows1252::encode(rows.value(0).toString());
        const QByteArray title = Windows1252::encode(rows.value(1).toString());
        const QByteArray registration = Windows1252::encode(rows.value(3).toString());
        m_keys.insert(key(marketplace, title, storedNumber(rows.value(2)), registration, storedNumber(rows.value(4))));
    }
    if (rows.lastError().isValid())
        throw DatabaseError(rows.lastError());
}

bool KnownListings::contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                             QByteArrayView firstRegistration, std::optional<qint32> price) const
{
    return m_keys.count(key(marketplace, title, mileage, firstRegistration, price)) != 0;
}

void KnownListings::insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                           QByteArrayView firstRegistration, std::optional<qint32> price)
{
    m_keys.insert(key(marketplace, title, mileage, firstRegistration, price));
}
