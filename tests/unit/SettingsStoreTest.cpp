/*
 * Tests SettingsStore, which keeps keys with named text or integer values in one JSON file, and
 * the grid layout helpers built on it. Each test gets a store on a path inside a fresh temporary
 * folder, and only a write creates that file and its folder. The cases cover names that ignore
 * case but keep their first spelling, texts and integers replacing each other, private
 * permissions, damaged or non-regular files being set aside, failed writes, writers killed
 * mid-write, the default path from the environment, symbolic links, and grid layouts read up to
 * the first missing value.
 */
#include "services/SettingsStore.h"
#include "services/GridLayoutSettings.h"
#include "services/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
namespace Keys = SettingsKeys;

namespace {

using Integers = QList<std::pair<QString, qint64>>;

// Sets or unsets one environment variable for the object's lifetime, then restores both whether it
// was set and its old value. m_name keeps the caller's pointer, so that string must outlive the
// object.
class EnvironmentVariable
{
public:
    // A null value unsets the variable.
    EnvironmentVariable(const char* name, const char* value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_old;
    bool m_had;
};

// Collects every message given to captureWarning while it is installed as Qt's message handler;
// the test clears it before each capture.
QStringList capturedWarnings;

void captureWarning(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedWarnings.append(message);
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    // The store's folder lies two levels below the temporary folder, so a test can see whether a
    // write created it.
    QString folder() const { return m_dir.filePath(u"config/Ludrick"_s); }
    QStringList folderEntries() const
    {
        // System is included so a FIFO or another non-regular entry is listed as well.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }
    QJsonObject fileObject() const
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // An invalid or empty file gives an empty object, so a comparison against it fails.
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    void writeFile(const QByteArray& bytes) const
    {
        // Creates the folder first, because the damaged-file test removes it before each case.
        QDir().mkpath(folder());
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"config/Ludrick/settings.json"_s);
    // Declared after m_path because members are initialised in declaration order.
    SettingsStore m_store{m_path};
};

TEST_F(SettingsStoreTest, FirstRunReadsEmptyAndCreatesNothing)
{
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), QString());
    EXPECT_EQ(m_store.readText(Keys::ProxyServerKey, Keys::ProxyServerValue), QString());
    EXPECT_EQ(m_store.readInteger(Keys::Grid1Key, u"Col0"_s), std::nullopt);
    EXPECT_FALSE(m_store.hasValue(Keys::ProgramKey, Keys::NewAdsOnly));
    EXPECT_EQ(readGridLayout(m_store, Keys::Grid1Key), GridLayout());
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(u"config"_s)));
}

TEST_F(SettingsStoreTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling)
{
    m_store.writeSetting(Keys::Idletime, u"25"_s);
    SettingsStore other(m_path);
    // Leading and trailing backslashes and letter case do not matter in key and value names.
    EXPECT_EQ(other.readText(u"\\SOFTWARE\\LUDRICK\\"_s, u"IDLETIME"_s), u"25"_s);

    other.writeText(u"software\\ludrick"_s, u"idleTIME"_s, u"30"_s);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"30"_s);

    m_store.writeText(Keys::ProxyServerKey, Keys::ProxyServerValue, u"proxy.example:3128"_s);
    EXPECT_EQ(m_store.readText(u"software\\LUDRICK\\proxy\\SERVER\\"_s, u"proxyserveredit"_s), u"proxy.example:3128"_s);
    // Keys are matched whole, so the program key does not see values stored under its proxy
    // subkey.
    EXPECT_EQ(m_store.readSetting(Keys::ProxyServerValue), QString()) << "a subkey's values are not the key's";

    const QJsonObject file = fileObject();
    // The file keeps the spelling each key and value had when first written, even after writes
    // that used other letter case.
    EXPECT_EQ(file.keys(), QStringList({u"Software\\Ludrick"_s, u"Software\\Ludrick\\Proxy\\Server"_s}));
    EXPECT_EQ(file.value(u"Software\\Ludrick"_s).toObject(), QJsonObject({{u"Idletime"_s, u"30"_s}}));
}

