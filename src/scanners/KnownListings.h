#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSqlDatabase>

#include <optional>
#include <string>
#include <unordered_set>

// The listings a scanner knows: those stored when it started, plus its own inserts. A listing is
// known when marketplace, title, mileage, first registration and price are all equal, texts as
// they are stored (cut to their columns), a missing number distinct from every number.
//
// Only these five columns are read, once; the set never sees another scanner's inserts, exactly
// like a private snapshot of the table.
class KnownListings
{
public:
    // Reads the key columns of every stored listing. Throws DatabaseError.
    void load(QSqlDatabase& db);

    bool contains(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                  QByteArrayView firstRegistration, std::optional<qint32> price) const;
    void insert(QByteArrayView marketplace, QByteArrayView title, std::optional<qint32> mileage,
                QByteArrayView firstRegistration, std::optional<qint32> price);

    std::size_t size() const { return m_keys.size(); }

private:
    static std::string key(QByteArrayView marketplace, QByteArrayView title, std::optional<qint64> mileage,
                           QByteArrayView firstRegistration, std::optional<qint64> price);

    std::unordered_set<std::string> m_keys;
};
