#pragma once

#include <QSqlDatabase>
#include <QString>

// Opening connections to the listing database: the main connection of the window and every
// pooled connection use the same parameters.
namespace DatabaseConnection {

// Busy time-out of every connection: long enough that many scanners committing at once wait
// for each other instead of failing with "database is locked".
constexpr int kBusyTimeoutMs = 30000;

// The database file beside the executable.
QString defaultDatabasePath();

// Opens a new connection called `connectionName` to the listing database at `path`. The file is
// never created: when it is missing, is not a database or lacks the listing tables, the engine's
// error text is thrown as DatabaseError and nothing is left behind on disk or in Qt's registry of
// connections. The connection belongs to the calling thread.
QSqlDatabase open(const QString& connectionName, const QString& path);

// Closes the connection and removes it from Qt's registry. `connection` is reset.
void close(QSqlDatabase& connection);

// Frees the pages the connection keeps in its cache; they are read again when next needed. For a
// connection that will be idle for a while: two hundred scanners would otherwise each keep the
// pages of their last inserts.
void releaseMemory(QSqlDatabase& connection);

} // namespace DatabaseConnection
