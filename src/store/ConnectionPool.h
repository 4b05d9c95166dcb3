#pragma once

#include <QSqlDatabase>
#include <QString>

#include <deque>
#include <mutex>
#include <set>

// Open connections to the listing database, kept ready for scanner threads so that starting a
// scanner does not wait for a connection to be set up.
//
// First in, first out. A taken connection belongs to the thread that took it until that thread
// gives it back. Every operation holds one lock for its whole duration, refill included, so two
// scanners starting at once never receive the same connection.
class ConnectionPool
{
public:
    static constexpr int kBatchSize = 15;

    explicit ConnectionPool(QString databasePath = {});
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The pool the program's scanners share.
    static ConnectionPool& instance();

    void setDatabasePath(const QString& path);

    // Opens kBatchSize connections and appends them. Throws DatabaseError when one cannot be
    // opened; the connections opened before it stay in the pool.
    void fillPool();

    // The first connection of the pool, refilled first when the pool is empty. The connection is
    // moved to the calling thread.
    QSqlDatabase takeConnection();

    // Appends a connection obtained from takeConnection, from the thread that holds it, and
    // resets the caller's handle so that it cannot be used any more. Anything else is a
    // programming error and throws std::logic_error.
    void giveBackConnection(QSqlDatabase& connection);

    // Disconnects and releases every connection in the pool, first to last.
    void closePool();

    // Connections waiting in the pool.
    int size() const;
    // Connections handed out and not given back yet.
    int lentCount() const;

private:
    void fillPoolLocked();

    mutable std::mutex m_lock;
    QString m_databasePath;
    QString m_namePrefix;
    int m_nextNumber = 0;
    std::deque<QSqlDatabase> m_pool;
    std::set<QString> m_lent;
};
