/*
 * Runs the tool's update commands as separate processes through runTool. update-key writes a key
 * file and prints the public key; sign-update writes a signed ludrick.INF into a release folder;
 * update-check installs from the FTP test server as an ini file directs. Each test has its own
 * temporary folder, and PEMVARO_SETTINGS points at a settings file in it that is never written.
 * The tests check exit codes, the key file's mode, the control file's text and the exact standard
 * output.
 */
#include "support/FtpTestServer.h"
#include "support/TestFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class UpdateToolTest : public ::testing::Test
{
protected:
    // Every tool run in these tests goes through this wrapper, so none of them reads a settings
    // file outside the test folder.
    ToolRun runTool(const QStringList& arguments)
    {
        ToolOptions options;
        // The proxy fields come from the window's settings: a file of the test's own, absent.
        options.environment.insert(u"PEMVARO_SETTINGS"_s, m_dir.filePath(u"settings.json"_s));
        return ::runTool(arguments, options);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

// The publisher's round: a key, a signed release on the server, and the check that installs it.
TEST_F(UpdateToolTest, KeySignAndCheckPublishAndInstallARelease)
{
    FtpTestServer server;
    ASSERT_NE(server.port(), 0);
    const QString key = path(u"update-key.pem"_s);
    const ToolRun made = runTool({u"update-key"_s, key});
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    // The public key is printed alone on one line; decoded from base64 it is 32 bytes.
    const QByteArray publicKey = made.output.trimmed();
    EXPECT_EQ(made.output, publicKey + '\n');
    EXPECT_EQ(QByteArray::fromBase64(publicKey).size(), 32);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &info), 0);
    // Only the owner may read and write the key file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second key never replaces the first.
    EXPECT_EQ(runTool({u"update-key"_s, key}).exitCode, 1);

    const QString release = server.root() + u"/ludrick3010"_s;
    ASSERT_TRUE(QDir().mkpath(release));
    TestFiles::write(release + u"/pemvaro"_s, "program 999");
    TestFiles::write(release + u"/readme.txt"_s, "what is new");
    // With version 999.0.1 and --restart, the control file records restart=1 and ask=0 next to the
    // version.
    const ToolRun signedRun = runTool({u"sign-update"_s, key, release, u"999.0.1"_s, u"--restart"_s});
    ASSERT_EQ(signedRun.exitCode, 0) << signedRun.errors.toStdString();
    EXPECT_TRUE(TestFiles::read(release + u"/ludrick.INF"_s).contains("version=999.0.1\nrestart=1\nask=0\n"));

    const QString program = path(u"program"_s);
    ASSERT_TRUE(QDir().mkpath(program));
    TestFiles::write(program + u"/pemvaro"_s, "program now");
    // The ini names the test server, the account the server accepts, and the public key just
    // printed, so the check trusts this release.
    TestFiles::write(path(u"pemvaro.ini"_s), "[update]\nhost = " + server.host().toUtf8() +
                                                 "\nuser = robot\npassword = geheim\npublic_key = " + publicKey + '\n');
    const QStringList check = {u"update-check"_s, u"--config"_s, path(u"pemvaro.ini"_s), u"--dir"_s, program};
    const ToolRun installed = runTool(check);
    EXPECT_EQ(installed.exitCode, 0);
    // One status per line, in the same order UpdateCheck reports them, with the files downloaded
    // as the control file lists them.
    EXPECT_EQ(installed.output, QByteArray("Connecting to update server\n"
                                           "Update control file found\n"
                                           "New version found : 999.0.1\n"
                                           "Downloading file : pemvaro\n"
                                           "Downloading file : readme.txt\n"
                                           "Installing new version : 999.0.1\n"
                                           "New version installed : 999.0.1\n"));
    EXPECT_EQ(TestFiles::read(program + u"/pemvaro"_s), "program 999");
    EXPECT_EQ(TestFiles::read(program + u"/readme.txt"_s), "what is new");

    // The second run finds the installed version and downloads nothing.
    const ToolRun again = runTool(check);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.output,
              QByteArray("Connecting to update server\nUpdate control file found\nNo new version found\n"));
}

TEST_F(UpdateToolTest, WhatCannotBeShippedOrParsedIsRefused)
{
    const QString key = path(u"update-key.pem"_s);
    ASSERT_EQ(runTool({u"update-key"_s, key}).exitCode, 0);
    const QString release = path(u"release"_s);
    ASSERT_TRUE(QDir().mkpath(release));
    TestFiles::write(release + u"/pemvaro"_s, "program");

    // A version such as 4.1beta is refused with exit code 2, unlike the refused release contents
    // below, which give 1.
    EXPECT_EQ(runTool({u"sign-update"_s, key, release, u"4.1beta"_s}).exitCode, 2);
    // Each of these names, files or a folder, makes sign-update refuse the whole release, name the
    // offending entry on standard error, and write no control file.
    for (const QString& userFile : {u"fahrzeug.fdb"_s, u"pemvaro.ini"_s, u".hidden"_s, u"plugins"_s}) {
        SCOPED_TRACE(userFile.toStdString());
        if (userFile == u"plugins"_s)
            ASSERT_TRUE(QDir(release).mkdir(userFile));
        else
            TestFiles::write(release + u'/' + userFile, "not for shipping");
        const ToolRun refused = runTool({u"sign-update"_s, key, release, u"4.1"_s});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.errors.contains(userFile.toUtf8())) << refused.errors.toStdString();
        EXPECT_FALSE(QFile::exists(release + u"/ludrick.INF"_s));
        // Only one of remove and rmdir applies to each entry; together they clear the folder for
        // the next name.
        QDir(release).remove(userFile);
        QDir(release).rmdir(userFile);
    }

    // update-check: 1 for bad usage only; a configuration without a host checks nothing and says nothing.
    EXPECT_EQ(runTool({u"update-check"_s, u"--dir"_s}).exitCode, 1);
    EXPECT_EQ(runTool({u"update-check"_s, u"--bogus"_s}).exitCode, 1);
    // An empty host ends the check at once, with exit code 0 and no output.
    TestFiles::write(path(u"empty.ini"_s), "[update]\nhost =\n");
    const ToolRun nothing = runTool({u"update-check"_s, u"--config"_s, path(u"empty.ini"_s), u"--dir"_s, release});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.output, QByteArray());
}
