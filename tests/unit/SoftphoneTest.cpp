/*
 * Tests Softphone, which is built from a command line, and RunningProcess, which knows a process
 * by three names. The fixture writes a script under a per-process name into a temporary folder. It
 * sets PATH to that folder plus /usr/bin and /bin, and restores PATH afterwards. Cases check
 * whether the command's program counts as installed or running, that call passes the number as one
 * argument, that a failing exit is reported with its error output, that a start failure throws,
 * and that a running call ends with its owner QObject.
 */
#include "phone/Softphone.h"
#include "phone/RunningProcess.h"
#include "support/EventWait.h"
#include "support/StandInSoftphone.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A stand-in softphone in a temporary folder that is the whole PATH. With --call it records its
// arguments one per line, with --fail it complains and fails, and else it runs until it is ended,
// like the instance the user keeps open. Its name is longer than the 15 characters the kernel keeps
// of a process name, and unique to this test process, so that tests running at the same time do not
// see each other's instances.
class SoftphoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_name = u"pemvaro%1-test-softphone"_s.arg(QCoreApplication::applicationPid());
        m_program = m_dir.filePath(m_name);
        m_record = m_dir.filePath(u"record"_s);
        writeScript(m_program, standInSoftphoneScript(m_record));
        m_oldPath = qgetenv("PATH");
        // Only these folders are searched, so a program absent from the temporary folder is looked
        // for nowhere else.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ":/usr/bin:/bin");
    }

    void TearDown() override { qputenv("PATH", m_oldPath); }

    // Returns nullopt until the script has written its record, and drops empty lines.
    std::optional<QStringList> record() const
    {
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_name;
    QString m_program;
    QString m_record;
    QByteArray m_oldPath;
};

} // namespace

TEST_F(SoftphoneTest, InstalledWhenItsProgramIsOnThePathOrAnExecutableFile)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"with blank"_s));
    writeScript(m_dir.filePath(u"with blank/phone"_s), "#!/bin/sh\n");
    writeScript(m_dir.filePath(u"not-executable"_s), "#!/bin/sh\n", false);
    // Installed needs the first word, quoted when it holds a blank, to name an executable file,
    // given directly or found on PATH. A non-executable file, a folder, an absent program or an
    // empty command is not installed.
    const struct
    {
        QString command;
        bool installed;
    } cases[] = {
        {m_name + u" --call"_s, true},
        {m_name, true},
        {m_program + u" --call"_s, true},
        {u"\""_s + m_dir.filePath(u"with blank/phone"_s) + u"\" --call"_s, true},
        {u"pemvaro-absent-softphone --call"_s, false},
        {u"not-executable --call"_s, false},
        {m_dir.filePath(u"not-executable"_s), false},
        {m_dir.filePath(u"with blank"_s), false}, // a folder
        {u""_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Softphone(c.command).isInstalled(), c.installed) << c.command.toStdString();
}

TEST_F(SoftphoneTest, RunningWhileAnInstanceOfItsProgramRuns)
{
    const Softphone softphone(m_name + u" --call"_s);
    EXPECT_FALSE(softphone.isRunning());

    // A script shows only by its name, which the kernel cuts to 15 characters. The name changes
    // a moment after the process has started.
    QProcess instance;
    instance.start(m_program, {});
    ASSERT_TRUE(instance.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return softphone.isRunning(); }));
    // An absolute path to the program matches the running instance by its file name.
    EXPECT_TRUE(Softphone(m_program + u" --call"_s).isRunning());

    // Terminated, the stand-in waits for its last sleep, so nothing of it is left.
    instance.terminate();
    ASSERT_TRUE(instance.waitForFinished());
    EXPECT_FALSE(softphone.isRunning());
}

// readRunningProcesses must list this process once, with the command name cut to 15 characters,
// the other two names whole, and runs matching its file name.
TEST(RunningProcess, ThisTestIsListedByAllThreeNames)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    int found = 0;
    for (const RunningProcess& process : readRunningProcesses()) {
        if (process.pid != self)
            continue;
        ++found;
        EXPECT_EQ(process.executableName, name);
        EXPECT_EQ(process.commandName, name.left(15));
        EXPECT_EQ(process.argument0Name, name);
        EXPECT_TRUE(process.runs(name));
    }
    EXPECT_EQ(found, 1);
}

