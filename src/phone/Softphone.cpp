/*
 * Runs the configured softphone command: the constructor splits it into program and arguments
 * once, isInstalled and isRunning look for the program on disk and among running processes, and
 * call starts it with the number appended and reports a failing exit through the handler from
 * owner's event loop.
 */
#include "Softphone.h"

#include "RunningProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Softphone", text);
}

} // namespace

Softphone::Softphone(const QString& command)
{
    // Splitting follows QProcess's quoting rules; an empty command leaves m_program empty, which
    // isInstalled reports as not installed.
    QStringList parts = QProcess::splitCommand(command);
    if (!parts.isEmpty())
        m_program = parts.takeFirst();
    m_arguments = std::move(parts);
}

bool Softphone::isInstalled() const
{
    if (m_program.isEmpty())
        return false;
    // A name with a slash is taken as a path, relative or absolute, and not looked up on the PATH.
    if (m_program.contains(u'/')) {
        const QFileInfo file(m_program);
        return file.isFile() && file.isExecutable();
    }
    return !QStandardPaths::findExecutable(m_program).isEmpty();
}

bool Softphone::isRunning() const
{
    // Compared by file name only, so "/usr/bin/twinkle" matches any process whose names give
    // "twinkle".
    const QString name = QFileInfo(m_program).fileName();
    const QList<RunningProcess> processes = readRunningProcesses();
    return std::any_of(processes.begin(), processes.end(),
                       [&name](const RunningProcess& process) { return process.runs(name); });
}

void Softphone::call(const QString& number, QObject* owner, FailureHandler onFailure) const
{
    // Held by unique_ptr until started, so the throw below deletes the process; standard error is
    // left open to be read into the failure message.
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_program);
    process->setArguments(m_arguments + QStringList{number});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    const QString command = commandLine(number);
    // Waits for the program to be loaded, not for the call: a program that cannot be started is
    // the user's error to see at once.
    if (!process->waitForStarted())
        throw std::runtime_error(tr("The softphone command \"%1\" could not be started: %2")
                                     .arg(command, process->errorString())
                                     .toStdString());

    // From here owner owns the process; it is deleted by deleteLater once it finishes, or with
    // owner.
    QProcess* started = process.release();
    started->setParent(owner);
    // Queued: a process ended by its owner's destruction reports to an owner that is gone, and the
    // queued report is dropped with it.
    QObject::connect(
        started, &QProcess::finished, owner,
        [started, command, onFailure = std::move(onFailure)](int exitCode, QProcess::ExitStatus status) {
            started->deleteLater();
            if (status == QProcess::NormalExit && exitCode == 0)
                return;
            QString message =
                status == QProcess::NormalExit
                    ? tr("The softphone command \"%1\" ended with exit code %2.").arg(command).arg(exitCode)
                    : tr("The softphone command \"%1\" ended abnormally.").arg(command);
            const QString errorText = QString::fromLocal8Bit(started->readAllStandardError()).trimmed();
            if (!errorText.isEmpty())
                message += u'\n' + errorText;
            onFailure(message);
        },
        Qt::QueuedConnection);
}

QString Softphone::commandLine(const QString& number) const
{
    return (QStringList{m_program} + m_arguments + QStringList{number}).join(u' ');
}