TEST_F(SettingsStoreTest, TextsComeBackAsWritten)
{
    const QStringList texts = {
        u"0"_s, u"x"_s, u""_s, u"@"_s, u"Grüße ✓ \"quoted\" back\\slash\nsecond line"_s, QString(5000, u'z')};
    for (const QString& text : texts) {
        m_store.writeSetting(Keys::NewAdsOnly, text);
        EXPECT_EQ(m_store.readSetting(Keys::NewAdsOnly), text);
        EXPECT_TRUE(m_store.hasValue(Keys::ProgramKey, Keys::NewAdsOnly));
    }
}

TEST_F(SettingsStoreTest, IntegerAndTextValuesReplaceEachOther)
{
    // Written by another program as an integer: the option reader must see "missing".
    m_store.writeIntegers(Keys::ProgramKey, {{Keys::Idletime, 25}});
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), QString());
    EXPECT_EQ(m_store.readInteger(Keys::ProgramKey, Keys::Idletime), 25);
    EXPECT_TRUE(m_store.hasValue(Keys::ProgramKey, Keys::Idletime));

    m_store.writeSetting(Keys::Idletime, u"25"_s);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"25"_s);
    // Writing a text replaces the integer, so readInteger now finds none.
    EXPECT_EQ(m_store.readInteger(Keys::ProgramKey, Keys::Idletime), std::nullopt);
    EXPECT_EQ(fileObject().value(u"Software\\Ludrick"_s).toObject().value(u"Idletime"_s), QJsonValue(u"25"_s));

    // Every value must come back exactly, including 2^53 + 1, the first integer a double cannot
    // represent.
    const Integers extremes = {{u"min"_s, std::numeric_limits<qint64>::min()},
                               {u"max"_s, std::numeric_limits<qint64>::max()},
                               {u"zero"_s, 0},
                               {u"minusOne"_s, -1},
                               {u"beyondDouble"_s, (qint64(1) << 53) + 1}};
    m_store.writeIntegers(Keys::Grid3Key, extremes);
    for (const auto& [name, value] : extremes)
        EXPECT_EQ(m_store.readInteger(Keys::Grid3Key, name), value) << name.toStdString();
}

TEST_F(SettingsStoreTest, WriteCreatesAPrivateFileInAPrivateFolder)
{
    m_store.writeSetting(Keys::Sprache, u"1"_s);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &status), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so any extra bit
    // fails the check.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // No temporary file may remain beside the settings file after the write.
    EXPECT_EQ(folderEntries(), QStringList({u"settings.json"_s}));
}

TEST_F(SettingsStoreTest, DamagedFileReadsEmptyAndIsKeptAsideByTheNextWrite)
{
    // None of these can be read as settings: not JSON, empty, invalid bytes, a top-level array, a
    // key that is not an object, a value that is neither text nor integer, or cut-off JSON.
    const QList<QByteArray> damaged = {
        "not json at all",
        "",
        QByteArrayLiteral("\x00\xff\xfe garbage"),
        "[1, 2]",
        R"({"Software\\Ludrick": {"NewAdsOnly": "1"}, "Software\\Ludrick\\Grid1": 5})",
        R"({"Software\\Ludrick": {"NewAdsOnly": "1", "Idletime": true}})",
        R"({"Software\\Ludrick": {"NewAdsOnly": "1", "Idletime": 2.5}})",
        R"({"Software\\Ludrick": {"NewAdsOnly": "1")",
    };
    for (const QByteArray& content : damaged) {
        SCOPED_TRACE(content.toStdString());
        // Each case starts from a fresh folder, so exactly one set-aside copy exists afterwards.
        QDir(folder()).removeRecursively();
        writeFile(content);
        EXPECT_EQ(m_store.readSetting(Keys::NewAdsOnly), QString());

        capturedWarnings.clear();
        // The handler is installed only around the write, so only that write's messages are
        // counted.
        const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
        m_store.writeSetting(Keys::NewAdsOnly, u"0"_s);
        qInstallMessageHandler(previous);

        EXPECT_EQ(m_store.readSetting(Keys::NewAdsOnly), u"0"_s);
        // The write starts from nothing, so no value from the damaged content survives.
        EXPECT_EQ(fileObject(), QJsonObject({{u"Software\\Ludrick"_s, QJsonObject({{u"NewAdsOnly"_s, u"0"_s}})}}));
        const QStringList aside = QDir(folder()).entryList({u"settings.json.damaged-*"_s}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile keptFile(QDir(folder()).filePath(aside.first()));
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll(), content);
        ASSERT_EQ(capturedWarnings.size(), 1);
        EXPECT_TRUE(capturedWarnings.first().contains(m_path));
        // The single warning names both the settings file and its set-aside copy.
        EXPECT_TRUE(capturedWarnings.first().contains(keptFile.fileName()));
    }
}

