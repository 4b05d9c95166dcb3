#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of pemvaro-tool beside the test programs (PEMVARO_PROGRAM_DIR of the test target), as a
// user would start it. Header-only: the folder is the including test's.
struct ToolRun
{
    int exitCode = -1; // -1 when it did not end normally in time
    QByteArray output;
    QByteArray errors;
};

struct ToolOptions
{
    // Standard output goes to this file instead of ToolRun::output.
    QString outputFile;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    int timeoutMilliseconds = 60000;
};

inline ToolRun runTool(const QStringList& arguments, const ToolOptions& options = {})
{
    QProcess process;
    if (!options.outputFile.isEmpty())
        process.setStandardOutputFile(options.outputFile);
    process.setProcessEnvironment(options.environment);
    process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-tool"), arguments);
    ToolRun run;
    if (!process.waitForFinished(options.timeoutMilliseconds) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}
