#include "DatabaseConnection.h"

#include "DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void discardAndThrow(QSqlDatabase& db, const QString& message)
{
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    throw DatabaseError(message);
}

// Two settings for a connection per scanner, possible only before SQLite's first use in the process (if that came
// earlier the defaults stay, which costs time and memory, nothing else):
// - by default every connection sets aside room for 20 pages (about 90 KB) the first time it reads, and keeps it
//   while it is open: two hundred queries would hold 18 MB of it unused. Pages are then allocated as they are read;
// - the statistics of SQLite's memory use put one process-wide lock around every allocation of every connection,
//   for which two hundred scanner threads queue. Nothing here reads them.
void setUpSqliteOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

} // namespace

namespace DatabaseConnection {

QString defaultDatabasePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"fahrzeug.fdb"_s);
}

QSqlDatabase open(const QString& connectionName, const QString& path)
{
    setUpSqliteOnce();
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
    if (!db.isValid())
        discardAndThrow(db, u"The SQLite driver of Qt is not available."_s);

    // mode=rw: SQLite refuses to create a missing file instead of quietly starting an empty one.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(u"mode=rw"_s);
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(kBusyTimeoutMs));
    if (!db.open())
        discardAndThrow(db,
                        u"%1 (%2)"_s.arg(DatabaseError::engineText(db.lastError()), QDir::toNativeSeparators(path)));

    // Reading the layout before anything else keeps us from writing into a file that is not our
    // database (an empty file would otherwise become one).
    QSqlQuery check(db);
    if (!check.exec(u"select 1 from FAHRZEUG, QUERIES, SITES limit 0"_s))
        discardAndThrow(db,
                        u"%1 (%2)"_s.arg(DatabaseError::engineText(check.lastError()), QDir::toNativeSeparators(path)));
    check.finish();

    QSqlQuery wal(db);
    if (!wal.exec(u"PRAGMA journal_mode=WAL"_s))
        discardAndThrow(db,
                        u"%1 (%2)"_s.arg(DatabaseError::engineText(wal.lastError()), QDir::toNativeSeparators(path)));
    return db;
}

void releaseMemory(QSqlDatabase& connection)
{
    const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
    if (handle.isValid() && std::strcmp(handle.typeName(), "sqlite3*") == 0) {
        if (sqlite3* db = *static_cast<sqlite3* const*>(handle.constData()))
            sqlite3_db_release_memory(db);
    }
}

void close(QSqlDatabase& connection)
{
    const QString name = connection.connectionName();
    connection.close();
    connection = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

} // namespace DatabaseConnection