TEST(RunningProcess, RunsAProgramWhenOneOfItsNamesIsThatOfTheProgram)
{
    // runs matches the program against any one of the three names. The command name also matches
    // the program's first 15 characters, as in the fourth case. A name with an added suffix does
    // not match, and empty names never match.
    const struct
    {
        RunningProcess process;
        QString program;
        bool runs;
    } cases[] = {
        {{1, u"twinkle"_s, {}, {}}, u"twinkle"_s, true},
        {{1, {}, u"twinkle"_s, {}}, u"twinkle"_s, true},
        {{1, {}, {}, u"twinkle"_s}, u"twinkle"_s, true},
        {{1, u"dash"_s, u"pemvaro-test-so"_s, u"sh"_s}, u"pemvaro-test-softphone"_s, true},
        {{1, u"twinkle-1.10"_s, u"twinkle-1.10"_s, u"twinkle-1.10"_s}, u"twinkle"_s, false},
        {{1, u"linphone"_s, u"linphone"_s, u"linphone"_s}, u"twinkle"_s, false},
        {{1, {}, {}, {}}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.process.runs(c.program), c.runs) << c.program.toStdString();
}

TEST_F(SoftphoneTest, CallPassesTheNumberAsOneArgumentWithoutAShell)
{
    QObject owner;
    QStringList failures;
    // The number holds a dollar sign, a semicolon and quotes, which a shell would expand or split,
    // so the record shows it arrived as one unchanged argument.
    const QString number = u"0171 123$HOME;'x'"_s;
    Softphone(m_name + u" --call"_s).call(number, &owner, [&](const QString& message) { failures << message; });

    ASSERT_TRUE(waitUntil([&] { return record().has_value(); }));
    EXPECT_EQ(*record(), (QStringList{u"--call"_s, number}));
    // The ended process is deleted, and a call that succeeded reports nothing.
    EXPECT_TRUE(waitUntil([&] { return owner.findChildren<QProcess*>().isEmpty(); }));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}

TEST_F(SoftphoneTest, FailingCallReportsTheCommandAndItsErrorOutput)
{
    QObject owner;
    QStringList failures;
    Softphone(m_name + u" --fail"_s).call(u"0171"_s, &owner, [&](const QString& message) { failures << message; });

    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    // The message quotes the full command with the number appended and gives the exit code, with
    // the program's error output on the next line.
    EXPECT_EQ(failures, QStringList{u"The softphone command \"%1 --fail 0171\" ended with exit code 3.\n"
                                    u"no line to the exchange"_s.arg(m_name)});
    EXPECT_TRUE(waitUntil([&] { return owner.findChildren<QProcess*>().isEmpty(); }));
}

TEST_F(SoftphoneTest, CallThatCannotStartThrowsNamingTheCommand)
{
    writeScript(m_dir.filePath(u"broken-softphone"_s), "#!/pemvaro/no/such/interpreter\n");
    // One program names a missing interpreter and the other does not exist; both must fail to
    // start inside call itself.
    for (const QString& program : {u"broken-softphone"_s, u"pemvaro-absent-softphone"_s}) {
        QObject owner;
        try {
            Softphone(program + u" --call"_s).call(u"0171"_s, &owner, [](const QString&) {});
            ADD_FAILURE() << "started: " << program.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
                u"The softphone command \"%1 --call 0171\" could not be started: "_s.arg(program)))
                << e.what();
        }
        // A process that failed to start is not left as a child of the owner.
        EXPECT_TRUE(owner.findChildren<QProcess*>().isEmpty());
    }
}

TEST_F(SoftphoneTest, CallStillRunningEndsWithItsOwnerAndReportsNothing)
{
    QStringList failures;
    QPointer<QProcess> process;
    {
        QObject owner;
        // Without --call the script keeps running, so the call is still going when the owner is
        // destroyed.
        Softphone(m_name).call(u"0171"_s, &owner, [&](const QString& message) { failures << message; });
        process = owner.findChild<QProcess*>();
        ASSERT_TRUE(process);
    }
    // The QProcess was a child of the owner and was destroyed with it.
    EXPECT_FALSE(process);
    // Pending events are processed so that any report queued by the ended process would arrive
    // before failures is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
}
