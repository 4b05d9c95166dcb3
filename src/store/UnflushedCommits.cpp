#include "UnflushedCommits.h"

#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// PRAGMA synchronous: NORMAL syncs the write-ahead log at checkpoints only; FULL (the default here) at every commit.
constexpr int kNormal = 1;

} // namespace

UnflushedCommits::UnflushedCommits(QSqlDatabase& db) : m_db(db)
{
    QSqlQuery read(m_db);
    if (!read.exec(u"PRAGMA synchronous"_s) || !read.next())
        return; // the writes are then flushed as ever
    bool ok = false;
    const int previous = read.value(0).toInt(&ok);
    if (!ok || previous <= kNormal)
        return;
    QSqlQuery set(m_db);
    if (set.exec(u"PRAGMA synchronous = %1"_s.arg(kNormal)))
        m_previous = previous;
}

UnflushedCommits::~UnflushedCommits()
{
    if (m_previous < 0)
        return;
    QSqlQuery restore(m_db);
    restore.exec(u"PRAGMA synchronous = %1"_s.arg(m_previous));
}
