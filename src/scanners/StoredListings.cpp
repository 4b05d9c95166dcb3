/*
 * Reads the key columns of FAHRZEUG rows straight through the SQLite connection behind a Qt
 * database and turns each row into a ListingDigest, which is added to a DigestSet in batches. read
 * and readSince both go through readRange: read fills a new object from F_ID 0 up to an optional
 * bound, and readSince adds the rows above a given F_ID to a caller's set. lastIdNow gives the
 * current highest F_ID. SQLite failures are thrown as DatabaseError.
 */
#include "StoredListings.h"

#include "store/DatabaseError.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

QByteArrayView columnText(sqlite3_stmt* statement, int column)
{
    // The text is asked for before its byte count, so the count is that of the text form. The view
    // lives only until the next step, and NULL gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

std::optional<qint64> columnNumber(sqlite3_stmt* statement, int column)
{
    // NULL stays absent rather than becoming 0, and 4.5 rounds to 5.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // PREIS is a floating-point column holding whole numbers.
    return static_cast<qint64>(std::llround(sqlite3_column_double(statement, column)));
}

sqlite3* sqliteHandle(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    // Any handle other than a sqlite3* is refused, and the connection stays owned by db.
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(u"The listing database is not an SQLite database."_s);
    return *static_cast<sqlite3* const*>(handle.constData());
}

Statement prepare(sqlite3* handle, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
    // The statement is finalized on scope exit, also when a later call throws.
    return Statement(statement, sqlite3_finalize);
}

void finished(sqlite3* handle, int step)
{
    if (step != SQLITE_DONE)
        throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

} // namespace

std::shared_ptr<const StoredListings> StoredListings::read(QSqlDatabase& db, std::optional<qint64> upToId)
{
    // Straight through SQLite: a million rows through QVariant and QString would take seconds.
    sqlite3* handle = sqliteHandle(db);
    auto listings = std::make_shared<StoredListings>();
    const qint64 upTo = upToId.value_or(std::numeric_limits<qint64>::max());
    // Sized once from the count: growing by doubling would hold the old and the new table at once.
    const Statement count = prepare(handle, "select count(*) from FAHRZEUG where F_ID <= ?");
    sqlite3_bind_int64(count.get(), 1, upTo);
    // Counting and reading are separate statements, so this is only a size hint, and a count that
    // yields no row skips it.
    if (sqlite3_step(count.get()) == SQLITE_ROW)
        listings->m_digests.reserve(static_cast<std::size_t>(sqlite3_column_int64(count.get(), 0)));
    const qint64 lastRead = readRange(db, 0, upTo, listings->m_digests);
    // With a bound, lastId is the bound even when the rows stop below it: bound 500 with rows up
    // to 480 gives 500.
    listings->m_lastId = upToId.value_or(lastRead);
    return listings;
}

qint64 StoredListings::readSince(QSqlDatabase& db, qint64 afterId, DigestSet& into)
{
    return readRange(db, afterId, std::numeric_limits<qint64>::max(), into);
}

qint64 StoredListings::lastIdNow(QSqlDatabase& db)
{
    sqlite3* handle = sqliteHandle(db);
    const Statement last = prepare(handle, "select coalesce(max(F_ID), 0) from FAHRZEUG");
    const int step = sqlite3_step(last.get());
    if (step != SQLITE_ROW)
        finished(handle, step);
    return sqlite3_column_int64(last.get(), 0);
}

qint64 StoredListings::readRange(QSqlDatabase& db, qint64 afterId, qint64 upToId, DigestSet& into)
{
    sqlite3* handle = sqliteHandle(db);
    // One statement: the rows and the highest F_ID among them come from the same state of the table.
    const Statement rows = prepare(handle, "select F_ID, BOERSE, MODELL, KILOMETER, ERSTZULASSUNG, PREIS "
                                           "from FAHRZEUG where F_ID > ? and F_ID <= ?");
    sqlite3_bind_int64(rows.get(), 1, afterId);
    sqlite3_bind_int64(rows.get(), 2, upToId);
    // An empty range returns afterId.
    qint64 lastId = afterId;
    // Digests go to insertAll 32 at a time: 70 rows give two full batches and 6 flushed after the
    // loop.
    std::array<ListingDigest, 32> batch;
    std::size_t batched = 0;
    int step;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        // The highest F_ID is kept rather than the last, as the select sets no order.
        lastId = std::max<qint64>(lastId, sqlite3_column_int64(rows.get(), 0));
        batch[batched++] = ListingDigest::ofStoredRow(columnText(rows.get(), 1), columnText(rows.get(), 2),
                                                      columnNumber(rows.get(), 3), columnText(rows.get(), 4),
                                                      columnNumber(rows.get(), 5));
        if (batched == batch.size()) {
            into.insertAll(batch);
            batched = 0;
        }
    }
    into.insertAll(std::span(batch).first(batched));
    // A failing step throws with the rows before it already in into.
    finished(handle, step);
    return lastId;
}
