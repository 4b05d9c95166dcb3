#include "StoredListings.h"

#include "store/DatabaseError.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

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

Statement prepare(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
    return Statement(statement, sqlite3_finalize);
}

void finished(sqlite3* handle, int step)
{
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

} // namespace

std::shared_ptr<const StoredListings> StoredListings::read(QSqlDatabase& db)
{
    // Straight through SQLite: a million rows through QVariant and QString would take seconds.
    sqlite3* handle = sqliteHandle(db);
    auto listings = std::make_shared<StoredListings>();
    // Sized once from the count: growing by doubling would hold the old and the new table at once.
    const Statement count = prepare(handle, "select count(*) from FAHRZEUG");
    if (sqlite3_step(count.get()) == SQLITE_ROW)
        listings->m_digests.reserve(static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0)));
    listings->m_lastId = readSince(db, 0, listings->m_digests);
    return listings;
}

qint64 StoredListings::readSince(QSqlDatabase& db, qint64 afterId, DigestSet& into)
{
    sqlite3* handle = sqliteHandle(db);
    // One statement: the rows and the highest F_ID among them come from the same state of the table.
    const Statement rows =
        prepare(handle, "select F_ID, BOERSE, MODELL, KILOMETER, ERSTZULASSUNG, PREIS from FAHRZEUG where F_ID > ?");
    sqlite3_bind_int64(rows.get(), 1, afterId);
    qint64 lastId = afterId;
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        lastId = std::max<qint64>(lastId, sqlite3_column_int64(rows.get(), 0));
        into.insert(ListingDigest::ofStoredRow(columnText(rows.get(), 1), columnText(rows.get(), 2),
                                               columnNumber(rows.get(), 3), columnText(rows.get(), 4),
                                               columnNumber(rows.get(), 5)));
    }
    finished(handle, step);
    return lastId;
}
