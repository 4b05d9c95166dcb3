#include "ConnectionPool.h"

#include "DatabaseConnection.h"

#include <QSqlDriver>
#include <QThread>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Qt binds a connection to the thread that owns its driver object. A connection waiting in the
// pool is owned by no thread; the taking thread pulls it to itself, and gives it up again when it
// hands the connection back (Qt lets a thread pull an object that belongs to no thread, and push
// only what it owns).

namespace {

QString uniquePrefix()
{
    static std::atomic<int> pools{0};
    return u"pemvaro-pool%1-"_s.arg(pools.fetch_add(1));
}

} // namespace

ConnectionPool::ConnectionPool(QString databasePath)
    : m_databasePath(std::move(databasePath)), m_namePrefix(uniquePrefix())
{}

ConnectionPool::~ConnectionPool()
{
    // The process-wide pool may die after Qt's registry of connections (static destruction), so
    // connections still here are only closed; closePool is the orderly way to release them.
    for (QSqlDatabase& db : m_pool)
        db.close();
}

ConnectionPool& ConnectionPool::instance()
{
    static ConnectionPool pool;
    return pool;
}

void ConnectionPool::setDatabasePath(const QString& path)
{
    std::lock_guard guard(m_lock);
    m_databasePath = path;
}

void ConnectionPool::fillPool()
{
    std::lock_guard guard(m_lock);
    fillPoolLocked();
}

void ConnectionPool::fillPoolLocked()
{
    const QString path = m_databasePath.isEmpty() ? DatabaseConnection::defaultDatabasePath() : m_databasePath;
    for (int i = 0; i < kBatchSize; ++i) {
        QSqlDatabase db = DatabaseConnection::open(m_namePrefix + QString::number(m_nextNumber++), path);
        db.driver()->moveToThread(nullptr);
        m_pool.push_back(std::move(db));
    }
}

QSqlDatabase ConnectionPool::takeConnection()
{
    std::lock_guard guard(m_lock);
    if (m_pool.empty())
        fillPoolLocked();
    QSqlDatabase db = std::move(m_pool.front());
    m_pool.pop_front();
    db.driver()->moveToThread(QThread::currentThread());
    m_lent.insert(db.connectionName());
    return db;
}

void ConnectionPool::giveBackConnection(QSqlDatabase& connection)
{
    std::lock_guard guard(m_lock);
    if (!connection.isValid() || m_lent.count(connection.connectionName()) == 0)
        throw std::logic_error("giveBackConnection: the connection was not taken from this pool");
    if (connection.driver()->thread() != QThread::currentThread())
        throw std::logic_error("giveBackConnection: only the thread holding a connection can give it back");
    m_lent.erase(connection.connectionName());
    connection.driver()->moveToThread(nullptr);
    m_pool.push_back(connection);
    connection = QSqlDatabase();
}

void ConnectionPool::closePool()
{
    std::lock_guard guard(m_lock);
    while (!m_pool.empty()) {
        QSqlDatabase db = std::move(m_pool.front());
        m_pool.pop_front();
        DatabaseConnection::close(db);
    }
}

int ConnectionPool::size() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_pool.size());
}

int ConnectionPool::lentCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_lent.size());
}
