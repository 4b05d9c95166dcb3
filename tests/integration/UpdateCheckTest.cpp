/*
 * Integration tests that run UpdateCheck against a local FTP test server. Each fixture starts from
 * a program folder with 4.0 files and a user data file, and from a 4.1 release of pemvaro and
 * default.mo published in the ludrick3010 folder with a control file signed by the fixture's key.
 * runCheck builds a fresh UpdateCheck with the server settings and that key's public half, and
 * collects every status it reports. The tests compare the outcome, the status texts and the exact
 * contents of the program folder, so any refused or failed update must leave the folder as it was.
 */
#include "update/UpdateCheck.h"
#include "support/FtpTestServer.h"
#include "support/TestFiles.h"
#include "update/Ed25519Key.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One status as the check reported it; the handler's third argument is not kept.
struct Status
{
    QString text;
    int code;
};

// A port on which a server listens but never says a word: the kernel completes the connection.
class SilentServer
{
public:
    // Binding to loopback with port 0 lets the kernel pick a free port, which getsockname reads
    // back. Because the socket listens but never accepts, a client's connect succeeds and then
    // nothing is ever sent. If any call fails, m_port stays 0, which the test asserts against.
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(m_socket, 8) == 0 &&
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_socket); }
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    // Zero until the socket is bound and listening.
    quint16 m_port = 0;
};

class UpdateCheckTest : public ::testing::Test
{
protected:
    // The test of untrusted cases calls this again before each case, so it must be repeatable:
    // mkpath accepts an existing folder, the writes overwrite, and publish rewrites the control
    // file.
    void SetUp() override
    {
        ASSERT_NE(m_server.port(), 0);
        ASSERT_TRUE(QDir(m_server.root()).mkpath(u"ludrick3010"_s));
        TestFiles::write(m_program.filePath(u"pemvaro"_s), "program 4.0");
        TestFiles::write(m_program.filePath(u"search.html"_s), "page 4.0");
        TestFiles::write(m_program.filePath(u"fahrzeug.fdb"_s), "the user's listings");
        publish({{u"pemvaro"_s, "program 4.1"}, {u"default.mo"_s, "catalogue 4.1"}}, u"4.1"_s);
    }

    QString published(const QString& name) const { return m_server.root() + u"/ludrick3010/"_s + name; }

    // Puts files and their control file on the server, as the publisher does with pemvaro-tool sign-update.
    void publish(const QList<std::pair<QString, QByteArray>>& files, const QString& version,
                 const Ed25519Key* signer = nullptr)
    {
        // The control file lists each file with its byte size and SHA-256, and flags only the
        // entry named pemvaro.
        UpdateManifest manifest{QVersionNumber::fromString(version), true, false, {}};
        for (const auto& [name, bytes] : files) {
            TestFiles::write(published(name), bytes);
            manifest.files.append({name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256),
                                   name == u"pemvaro"_s});
        }
        // The control file is signed with m_key unless another signer is passed; a foreign signer
        // no longer matches the public key that runCheck hands to the check.
        TestFiles::write(published(u"ludrick.INF"_s), manifest.signedText(signer ? *signer : m_key));
    }

    // Statuses are cleared first, so texts() shows only this run. The running version is fixed at
    // 4.0, so the published 4.1 counts as newer. The restart flag is copied before the check
    // object goes out of scope.
    UpdateCheck::Outcome runCheck(const QString& host, const QString& password = u"geheim"_s)
    {
        m_statuses.clear();
        UpdateCheck check;
        check.setSettings({host, u"robot"_s, password, QString::fromLatin1(m_key.publicKey().toBase64())});
        check.setProgramFolder(m_program.path());
        check.setRunningVersion(QVersionNumber(4, 0));
        check.setStatusHandler([this](const QString& text, int code, int) { m_statuses.append({text, code}); });
        const UpdateCheck::Outcome outcome = check.run();
        m_restart = check.restartRequested();
        return outcome;
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Status& status : m_statuses)
            result.append(status.text);
        return result;
    }
    // Used with UpdateCheck::FileMissing to see which statuses carry that code, apart from the
    // plain progress texts.
    QStringList textsWithCode(int code) const
    {
        QStringList result;
        for (const Status& status : m_statuses) {
            if (status.code == code)
                result.append(status.text);
        }
        return result;
    }

    FtpTestServer m_server;
    QTemporaryDir m_program;
    Ed25519Key m_key = Ed25519Key::generate();
    QList<Status> m_statuses;
    bool m_restart = false;
};

} // namespace

// The files the release lists replace or add to the folder, and the others stay untouched.
TEST_F(UpdateCheckTest, NewerVersionIsInstalledOnceAndItsFilesReplaced)
{
    EXPECT_EQ(runCheck(m_server.host()), UpdateCheck::Outcome::Installed);
    EXPECT_EQ(texts(), QStringList({u"Connecting to update server"_s, u"Update control file found"_s,
                                    u"New version found : 4.1"_s, u"Downloading file : pemvaro"_s,
                                    u"Downloading file : default.mo"_s, u"Installing new version : 4.1"_s,
                                    u"New version installed : 4.1"_s}));
    EXPECT_TRUE(m_restart);
    const QMap<QString, QByteArray> expected = {{u"pemvaro"_s, "program 4.1"},
                                                {u"default.mo"_s, "catalogue 4.1"},
                                                {u"search.html"_s, "page 4.0"},
                                                {u"fahrzeug.fdb"_s, "the user's listings"},
                                                {u".pemvaro-version"_s, "4.1\n"}};
    // Besides the two release files, the check writes .pemvaro-version holding "4.1\n";
    // search.html and the user's fahrzeug.fdb keep their 4.0 content.
    EXPECT_EQ(TestFiles::contents(m_program.path()), expected);
    EXPECT_TRUE(QFileInfo(m_program.filePath(u"pemvaro"_s)).isExecutable());

    // The program that runs next may still call itself 4.0: what was installed is not installed again.
    EXPECT_EQ(runCheck(m_server.host()), UpdateCheck::Outcome::NothingInstalled);
    EXPECT_EQ(texts().last(), u"No new version found"_s);
}

