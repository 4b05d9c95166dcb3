#pragma once

#include <QList>
#include <QString>

// One running process by the names a program can be recognised by. A program started from a
// shell script shows only in commandName: its executable and argv[0] are the interpreter's.
struct RunningProcess
{
    qint64 pid = 0;
    QString executableName; // file name of /proc/PID/exe; empty when that is not readable
    QString commandName;    // /proc/PID/comm: the kernel's name, cut to 15 characters
    QString argument0Name;  // file name of argv[0]; empty for kernel threads

    // Whether this process runs the program with the file name `programName`.
    bool runs(const QString& programName) const;
};

// The processes listed under procRoot (the proc file system). A process that ends while it is
// read or that may not be read is left out or keeps the names it could read.
QList<RunningProcess> readRunningProcesses(const QString& procRoot = QStringLiteral("/proc"));
