#include "SearchLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SearchLock", text);
}

} // namespace

SearchLock::~SearchLock()
{
    release();
}

QString SearchLock::lockFilePath(const QString& databasePath)
{
    const QFileInfo database(databasePath);
    const QString canonical = database.canonicalFilePath();
    return (canonical.isEmpty() ? database.absoluteFilePath() : canonical) + u".lock"_s;
}

void SearchLock::acquire(const QString& databasePath)
{
    if (isHeld())
        return;
    const QString path = lockFilePath(databasePath);
    // Read access is all flock needs, so a lock file another user made can still be shared.
    // O_NONBLOCK: a FIFO put in its place must not hold the start up; O_CLOEXEC: a program the
    // window starts (the softphone) must not inherit the lock and keep it after we let go.
    int descriptor = -1;
    do
        descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        throw std::runtime_error(tr("The search lock %1 cannot be opened: %2")
                                     .arg(QDir::toNativeSeparators(path), qt_error_string(errno))
                                     .toStdString());
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            throw std::runtime_error(tr("Another search is already running on the database %1 (in the window or in "
                                        "pemvaro-watch). Only one search per database can run at a time.")
                                         .arg(QDir::toNativeSeparators(QFileInfo(databasePath).absoluteFilePath()))
                                         .toStdString());
        throw std::runtime_error(tr("The search lock %1 cannot be taken: %2")
                                     .arg(QDir::toNativeSeparators(path), qt_error_string(error))
                                     .toStdString());
    }
    m_descriptor = descriptor;
}

void SearchLock::release()
{
    if (!isHeld())
        return;
    // Closing the only descriptor of this open file lets go of the lock.
    ::close(m_descriptor);
    m_descriptor = -1;
}
