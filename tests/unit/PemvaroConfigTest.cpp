/*
 * Tests that the INI-style configuration loads built-in defaults when the file is absent, reads
 * every section's keys back, and rejects faulty lines with an error that names the file and the
 * line. Each test writes into a temporary directory owned by the fixture, and writeFile always
 * targets the same path, so each case replaces the one before. Further tests cover the environment
 * override of the default path, the warning for a password-bearing file that group or others can
 * read, and the CMake copy script of the build, which must create a private file and leave an
 * existing one untouched.
 */
#include "services/PemvaroConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// m_dir is declared before m_path because members are initialized in declaration order, and
// m_path's initializer asks the directory for a path inside it.
class PemvaroConfigTest : public ::testing::Test
{
protected:
    // Truncate makes a shorter case fully replace a longer earlier one. A failed open is only a
    // non-fatal expectation, and the path is still returned, so the following load reports the
    // fault too.
    QString writeFile(const QByteArray& content) const
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return m_path;
    }

    // Removed together with its contents when the fixture is destroyed after each test, so no test
    // sees another's file.
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"pemvaro.ini"_s);
};

TEST_F(PemvaroConfigTest, MissingFileGivesTheBuiltInDefaults)
{
    // load treats an absent file as no settings rather than as an error; the final comparison with
    // a default-constructed PemvaroConfig ties the listed defaults to the struct's own
    // initializers.
    const PemvaroConfig config = PemvaroConfig::load(m_dir.filePath(u"absent.ini"_s));
    EXPECT_EQ(config.marketplaces.mobileHost, u"suchen.mobile.de"_s);
    EXPECT_EQ(config.marketplaces.autoscout24Host, u"www.autoscout24.de"_s);
    EXPECT_EQ(config.marketplaces.autobildHost, u"www.autobild.de"_s);
    EXPECT_EQ(config.marketplaces.autobildImageHost, u"img.autobild.de"_s);
    EXPECT_EQ(config.marketplaces.pkwHost, u"www.pkw.de"_s);
    EXPECT_EQ(config.marketplaces.pkwImageHost, u"images.pkw.de"_s);
    EXPECT_EQ(config.mail.smtpHost, u"localhost"_s);
    EXPECT_EQ(config.mail.smtpPort, 25);
    EXPECT_EQ(config.mail.user, QString());
    EXPECT_EQ(config.mail.password, QString());
    EXPECT_EQ(config.mail.sender, u"pemvaro@localhost"_s);
    EXPECT_EQ(config.update.host, QString());
    EXPECT_EQ(config.update.user, QString());
    EXPECT_EQ(config.update.password, QString());
    EXPECT_EQ(config.phone.softphone, u"twinkle --call"_s);
    EXPECT_EQ(config.editor.makerDomain, u"pemvaro.de"_s);
    EXPECT_TRUE(config == PemvaroConfig());
}

TEST_F(PemvaroConfigTest, AFileTheUserNamedMustExist)
{
    const QString absent = m_dir.filePath(u"absent.ini"_s);
    try {
        // Unlike load, loadGiven refuses a path that does not exist; the message is exactly the
        // path plus this reason, without a line number, and the second half shows that an existing
        // file is read normally.
        PemvaroConfig::loadGiven(absent);
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), absent + u": the file does not exist"_s);
    }
    writeFile("[mail]\nsmtp_port = 2525\n");
    EXPECT_EQ(PemvaroConfig::loadGiven(m_path).mail.smtpPort, 2525);
}

TEST_F(PemvaroConfigTest, ShippedFileListsExactlyTheDefaults)
{
    // The ini file shipped with the sources must equal the defaults, so changing one without the
    // other fails here.
    EXPECT_TRUE(PemvaroConfig::load(QStringLiteral(PEMVARO_SOURCE_DIR "/resources/pemvaro.ini")) == PemvaroConfig());
}