TEST_F(SettingsStoreTest, SomethingOtherThanAFileNeverStallsAReader)
{
    QDir().mkpath(folder());
    // A FIFO stands in place of the file; opening it for reading would wait for a writer, so the
    // store must treat it as empty.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), QString());
    m_store.writeSetting(Keys::Idletime, u"7"_s);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"7"_s);
    // The FIFO is set aside under the damaged name, and System is needed to list it because it is
    // not a regular file.
    EXPECT_EQ(QDir(folder()).entryList({u"settings.json.damaged-*"_s}, QDir::System).size(), 1);
}

TEST_F(SettingsStoreTest, FailedWriteThrowsAndKeepsTheOldValue)
{
    m_store.writeSetting(Keys::Idletime, u"25"_s);
    const QByteArray folderPath = QFile::encodeName(folder());
    const QByteArray filePath = QFile::encodeName(m_path);
    // Root passes every permission check, so the write is tried as an ordinary user then.
    const bool asRoot = ::geteuid() == 0;
    const uid_t nobody = 65534;
    if (asRoot) {
        // As root, the folders above are opened to others, and the store's folder and file are
        // handed to nobody, so that user can reach the file.
        for (const QString& path : {m_dir.path(), m_dir.filePath(u"config"_s)})
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        ASSERT_EQ(::chown(folderPath.constData(), nobody, nobody), 0);
        ASSERT_EQ(::chown(filePath.constData(), nobody, nobody), 0);
    }
    // With read and search only, the folder's files can be read but no new file can be created in
    // it.
    ASSERT_EQ(::chmod(folderPath.constData(), 0500), 0);
    if (asRoot && ::seteuid(nobody) != 0) {
        GTEST_SKIP() << "cannot take an ordinary user's identity here";
    }

    bool threw = false;
    try {
        m_store.writeSetting(Keys::Idletime, u"30"_s);
    } catch (const SettingsError& error) {
        threw = QString::fromUtf8(error.what()).contains(m_path);
    }
    // Read back while the restricted permissions and identity are still in force.
    const QString readBack = m_store.readSetting(Keys::Idletime);
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(folderPath.constData(), 0700);

    EXPECT_TRUE(threw) << "writeSetting must throw a SettingsError naming the file";
    EXPECT_EQ(readBack, u"25"_s);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"25"_s);
    // The failed write leaves no temporary file behind.
    EXPECT_EQ(folderEntries(), QStringList({u"settings.json"_s}));

    // A folder that cannot be created, because a file stands where it should be.
    SettingsStore blocked(m_dir.filePath(u"config/Ludrick/settings.json/inner/settings.json"_s));
    // settings.json is a file, so the folder settings.json/inner cannot be made under it.
    EXPECT_THROW(blocked.writeSetting(Keys::Idletime, u"1"_s), SettingsError);
    // The failed store leaves the other file's value unchanged.
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"25"_s);
}

