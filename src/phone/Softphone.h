#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The SIP softphone that places a seller call. It is configured as a command line ("twinkle
// --call"); run with a number as one more argument, the program hands the call to its instance
// that the user keeps running, and ends.
class Softphone
{
public:
    explicit Softphone(const QString& command);

    // The program of the command: a name looked up on the PATH, or a path.
    const QString& program() const { return m_program; }

    bool isInstalled() const;
    // Some process runs the program: the instance that places the calls.
    bool isRunning() const;

    // Starts the command with `number` as its last argument (never through a shell) as a child
    // process of `owner` and returns at once. A command that ends with an error calls onFailure
    // with a message naming the command and what it wrote to standard error, from owner's event
    // loop and not at all once owner is gone; the process object deletes itself when the command
    // has ended. Throws std::runtime_error naming the command when it cannot be started.
    using FailureHandler = std::function<void(const QString& message)>;
    void call(const QString& number, QObject* owner, FailureHandler onFailure) const;

private:
    QString commandLine(const QString& number) const;

    QString m_program;
    QStringList m_arguments;
};