TEST_F(PemvaroConfigTest, FullFileIsReadBack)
{
    // A byte order mark, Windows line ends, comments of both kinds, loose spacing, and values that
    // hold "=", ";" and "#".
    const QByteArray content = "\xEF\xBB\xBF; test setup\r\n"
                               "[marketplaces]\r\n"
                               "mobile_host=127.0.0.1:8081\r\n"
                               "  autoscout24_host   =   127.0.0.1:8082  \r\n"
                               "autobild_host = [::1]:8083\r\n"
                               "autobild_image_host = img.test\r\n"
                               "pkw_host = pkw.test:8084\r\n"
                               "pkw_image_host = images.pkw.test:8085\r\n"
                               "\r\n"
                               "# mail\r\n"
                               "[ mail ]\r\n"
                               "smtp_host = mail.test\r\n"
                               "smtp_port = 2525\r\n"
                               "user = mailer\r\n"
                               "password = p=ss;word#1\r\n"
                               "sender = Grüße@händler.test\r\n"
                               "[update]\r\n"
                               "host = ftp.test:2121\r\n"
                               "user = updater\r\n"
                               "password = secret\r\n"
                               "public_key = 11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\r\n"
                               "[phone]\r\n"
                               "softphone = /usr/bin/softphone --dial\r\n"
                               "download_url = https://phone.test/get\r\n"
                               "[editor]\r\n"
                               "maker_domain = maker.test\r\n";
    // writeFile returns the path it wrote, so the file is loaded straight away.
    const PemvaroConfig config = PemvaroConfig::load(writeFile(content));

    PemvaroConfig expected;
    // Each braced list follows the member order of its struct, so reordering those members changes
    // what these lines assign.
    expected.marketplaces = {u"127.0.0.1:8081"_s, u"127.0.0.1:8082"_s, u"[::1]:8083"_s,
                             u"img.test"_s,       u"pkw.test:8084"_s,  u"images.pkw.test:8085"_s};
    expected.mail = {u"mail.test"_s, 2525, u"mailer"_s, u"p=ss;word#1"_s, u"Grüße@händler.test"_s};
    expected.update = {u"ftp.test:2121"_s, u"updater"_s, u"secret"_s,
                       u"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="_s};
    expected.phone = {u"/usr/bin/softphone --dial"_s, u"https://phone.test/get"_s};
    expected.editor = {u"maker.test"_s};
    EXPECT_TRUE(config == expected);
    // Separate checks give readable failures for the two hardest values: only the first "=" splits
    // the line, ";" and "#" inside a value are kept, and the brackets and colons of an IPv6 host
    // survive.
    EXPECT_EQ(config.mail.password, u"p=ss;word#1"_s);
    EXPECT_EQ(config.marketplaces.autobildHost, u"[::1]:8083"_s);
}