// For each case, SetUp restores the 4.1 release, and prepare then spoils it; the program folder
// must match its state before every case.
TEST_F(UpdateCheckTest, WhatIsNotNewerOrNotTrustedInstallsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        QString lastStatus;
    };
    const Ed25519Key stranger = Ed25519Key::generate();
    const QList<Case> cases = {
        {"same version",
         [&] {
             publish({{u"pemvaro"_s, "program 4.0 again"}}, u"4.0"_s);
         },
         u"No new version found"_s},
        {"older version",
         [&] {
             publish({{u"pemvaro"_s, "program 3.9"}}, u"3.9.9"_s);
         },
         u"No new version found"_s},
        {"signed by another key",
         [&] {
             publish({{u"pemvaro"_s, "program 4.1"}}, u"4.1"_s, &stranger);
         },
         u"Update control file has a bad signature"_s},
        {"unsigned",
         [&] {
             QFile file(published(u"ludrick.INF"_s));
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray text = file.readAll();
             file.close();
             // Keeps the control file's text up to its [signature] section, so the content is
             // intact but unsigned.
             TestFiles::write(file.fileName(), text.left(text.indexOf("[signature]")));
         },
         u"Update control file not signed"_s},
        {"changed after signing", [&] { TestFiles::write(published(u"default.mo"_s), "catalogue 4.X"); },
         u"Update file damaged : default.mo"_s},
        {"longer than signed", [&] { TestFiles::write(published(u"default.mo"_s), "catalogue 4.1 and more"); },
         u"Cannot download update file : default.mo"_s},
        {"wrong password", [] {}, u"Update server refused the log-in"_s},
    };
    const QMap<QString, QByteArray> before = TestFiles::contents(m_program.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // m_server and m_program persist between cases; only their files are rewritten here.
        SetUp();
        c.prepare();
        // The wrong-password case changes nothing on the server; it is recognised by its expected
        // status and is the only one run with a password the server refuses.
        const bool wrongPassword = c.lastStatus.contains(u"log-in"_s);
        EXPECT_EQ(runCheck(m_server.host(), wrongPassword ? u"falsch"_s : u"geheim"_s),
                  UpdateCheck::Outcome::NothingInstalled);
        EXPECT_EQ(texts().last(), c.lastStatus);
        EXPECT_EQ(TestFiles::contents(m_program.path()), before);
    }
}

// Covers three missing-file cases in order: a listed file, then the control file, then the whole
// release folder.
TEST_F(UpdateCheckTest, MissingFilesOnTheServerAreReportedForTheBox)
{
    const QMap<QString, QByteArray> before = TestFiles::contents(m_program.path());
    QFile::remove(published(u"default.mo"_s));
    runCheck(m_server.host());
    EXPECT_EQ(textsWithCode(UpdateCheck::FileMissing), QStringList{u"File not found : default.mo"_s});
    EXPECT_EQ(TestFiles::contents(m_program.path()), before);

    QFile::remove(published(u"ludrick.INF"_s));
    runCheck(m_server.host());
    // Without a control file the check stops after its second status.
    EXPECT_EQ(texts(), QStringList({u"Connecting to update server"_s, u"Update control file not found"_s}));
    EXPECT_EQ(textsWithCode(UpdateCheck::FileMissing), QStringList{u"Update control file not found"_s});

    // No folder at all on the server reads the same.
    QDir(m_server.root() + u"/ludrick3010"_s).removeRecursively();
    runCheck(m_server.host());
    EXPECT_EQ(textsWithCode(UpdateCheck::FileMissing), QStringList{u"Update control file not found"_s});
    EXPECT_EQ(TestFiles::contents(m_program.path()), before);
}

// Port 1 on loopback normally refuses the connection; the silent server accepts it but never
// answers. Both must end as a failed connection with no FileMissing status.
TEST_F(UpdateCheckTest, NoServerOrASilentOneEndsTheCheckWithoutABox)
{
    const SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const QMap<QString, QByteArray> before = TestFiles::contents(m_program.path());
    for (const QString& host : {u"127.0.0.1:1"_s, u"127.0.0.1:"_s + QString::number(silent.port())}) {
        SCOPED_TRACE(host.toStdString());
        EXPECT_EQ(runCheck(host), UpdateCheck::Outcome::NothingInstalled);
        EXPECT_EQ(texts().last(), u"Cannot open Internet connection"_s);
        EXPECT_EQ(textsWithCode(UpdateCheck::FileMissing), QStringList());
        EXPECT_EQ(TestFiles::contents(m_program.path()), before);
    }
    // No host: no check and not a word.
    EXPECT_EQ(runCheck(QString()), UpdateCheck::Outcome::NothingInstalled);
    // An empty host makes the check report nothing at all.
    EXPECT_TRUE(m_statuses.isEmpty());
}
