/*
 * Starts the main window against an FTP server run by the test and checks how its update step
 * ends. The tests look at the boxes collected, the text of status panel 0, the program file in the
 * test's own program folder, the restart count, and whether start-up went on to create the data
 * module. useHost writes the configuration with the server address and m_key's public key. publish
 * puts a program file and a manifest signed with m_key into the server folder. startWindow points
 * the update at the test's program folder and replaces the restart with a counter, so an accepted
 * update launches nothing.
 */
#include "app/LanguageSetup.h"
#include "app/ListingGrid.h"
#include "app/MessageBoxes.h"
#include "app/TFMain.h"
#include "support/FtpTestServer.h"
#include "support/TestDatabase.h"
#include "support/TestFiles.h"
#include "update/Ed25519Key.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace {

// The window's start-up against a real FTP update server; the program folder is one of the test's own.
class UpdateWindow : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // A zero port means the server did not start listening, and nothing below would reach it.
        ASSERT_NE(m_server.port(), 0);
        // publish fills this folder; without publish it stays empty, which is the
        // missing-control-file case.
        ASSERT_TRUE(QDir(m_server.root()).mkpath(u"ludrick3010"_s));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"program"_s));
        // The installed program's bytes before any update, so a test can see whether the file was
        // replaced.
        TestFiles::write(program(u"pemvaro"_s), "program now");
        qputenv("PEMVARO_SETTINGS", m_dir.filePath(u"settings.json"_s).toUtf8());
        useHost(m_server.host());
        MessageBoxes::setHook([this](MessageBoxes::Kind, const QString& text) { m_messages << text; });
        LanguageSetup::apply(u"1"_s, QStringLiteral(PEMVARO_PROGRAM_DIR));
    }

    void TearDown() override
    {
        MessageBoxes::setHook({});
        MessageBoxes::setQuestionHook({});
        qunsetenv("PEMVARO_SETTINGS");
        qunsetenv("PEMVARO_CONFIG");
    }

    void useHost(const QString& host)
    {
        const QString config = m_dir.filePath(u"pemvaro.ini"_s);
        // Writes m_key's public key as Base64, the same key publish signs manifests with.
        TestFiles::write(config, "[update]\nhost = " + host.toUtf8() +
                                     "\nuser = robot\npassword = geheim\npublic_key = " + m_key.publicKey().toBase64() +
                                     '\n');
        // The file holds a password: private, as the build makes pemvaro.ini, or the window would warn.
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PEMVARO_CONFIG", config.toUtf8());
    }

    QString program(const QString& name) const { return m_dir.filePath(u"program/"_s + name); }

    void publish(const QString& version, const QByteArray& bytes)
    {
        const QString folder = m_server.root() + u"/ludrick3010/"_s;
        TestFiles::write(folder + u"pemvaro"_s, bytes);
        // Lists the one file with the size and SHA-256 hash of exactly the bytes written above,
        // and the manifest text is signed with m_key.
        const UpdateManifest manifest{
            QVersionNumber::fromString(version),
            true,
            true,
            {{u"pemvaro"_s, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256), true}}};
        TestFiles::write(folder + u"ludrick.INF"_s, manifest.signedText(m_key));
    }

    std::unique_ptr<TFMain> startWindow()
    {
        auto window = std::make_unique<TFMain>(m_path);
        // Set before FormActivate, so the update writes into the test's folder and not next to the
        // running test binary.
        window->updateCheck().setProgramFolder(m_dir.filePath(u"program"_s));
        // Counts restarts instead of starting a new process.
        window->setRestarter([this] { ++m_restarts; });
        window->show();
        window->FormActivate();
        return window;
    }

    // Start-up that went past the update step shows as an existing data module.
    static bool startedUp(const TFMain& window) { return window.dataModule() != nullptr; }

    FtpTestServer m_server;
    Ed25519Key m_key = Ed25519Key::generate();
    QStringList m_messages;
    int m_restarts = 0;
};

} // namespace

TEST_F(UpdateWindow, MissingControlFileIsShownInABoxAndStartUpGoesOn)
{
    auto window = startWindow();
    EXPECT_EQ(m_messages, QStringList{u"Update control file not found\nUpdate chanceled"_s});
    EXPECT_EQ(window->statusPanel(0)->text(), u"Update control file not found"_s);
    EXPECT_TRUE(startedUp(*window));
}

TEST_F(UpdateWindow, NoServerShowsTheLastStatusWithoutABox)
{
    // Port 1 on the loopback address has no server, so the connection fails; unlike the missing
    // file, this only sets the status panel.
    useHost(u"127.0.0.1:1"_s);
    auto window = startWindow();
    EXPECT_EQ(m_messages, QStringList());
    EXPECT_EQ(window->statusPanel(0)->text(), u"Cannot open Internet connection"_s);
    EXPECT_TRUE(startedUp(*window));
}

TEST_F(UpdateWindow, InstalledVersionAsksBeforeStartingAgain)
{
    QStringList questions;
    bool answer = false;
    MessageBoxes::setQuestionHook([&](const QString& text) {
        questions << text;
        return answer;
    });

    publish(u"999.1"_s, "program 999.1");
    auto declined = startWindow();
    EXPECT_EQ(questions, QStringList{u"Version 999.1 is installed. Start Ludrick again now to use it?"_s});
    EXPECT_EQ(TestFiles::read(program(u"pemvaro"_s)), "program 999.1");
    EXPECT_EQ(declined->statusPanel(0)->text(), u"New version installed : 999.1"_s);
    EXPECT_EQ(m_restarts, 0);
    EXPECT_TRUE(startedUp(*declined));
    // The declined window is destroyed before the next publish replaces the files on the server.
    declined.reset();

    // The hook reads answer by reference, so the second window's question is accepted.
    answer = true;
    publish(u"999.2"_s, "program 999.2");
    auto accepted = startWindow();
    EXPECT_EQ(TestFiles::read(program(u"pemvaro"_s)), "program 999.2");
    EXPECT_EQ(m_restarts, 1);
    // This instance only makes way for the new one.
    EXPECT_FALSE(startedUp(*accepted));
    // Neither run opens an information or error box; the only prompts go through the question
    // hook.
    EXPECT_EQ(m_messages, QStringList());
}