TEST_F(PemvaroConfigTest, FaultsNameTheFileAndTheLine)
{
    struct Case
    {
        QByteArray content;
        int line;
        const char* mentions;
    };
    // Each case gives the file, the line the error must point at, and a text the message must
    // contain. The cases cover lines that are not key = value, a key before any section, unknown
    // or wrongly cased sections, unknown keys and keys of another section, duplicates (the message
    // names the first line, and blank and comment lines still count), ports outside 1..65535 or
    // not numeric, empty values, malformed hosts and addresses, a public key of the wrong length,
    // and bytes that are not UTF-8.
    const QList<Case> cases = {
        {"[mail]\nsmtp_port = 25\njust words\n", 3, "key = value"},
        {"[mail\n", 1, "key = value"},
        {"[mail]\n= 25\n", 2, "key = value"},
        {"; comment\nmobile_host = x.test\n", 2, "mobile_host"},
        {"[mail]\n[shop]\n", 2, "[shop]"},
        {"[MAIL]\n", 1, "[MAIL]"},
        {"[mail]\nsmtp_prot = 25\n", 2, "smtp_prot"},
        {"[mail]\nmobile_host = x.test\n", 2, "mobile_host"},
        {"[mail]\nsmtp_port = 25\n\n# again\nsmtp_port = 26\n", 5, "line 2"},
        {"[mail]\nuser = a\n[update]\nuser = b\n[mail]\nuser = c\n", 6, "user"},
        {"[mail]\nsmtp_port = 0\n", 2, "65535"},
        {"[mail]\nsmtp_port = 65536\n", 2, "65535"},
        {"[mail]\nsmtp_port = 25x\n", 2, "25x"},
        {"[mail]\nsmtp_port = -25\n", 2, "-25"},
        {"[mail]\nsmtp_port =\n", 2, "empty"},
        {"[mail]\nsmtp_host = mail.test:25\n", 2, "smtp_port"},
        {"[mail]\nsender = nobody\n", 2, "nobody"},
        {"[marketplaces]\nmobile_host =\n", 2, "empty"},
        {"[marketplaces]\nmobile_host = suchen.mobile.de/fahrzeuge\n", 2, "suchen.mobile.de/fahrzeuge"},
        {"[marketplaces]\npkw_host = www.pkw.de:0\n", 2, "www.pkw.de:0"},
        {"[update]\nhost = ftp test\n", 2, "ftp test"},
        {"[update]\nhost = http://updates.test\n", 2, "http://updates.test"},
        {"[update]\nhost = ftp://updates.test/dir\n", 2, "ftp://updates.test/dir"},
        {"[update]\npublic_key = AAAA\n", 2, "32-byte"},
        {"[phone]\ndownload_url = phone.test\n", 2, "phone.test"},
        {"[phone]\nsoftphone =\n", 2, "empty"},
        {"[mail]\nuser = ok\npassword = \xff\xfe\n", 3, "UTF-8"},
    };
    for (const Case& c : cases) {
        // Every case writes the same file, so the trace names the content that failed.
        SCOPED_TRACE(c.content.toStdString());
        writeFile(c.content);
        try {
            PemvaroConfig::load(m_path);
            ADD_FAILURE() << "no error";
        } catch (const ConfigError& error) {
            const QString message = QString::fromUtf8(error.what());
            // For the first case the prefix is "<path>:3: ", because "just words" is the file's
            // third line.
            EXPECT_TRUE(message.startsWith(m_path + u':' + QString::number(c.line) + u": "_s)) << error.what();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.mentions))) << error.what();
        }
    }
}

TEST_F(PemvaroConfigTest, UpdateServerIsAHostOrAnFtpOrHttpsAddress)
{
    // A bare host, a host with a port, an ftp address with a port but no path, and an https
    // address with a path are all accepted and kept verbatim.
    for (const char* host : {"ftp.test", "ftp.test:2121", "ftp://ftp.test:2121", "https://updates.test/pemvaro/"}) {
        SCOPED_TRACE(host);
        writeFile(QByteArray("[update]\nhost = ") + host + "\n");
        EXPECT_EQ(PemvaroConfig::load(m_path).update.host, QString::fromLatin1(host));
    }
}

TEST_F(PemvaroConfigTest, FileThatCannotBeReadIsAnError)
{
    // A directory at the config path makes the path exist but not readable as a file; the error
    // names the path, though no line.
    ASSERT_TRUE(QDir().mkpath(m_path));
    try {
        PemvaroConfig::load(m_path);
        ADD_FAILURE() << "no error";
    } catch (const ConfigError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(m_path + u": "_s)) << error.what();
    }
}

TEST_F(PemvaroConfigTest, DefaultPathIsBesideTheProgramUnlessTheEnvironmentSaysOtherwise)
{
    // The variable's value and whether it was set at all are saved, so other tests in the same
    // process see the environment as before; when it was unset, it stays unset.
    const QByteArray old = qgetenv("PEMVARO_CONFIG");
    const bool had = qEnvironmentVariableIsSet("PEMVARO_CONFIG");
    // Environment values are bytes, so the path goes through the local file-name encoding.
    qputenv("PEMVARO_CONFIG", QFile::encodeName(m_path));
    EXPECT_EQ(PemvaroConfig::defaultPath(), m_path);
    qunsetenv("PEMVARO_CONFIG");
    // With the variable unset the default is pemvaro.ini in the program's own directory.
    EXPECT_EQ(PemvaroConfig::defaultPath(), QCoreApplication::applicationDirPath() + u"/pemvaro.ini"_s);
    if (had)
        qputenv("PEMVARO_CONFIG", old);
}

