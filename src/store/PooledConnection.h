#pragma once

#include <QSqlDatabase>

class ConnectionPool;

// A connection taken from the pool for as long as this object lives, by the thread that creates
// it; it goes back to the pool however the holder ends. Construction throws DatabaseError when the
// pool has to open connections and cannot, and then nothing is held.
class PooledConnection
{
public:
    explicit PooledConnection(ConnectionPool& pool);
    ~PooledConnection();
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    QSqlDatabase& database() { return m_connection; }

private:
    ConnectionPool& m_pool;
    QSqlDatabase m_connection;
};
