#pragma once

#include <QString>

// Keeps a second search off a listing database. Two searches on one database (the window's Start
// and pemvaro-watch, or two pemvaro-watch) would each keep their own set of known listings and so
// store and announce every new listing twice.
//
// The lock is an advisory lock on "<database file>.lock" beside the database file. The kernel
// drops it when the process ends in any way, so a crash never leaves a database locked; the file
// itself stays, because deleting it could race with a search that has just opened it.
class SearchLock
{
public:
    SearchLock() = default;
    ~SearchLock();
    SearchLock(const SearchLock&) = delete;
    SearchLock& operator=(const SearchLock&) = delete;

    // The lock file of a database: beside the file the path leads to, symbolic links followed, so
    // that every path to one database meets the same lock.
    static QString lockFilePath(const QString& databasePath);

    // Takes the lock of the database at databasePath; nothing when this object holds one already.
    // Throws std::runtime_error, with a message for the user, when another search holds it (naming
    // the database) or when the lock file cannot be opened. Never waits.
    void acquire(const QString& databasePath);
    void release();
    bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};