mode_t modeOf(const QString& path)
{
    struct stat status = {};
    // Keeps the permission bits plus setuid, setgid and sticky; a failed stat gives 0, so a
    // missing file fails the mode check instead of reading an undefined status.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(PemvaroConfigTest, PasswordInAFileOthersCanReadIsWarnedAbout)
{
    struct Case
    {
        QByteArray content;
        mode_t mode;
        bool warned;
    };
    // Only a file that holds a password and that group (0640) or others (0644) can read is warned
    // about; 0600 stays quiet even with two passwords, and 0644 stays quiet without any password.
    const QList<Case> cases = {
        {"[mail]\nuser = robot\npassword = geheim\n[update]\npassword = geheim\n", 0600, false},
        {"[mail]\nuser = robot\npassword = geheim\n", 0644, true},
        {"[update]\nuser = robot\npassword = geheim\n", 0640, true},
        {"[mail]\nuser = robot\n[update]\nuser = robot\n", 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString() + " mode " + std::to_string(c.mode));
        writeFile(c.content);
        // The warning depends on both the file's mode and the loaded config, so the mode is set
        // before loading.
        ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), c.mode), 0);
        const QString warning = PemvaroConfig::permissionWarning(m_path, PemvaroConfig::load(m_path));
        EXPECT_EQ(warning, c.warned ? m_path +
                                          u" holds a password and can be read by other users of this computer; "
                                          "make it private with: chmod 600 "_s +
                                          m_path
                                    : QString());
    }

    // The command can be pasted into a shell whatever the folder is called.
    const QString folder = m_dir.filePath(u"Bob's Ordner"_s);
    // The folder name holds a single quote; the expected command wraps the path in single quotes
    // and writes the embedded quote as '\'', the POSIX shell way of closing, escaping and
    // reopening.
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u"/pemvaro.ini"_s;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[mail]\npassword = geheim\n");
    file.close();
    // 0604 lets others read but not the group; that still earns the warning.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    EXPECT_TRUE(PemvaroConfig::permissionWarning(path, PemvaroConfig::load(path))
                    .endsWith(u"chmod 600 '"_s + m_dir.path() + u"/Bob'\\''s Ordner/pemvaro.ini'"_s));
}

// The build's copy step (resources/CMakeLists.txt runs it with PRIVATE): the file it makes is
// private, and a file already there keeps its text and its mode.
TEST_F(PemvaroConfigTest, BuildMakesTheDefaultFilePrivateAndLeavesTheUsersFileAlone)
{
    // Runs CMake in script mode with the SOURCE, TARGET and PRIVATE definitions, passing its
    // output through to the test's; success needs the run to end within 60 seconds, normally, with
    // exit code 0.
    const auto copy = [](const QString& target) {
        QProcess cmake;
        cmake.setProcessChannelMode(QProcess::ForwardedChannels);
        cmake.start(QStringLiteral(CMAKE_COMMAND_PATH),
                    {QStringLiteral("-DSOURCE=" PEMVARO_SOURCE_DIR "/resources/pemvaro.ini"), u"-DTARGET="_s + target,
                     u"-DPRIVATE=ON"_s, u"-P"_s, QStringLiteral(PEMVARO_SOURCE_DIR "/cmake/CopyIfAbsent.cmake")});
        return cmake.waitForFinished(60000) && cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
    };

    // The bin folder does not exist in the fresh directory, so a passing test shows that the
    // script creates missing parent folders.
    const QString made = m_dir.filePath(u"bin/pemvaro.ini"_s);
    ASSERT_TRUE(copy(made));
    EXPECT_EQ(modeOf(made), mode_t(0600));
    EXPECT_TRUE(PemvaroConfig::load(made) == PemvaroConfig());

    // An existing file with a password and mode 0644 must come through the copy step with both
    // unchanged, so the script never overwrites it.
    writeFile("[mail]\npassword = geheim\n");
    ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
    ASSERT_TRUE(copy(m_path));
    EXPECT_EQ(modeOf(m_path), mode_t(0644));
    EXPECT_EQ(PemvaroConfig::load(m_path).mail.password, u"geheim"_s);
}

} // namespace
