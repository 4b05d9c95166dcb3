/*
 * Takes a pool connection in the constructor and returns it in the destructor.
 */
#include "PooledConnection.h"

#include "ConnectionPool.h"

PooledConnection::PooledConnection(ConnectionPool& pool) : m_pool(pool), m_connection(pool.takeConnection()) {}

PooledConnection::~PooledConnection()
{
    m_pool.giveBackConnection(m_connection);
}
