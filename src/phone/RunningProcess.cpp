/*
 * Lists processes from the proc file system by reading each numeric directory's exe link, comm and
 * cmdline, and matches a program name against the three names kept per process.
 */
#include "RunningProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The kernel keeps at most this many characters of a process's name (TASK_COMM_LEN - 1).
constexpr qsizetype kCommandNameLength = 15;

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

bool RunningProcess::runs(const QString& programName) const
{
    if (programName.isEmpty())
        return false;
    // comm holds at most 15 characters, so the name is cut before comparing: "verylongprogram1"
    // (16) matches a comm of "verylongprogram".
    return executableName == programName || argument0Name == programName ||
           commandName == programName.left(kCommandNameLength);
}

QList<RunningProcess> readRunningProcesses(const QString& procRoot)
{
    QList<RunningProcess> processes;
    const QDir root(procRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric, 10);
        if (!numeric)
            continue;
        const QString dir = root.filePath(entry);
        RunningProcess process;
        process.pid = pid;
        QString executable = QFile::symLinkTarget(dir + u"/exe"_s);
        // A program replaced on disk while it runs keeps its old file, which the kernel marks.
        if (executable.endsWith(u" (deleted)"_s))
            executable.chop(10);
        process.executableName = fileNameOf(executable);
        QByteArray commandName = readProcFile(dir + u"/comm"_s);
        // comm ends with a newline that is not part of the name.
        if (commandName.endsWith('\n'))
            commandName.chop(1);
        process.commandName = QString::fromLocal8Bit(commandName);
        const QByteArray commandLine = readProcFile(dir + u"/cmdline"_s);
        // argv[0] ends at the first NUL; with no NUL indexOf gives -1 and left(-1) keeps the whole
        // text, which is empty for kernel threads.
        process.argument0Name = fileNameOf(QString::fromLocal8Bit(commandLine.left(commandLine.indexOf('\0'))));
        if (process.executableName.isEmpty() && process.commandName.isEmpty() && process.argument0Name.isEmpty())
            continue; // ended meanwhile, or hidden from us
        processes.append(process);
    }
    return processes;
}
