/*
 * Tests SearchLock, which lets only one holder per database file search at a time through a lock
 * file beside the database. The fixture makes an empty database in a temporary folder. refusal
 * turns acquire's runtime_error into its message so each case can compare text. The cases cover a
 * link to the same database, a holder acquiring again, release leaving the lock file in place, a
 * lock ending with its object, a child process started while the lock is held, and a lock file
 * that cannot be opened.
 */
#include "store/SearchLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

class SearchLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile database(m_database);
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    }

    // What acquire says, or empty when it took the lock.
    static QString refusal(SearchLock& lock, const QString& databasePath)
    {
        try {
            lock.acquire(databasePath);
            return {};
        } catch (const std::runtime_error& error) {
            return QString::fromUtf8(error.what());
        }
    }

    QTemporaryDir m_dir;
    QString m_database = m_dir.filePath(u"fahrzeug.fdb"_s);
};

TEST_F(SearchLockTest, OneSearchAtATimeWhicheverPathLeadsToTheDatabase)
{
    const QString busy = u"Another search is already running on the database "_s + m_database +
                         u" (in the window or in pemvaro-watch). Only one search per database can run at a time."_s;
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"elsewhere"_s));
    const QString link = m_dir.filePath(u"elsewhere/link.fdb"_s);
    ASSERT_TRUE(QFile::link(m_database, link));
    // The lock file path follows the link to the real database, so both paths share one lock.
    EXPECT_EQ(SearchLock::lockFilePath(link), m_database + u".lock"_s);

    SearchLock first;
    EXPECT_EQ(refusal(first, m_database), QString());
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(refusal(first, m_database), QString()); // held already: nothing to do
    {
        SearchLock second;
        EXPECT_EQ(refusal(second, m_database), busy);
        EXPECT_FALSE(second.isHeld());
        // The refusal names the path that was asked for, here the link, not the file it leads to.
        EXPECT_TRUE(refusal(second, link).contains(link));

        first.release();
        EXPECT_FALSE(first.isHeld());
        EXPECT_TRUE(QFile::exists(m_database + u".lock"_s));
        EXPECT_EQ(refusal(second, link), QString());
        EXPECT_EQ(refusal(first, m_database), busy);
    }
    // The second went out of scope and with it its lock.
    EXPECT_EQ(refusal(first, m_database), QString());
}

TEST_F(SearchLockTest, AProgramStartedWhileTheLockIsHeldDoesNotKeepIt)
{
    SearchLock lock;
    lock.acquire(m_database);
    QProcess child;
    child.start(u"sleep"_s, {u"30"_s});
    ASSERT_TRUE(child.waitForStarted());
    lock.release();

    SearchLock next;
    EXPECT_EQ(refusal(next, m_database), QString());
    child.kill();
    child.waitForFinished();
}

TEST_F(SearchLockTest, ALockFileThatCannotBeMadeIsAnError)
{
    // The folder does not exist, so the lock file cannot be created there.
    const QString database = m_dir.filePath(u"missing/fahrzeug.fdb"_s);
    SearchLock lock;
    const QString said = refusal(lock, database);
    EXPECT_TRUE(said.startsWith(u"The search lock "_s + database + u".lock cannot be opened: "_s))
        << said.toStdString();
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