// A writer killed at random moments, mid-write included, must leave a file that parses and holds
// a complete value, at least the last one it reported as written.
TEST_F(SettingsStoreTest, WriterKilledAtAnyMomentLeavesTheLastCompletedWrite)
{
    // Payload n is n, a bar, then 300 to 999 copies of one letter, so a torn or mixed text cannot
    // equal the payload of its own number.
    const auto payload = [](qint64 n) {
        return QString::number(n) + u'|' + QString(int(300 + n % 700), QChar(char16_t(u'a' + n % 26)));
    };
    // Sets all eight columns to n, so widths from two different writes would differ.
    const auto widths = [](qint64 n) {
        Integers values;
        for (int column = 0; column < 8; ++column)
            values.append({u"Col"_s + QString::number(column), n});
        return values;
    };
    // Values for 0 are written first, so the first round always has something to read back.
    m_store.writeText(Keys::ProgramKey, u"Payload"_s, payload(0));
    m_store.writeIntegers(Keys::Grid1Key, widths(0));

    // The seed is shown through SCOPED_TRACE, so a failing run can be repeated with it.
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    qint64 written = 0;
    qint64 writtenWidths = 0;
    for (int round = 0; round < 40; ++round) {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        // The child carries on from the last number read back, so numbers only grow across rounds.
        const qint64 first = written + 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child's loop never ends on its own. It leaves only by SIGKILL, or by _exit on a
        // failed write or a broken pipe, which the parent reports as not signalled.
        if (child == 0) {
            ::close(channel[0]);
            SettingsStore store(m_path);
            for (qint64 n = first;; ++n) {
                try {
                    store.writeText(Keys::ProgramKey, u"Payload"_s, payload(n));
                    store.writeIntegers(Keys::Grid1Key, widths(n));
                } catch (...) {
                    ::_exit(3);
                }
                // One byte is sent per step, only after both writes have returned, so each byte
                // confirms a complete pair of text and widths.
                if (::write(channel[1], "w", 1) != 1)
                    ::_exit(4);
            }
        }
        ::close(channel[1]);
        // Wait for a few completed writes (perhaps none), then kill at a random moment after.
        const int awaited = int(random.bounded(4));
        char byte;
        int confirmed = 0;
        // Blocks until that many steps are confirmed, then waits under 3 ms before the kill, which
        // may therefore land inside a write.
        while (confirmed < awaited && ::read(channel[0], &byte, 1) == 1)
            ++confirmed;
        ::usleep(random.bounded(3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // After the kill, the remaining bytes count steps completed before the child died. The
        // read ends at end of file, since both write ends are closed.
        while (::read(channel[0], &byte, 1) == 1)
            ++confirmed;
        ::close(channel[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed with exit code " << WEXITSTATUS(status);

        const QString text = m_store.readText(Keys::ProgramKey, u"Payload"_s);
        const qint64 textNumber = text.section(u'|', 0, 0).toLongLong();
        // The text read back must be a whole payload of some number.
        ASSERT_EQ(text, payload(textNumber)) << "round " << round;
        // The text must be at least the last confirmed write; for example, with first 5 and 3
        // confirmations, that is 7.
        EXPECT_GE(textNumber, first - 1 + confirmed);
        const GridLayout layout = readGridLayout(m_store, Keys::Grid1Key);
        ASSERT_EQ(layout.widths.size(), 8);
        EXPECT_EQ(layout.widths, QList<int>(8, layout.widths.first()));
        // Every step writes the text before the widths.
        EXPECT_GE(layout.widths.first(), confirmed > 0 ? first - 1 + confirmed : writtenWidths);
        EXPECT_LE(layout.widths.first(), textNumber);
        written = textNumber;
        writtenWidths = layout.widths.first();
    }
    // No kill may leave a file that the store had to set aside as damaged.
    EXPECT_TRUE(QDir(folder()).entryList({u"*.damaged-*"_s}).isEmpty());
    m_store.writeSetting(Keys::Idletime, u"5"_s);
    EXPECT_EQ(folderEntries(), QStringList({u"settings.json"_s})) << "leftovers of killed writers are cleared";
}

TEST_F(SettingsStoreTest, DefaultFilePathFollowsTheEnvironment)
{
    struct Case
    {
        const char* settings;
        const char* configHome;
        const char* home;
        QString expected;
    };
    // A non-empty settings variable wins. Otherwise an absolute XDG_CONFIG_HOME is used, and an
    // empty, relative or unset one falls back to HOME/.config.
    const QList<Case> cases = {
        {"/x/own.json", "/cfg", "/home/u", u"/x/own.json"_s},
        {nullptr, "/cfg", "/home/u", u"/cfg/Ludrick/settings.json"_s},
        {"", "", "/home/u", u"/home/u/.config/Ludrick/settings.json"_s},
        {nullptr, "relative/cfg", "/home/u", u"/home/u/.config/Ludrick/settings.json"_s},
        {nullptr, nullptr, "/home/u", u"/home/u/.config/Ludrick/settings.json"_s},
    };
    for (const Case& c : cases) {
        EnvironmentVariable settings("PEMVARO_SETTINGS", c.settings);
        EnvironmentVariable configHome("XDG_CONFIG_HOME", c.configHome);
        EnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(SettingsStore::defaultFilePath(), c.expected);
        // A default-constructed store takes the same path.
        EXPECT_EQ(SettingsStore().filePath(), c.expected);
    }
}

TEST_F(SettingsStoreTest, LinkedFileStaysALink)
{
    const QString target = m_dir.filePath(u"dotfiles/settings.json"_s);
    QDir().mkpath(m_dir.filePath(u"dotfiles"_s));
    QDir().mkpath(folder());
    // m_path becomes a symbolic link to a file that does not exist yet.
    ASSERT_TRUE(QFile::link(target, m_path));
    m_store.writeSetting(Keys::Sprache, u"1"_s);
    m_store.writeSetting(Keys::Idletime, u"9"_s);
    // The writes go through the link to its target, and the link itself is not replaced by a file.
    EXPECT_TRUE(QFileInfo(m_path).isSymLink());
    EXPECT_EQ(SettingsStore(target).readSetting(Keys::Sprache), u"1"_s);
    EXPECT_EQ(m_store.readSetting(Keys::Idletime), u"9"_s);
}

TEST_F(SettingsStoreTest, GridLayoutRoundTripReplacesTheWholeLayout)
{
    // The widths are stored as Col0 to Col3 and the second list as Pos0 to Pos3.
    const GridLayout full{{120, 80, 200, 45}, {3, 0, 1, 2}};
    writeGridLayout(m_store, Keys::Grid1Key, full);
    EXPECT_EQ(readGridLayout(m_store, Keys::Grid1Key), full);
    EXPECT_EQ(readGridLayout(m_store, Keys::Grid2Key), GridLayout());

    // Fewer columns and no order: nothing of the old layout may come back.
    m_store.writeText(Keys::Grid1Key, u"Note"_s, u"kept"_s);
    const GridLayout narrow{{50, 60}, {}};
    writeGridLayout(m_store, Keys::Grid1Key, narrow);
    EXPECT_EQ(readGridLayout(m_store, Keys::Grid1Key), narrow);
    EXPECT_FALSE(m_store.hasValue(Keys::Grid1Key, u"Col2"_s));
    EXPECT_FALSE(m_store.hasValue(Keys::Grid1Key, u"Pos0"_s));
    EXPECT_EQ(m_store.readText(Keys::Grid1Key, u"Note"_s), u"kept"_s);
}

TEST_F(SettingsStoreTest, GridLayoutReadsUpToTheFirstMissingValue)
{
    struct Case
    {
        const char* name;
        Integers stored;
        GridLayout expected;
    };
    // Widths are read from Col0 upward and the second list from Pos0 upward, each stopping at the
    // first missing name. Pos values count only when Pos0 exists, letter case is ignored, and a
    // width that does not fit an int ends the widths.
    const QList<Case> cases = {
        {"Pos without Pos0 is ignored",
         {{u"Col0"_s, 100}, {u"Col1"_s, 50}, {u"Pos1"_s, 0}, {u"Pos2"_s, 1}},
         {{100, 50}, {}}},
        {"a gap ends the widths", {{u"Col0"_s, 100}, {u"Col2"_s, 50}, {u"Pos0"_s, 1}, {u"Pos1"_s, 0}}, {{100}, {1, 0}}},
        {"names in any case", {{u"COL0"_s, 7}, {u"col1"_s, 8}, {u"pOS0"_s, 0}}, {{7, 8}, {0}}},
        {"a width beyond int ends the widths", {{u"Col0"_s, 7}, {u"Col1"_s, qint64(1) << 40}}, {{7}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_path);
        m_store.writeIntegers(Keys::Grid2Key, c.stored);
        EXPECT_EQ(readGridLayout(m_store, Keys::Grid2Key), c.expected);
    }
    // A text where a width should be counts as missing.
    QFile::remove(m_path);
    m_store.writeIntegers(Keys::Grid3Key, {{u"Col0"_s, 10}, {u"Col2"_s, 30}});
    m_store.writeText(Keys::Grid3Key, u"Col1"_s, u"20"_s);
    // Col1 holds a text, so the widths stop after Col0 and Col2 is never reached.
    EXPECT_EQ(readGridLayout(m_store, Keys::Grid3Key), GridLayout({{10}, {}}));
}

} // namespace
