/*
 * Runs ConnectionPool against a fresh database file to check how connections are lent and
 * returned. The tests cover a refill when the pool is empty, first-in first-out order, an unusable
 * handle after return, closing, and refusal of connections the pool did not lend or that come back
 * from another thread. PooledConnection takes a connection when constructed and gives it back when
 * destroyed, also during stack unwinding. storedListings counts FAHRZEUG rows through a separate
 * connection to confirm that the pooled inserts were written.
 */
#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "store/PooledConnection.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class Pool : public FreshDatabaseTest
{
protected:
    int storedListings()
    {
        QSqlDatabase db = DatabaseConnection::open(u"count"_s, m_path);
        QSqlQuery q(db);
        // Returns -1 if the query or its row fails, so a broken count never equals an expected
        // number.
        const int count = q.exec(u"select count(*) from FAHRZEUG"_s) && q.next() ? q.value(0).toInt() : -1;
        q.finish();
        DatabaseConnection::close(db);
        return count;
    }
};

} // namespace

TEST_F(Pool, TheSixteenthTakeRefillsFifteenAndHandsOutTheOldestFirst)
{
    ConnectionPool pool(m_path);
    pool.fillPool();
    ASSERT_EQ(pool.size(), 15);

    std::vector<QSqlDatabase> taken;
    for (int i = 0; i < 16; ++i)
        taken.push_back(pool.takeConnection());
    // After fifteen takes the pool is empty, so the sixteenth refills fifteen and lends one,
    // leaving 14 in the pool with 16 lent.
    EXPECT_EQ(pool.size(), 14);
    EXPECT_EQ(pool.lentCount(), 16);
    for (const QSqlDatabase& db : taken)
        EXPECT_TRUE(db.isOpen());

    // first in, first out: what goes back last comes out last
    const QString firstGivenBack = taken.front().connectionName();
    for (QSqlDatabase& db : taken) {
        pool.giveBackConnection(db);
        EXPECT_FALSE(db.isValid()); // the holder cannot use it any more
    }
    // The 14 left plus the 16 given back.
    EXPECT_EQ(pool.size(), 30);
    // Each cycle takes the head, one of the 14 that were never lent, and puts it back behind the
    // returned ones, so after 14 cycles the head is the first connection given back.
    for (int i = 0; i < 14; ++i) {
        QSqlDatabase db = pool.takeConnection();
        pool.giveBackConnection(db);
    }
    QSqlDatabase next = pool.takeConnection();
    EXPECT_EQ(next.connectionName(), firstGivenBack);
    pool.giveBackConnection(next);

    pool.closePool();
    EXPECT_EQ(pool.size(), 0);
    // closePool also removes the connection names from Qt's registry of connections.
    EXPECT_FALSE(QSqlDatabase::contains(firstGivenBack));
}

TEST_F(Pool, ThreadsTakingAndGivingBackAtOnceNeverShareAConnection)
{
    ConnectionPool pool(m_path);
    pool.fillPool();

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::mutex inUseLock;
    std::set<QString> inUse;
    std::atomic<int> shared{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread holds one connection at a time; inUse holds the names currently held, and
        // inserting a name that is already there counts as sharing.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    PooledConnection held(pool);
                    const QString name = held.database().connectionName();
                    {
                        std::lock_guard guard(inUseLock);
                        if (!inUse.insert(name).second)
                            ++shared;
                    }
                    ListingRecord r;
                    r.marketplace = "Autobild";
                    r.title = "T" + QByteArray::number(t) + "R" + QByteArray::number(round);
                    r.found = QDateTime::currentDateTime();
                    insertListing(held.database(), r);
                    // The name is released only after the insert, so the check covers the whole
                    // use of the connection.
                    std::lock_guard guard(inUseLock);
                    inUse.erase(name);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pool.lentCount(), 0);
    EXPECT_EQ(pool.size(), 15); // eight at a time never drain fifteen
    // 8 × 40 = 320 rows, one per round.
    EXPECT_EQ(storedListings(), kThreads * kRounds);
    pool.closePool();
}

TEST_F(Pool, AConnectionGoesBackWhenItsHolderFailsAndForeignOnesAreRefused)
{
    ConnectionPool pool(m_path);
    pool.fillPool();
    try {
        PooledConnection held(pool);
        EXPECT_EQ(pool.size(), 14);
        // The holder's destructor runs during unwinding and gives the connection back, restoring
        // 15.
        throw std::runtime_error("scanner failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pool.size(), 15);
    EXPECT_EQ(pool.lentCount(), 0);

    QSqlDatabase foreign = DatabaseConnection::open(u"foreign"_s, m_path);
    // A connection the pool did not lend is refused, and the pool size stays 15.
    EXPECT_THROW(pool.giveBackConnection(foreign), std::logic_error);
    EXPECT_EQ(pool.size(), 15);
    DatabaseConnection::close(foreign);

    // given back from a thread that does not hold it
    QSqlDatabase taken = pool.takeConnection();
    // A lent connection is tied to the thread that took it: giving it back from elsewhere throws,
    // and the taking thread can still return it afterwards.
    std::thread other([&] { EXPECT_THROW(pool.giveBackConnection(taken), std::logic_error); });
    other.join();
    pool.giveBackConnection(taken);
    pool.closePool();
}

TEST_F(Pool, AFailingRefillIsReportedToTheCaller)
{
    // The database file does not exist, so the refill inside takeConnection throws; nothing is
    // counted as lent and no file is created.
    ConnectionPool pool(m_dir.filePath(u"absent.fdb"_s));
    EXPECT_ANY_THROW(pool.takeConnection());
    EXPECT_EQ(pool.lentCount(), 0);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"absent.fdb"_s)));
}
