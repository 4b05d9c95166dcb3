#pragma once

#include <QSqlDatabase>

// While one lives, the commits of a connection are not flushed to the disk one by one: the database
// stays whole, but a power cut may lose the last of them. For writes whose loss costs nothing, such
// as the status a scanner shows, which two hundred scanners would otherwise each wait for the disk
// to confirm. The connection's own setting comes back when it ends, also after an exception.
class UnflushedCommits
{
public:
    explicit UnflushedCommits(QSqlDatabase& db);
    ~UnflushedCommits();
    UnflushedCommits(const UnflushedCommits&) = delete;
    UnflushedCommits& operator=(const UnflushedCommits&) = delete;

private:
    QSqlDatabase& m_db;
    int m_previous = -1; // PRAGMA synchronous as it was; -1 when it could not be read
};
