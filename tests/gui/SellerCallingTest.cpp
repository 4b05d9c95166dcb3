/*
 * Drives the results page's two phone buttons through a real main window and checks what each
 * click leads to: the arguments a softphone receives, the message box texts collected, and whether
 * a call process is left as a child of the window. Each test writes a configuration naming the
 * softphone command and adds listings to its fresh database. Some tests then start the user's
 * long-running instance. Each opens the window and clicks. takeRecord reads back the arguments the
 * script recorded, and noCallRuns treats the window's QProcess children as the calls still
 * running.
 */
#include "app/LanguageSetup.h"
#include "app/ListingGrid.h"
#include "app/MessageBoxes.h"
#include "app/ResultsPage.h"
#include "app/TFMain.h"
#include "phone/Softphone.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "support/EventWait.h"
#include "support/StandInSoftphone.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The configuration gets this value, and the not-installed message must quote it exactly, so both
// sides come from one constant.
const QString kDownloadUrl = u"https://phone.example.test/softphone"_s;

// Every test: its own database, settings and configuration, message boxes collected instead of
// shown, and a stand-in softphone in a folder first on the PATH. With --call the stand-in records
// its arguments one per line, with --fail it complains and fails, and else it runs until it is
// ended, like the instance the user keeps open. Its name is unique to the test process, so tests
// running at the same time do not see each other's instances.
class SellerCalling : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // Settings go to a file inside the test's own folder, so no test starts with settings
        // another one left behind.
        qputenv("PEMVARO_SETTINGS", QFile::encodeName(m_dir.filePath(u"settings.json"_s)));
        // Each box becomes one string with a kind prefix, so a test compares whole lists, e.g. an
        // error box reads "error: " followed by its text.
        MessageBoxes::setHook([this](MessageBoxes::Kind kind, const QString& text) {
            m_boxes << (kind == MessageBoxes::Kind::Error ? u"error: "_s : u"information: "_s) + text;
        });
        LanguageSetup::apply(u"1"_s, QStringLiteral(PEMVARO_PROGRAM_DIR));

        ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"bin"_s));
        m_name = u"pemvaro%1-gui-softphone"_s.arg(QCoreApplication::applicationPid());
        m_program = m_dir.filePath(u"bin/"_s + m_name);
        m_record = m_dir.filePath(u"record"_s);
        writeScript(m_program, standInSoftphoneScript(m_record));
        m_oldPath = qgetenv("PATH");
        // Prepending the bin folder makes a bare m_name in the configured command resolve to this
        // test's script ahead of anything else on PATH; the old value is kept for TearDown.
        qputenv("PATH", QFile::encodeName(m_dir.filePath(u"bin"_s)) + ':' + m_oldPath);
    }

    void TearDown() override
    {
        // Only the instance from startInstance is ended here: terminate asks it to stop, and kill
        // follows if it is still running after waitForFinished's default wait, so no script
        // outlives its test.
        if (m_instance.state() != QProcess::NotRunning) {
            m_instance.terminate();
            if (!m_instance.waitForFinished()) {
                m_instance.kill();
                m_instance.waitForFinished();
            }
        }
        // Restores PATH, clears the variables SetUp and configure set, and drops the hook, which
        // captures this fixture's m_boxes.
        qputenv("PATH", m_oldPath);
        qunsetenv("PEMVARO_CONFIG");
        qunsetenv("PEMVARO_SETTINGS");
        MessageBoxes::setHook({});
    }

    // The softphone value is a whole command line, program then fixed arguments, and the window
    // appends the cleaned number, as the failing test's expected command "<name> --fail
    // 01711234567" shows.
    void configure(const QString& softphone)
    {
        const QString path = m_dir.filePath(u"pemvaro.ini"_s);
        QFile ini(path);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[phone]\nsoftphone = " + softphone.toUtf8() + "\ndownload_url = " + kDownloadUrl.toUtf8() + '\n');
        ini.close();
        qputenv("PEMVARO_CONFIG", QFile::encodeName(path));
    }

    // The user's softphone, waiting for calls.
    void startInstance()
    {
        // Started with no arguments, so the script neither records nor fails and keeps running
        // until TearDown ends it.
        m_instance.start(m_program, {});
        ASSERT_TRUE(m_instance.waitForStarted());
        // The process takes the script's name a moment after it has started.
        ASSERT_TRUE(waitUntil([this] { return Softphone(m_name).isRunning(); }));
    }

    void addListing(std::optional<QByteArray> phone1, std::optional<QByteArray> phone2)
    {
        // Uses its own named connection, closed again afterwards, so the window opens a database
        // that already holds the listing; a nullopt phone leaves that number absent.
        QSqlDatabase db = DatabaseConnection::open(u"fill"_s, m_path);
        ListingRecord r;
        r.marketplace = "Mobile";
        r.manufacturer = "Opel";
        r.title = "Opel Corsa";
        r.detailUrl = "https://example.test/a";
        r.mark = 1;
        r.queryId = 1;
        // Each listing is found one second after the previous one, so the later one sorts first in
        // the view, which the dialling test relies on.
        r.found = QDateTime::currentDateTime().addSecs(m_nextSecond++);
        r.phone1 = std::move(phone1);
        r.phone2 = std::move(phone2);
        insertListing(db, r);
        DatabaseConnection::close(db);
    }

    std::unique_ptr<TFMain> startWindow()
    {
        auto window = std::make_unique<TFMain>(m_path);
        window->show();
        // FormActivate is called directly rather than waiting for an activation event, so the
        // window is ready as soon as this returns.
        window->FormActivate();
        return window;
    }

    std::optional<QStringList> record() const
    {
        QFile file(m_record);
        // nullopt means the script has not written a record yet; otherwise its lines are returned
        // with empty ones dropped, e.g. "--call\n0049891234567\n" gives two entries.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The record of the next call, which it takes away.
    std::optional<QStringList> takeRecord()
    {
        // If waitUntil runs out of time, a call that never reached the script yields nullopt and
        // fails the comparison instead of hanging the test.
        if (!waitUntil([this] { return record().has_value(); }))
            return std::nullopt;
        std::optional<QStringList> result = record();
        // Removing the file makes the next takeRecord wait for the next call rather than return
        // this one again.
        QFile::remove(m_record);
        return result;
    }

    // A call runs as a QProcess child of the window, so the list is empty once every call has
    // ended and been deleted.
    static bool noCallRuns(const TFMain& window) { return window.findChildren<QProcess*>().isEmpty(); }

    QString m_name;
    QString m_program;
    QString m_record;
    QByteArray m_oldPath;
    // The user's long-running softphone; it never runs in tests that skip startInstance.
    QProcess m_instance;
    QStringList m_boxes;
    int m_nextSecond = 0;
};

} // namespace

// The configured program is nowhere on PATH, so each click reports where to get it, one box per
// click.
TEST_F(SellerCalling, WithoutTheSoftphoneInstalledSaysWhereToGetIt)
{
    configure(u"pemvaro-absent-softphone --call"_s);
    addListing("0171 1234567", "089 123");
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    window->resultsPage()->Phone2Button->click();
    const QString box =
        u"information: Phoner not installed. Download PhonerSetup.exe from "_s + kDownloadUrl + u" and install."_s;
    EXPECT_EQ(m_boxes, (QStringList{box, box}));
}

// The script is on PATH, but no instance of it is running, so the click is refused with a box and
// no call process is created.
TEST_F(SellerCalling, InstalledButNotStartedSaysSo)
{
    configure(m_name + u" --call"_s);
    addListing("0171 1234567", "089 123");
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    EXPECT_EQ(m_boxes, QStringList{u"information: Phoner not started"_s});
    EXPECT_TRUE(noCallRuns(*window));
}

TEST_F(SellerCalling, EachButtonDialsItsCleanedNumberOfTheCurrentListing)
{
    configure(m_name + u" --call"_s);
    addListing("+49 (0)171 1234567", std::nullopt);
    addListing("0171 999", "+49 089 123 4567"); // the newer one, first in the view
    startInstance();
    auto window = startWindow();
    ResultsPage* results = window->resultsPage();

    results->Phone2Button->click();
    // The plus becomes 00 and the zero after the country code is dropped: "+49 089 123 4567" dials
    // 0049891234567.
    EXPECT_EQ(takeRecord(), (QStringList{u"--call"_s, u"0049891234567"_s}));
    // an ended call is deleted
    ASSERT_TRUE(waitUntil([&] { return noCallRuns(*window); }));

    // no second number: nothing is dialled
    results->DBAdvGrid1->setCurrentRow(1);
    // The older listing has no second number, so the click creates no process, and the final check
    // shows it opens no box either.
    results->Phone2Button->click();
    EXPECT_TRUE(noCallRuns(*window));

    results->Phone1Button->click();
    // A zero written as "(0)" is dropped too: "+49 (0)171 1234567" dials 00491711234567.
    EXPECT_EQ(takeRecord(), (QStringList{u"--call"_s, u"00491711234567"_s}));
    EXPECT_TRUE(waitUntil([&] { return noCallRuns(*window); }));
    // calls that succeeded say nothing
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
}

TEST_F(SellerCalling, AnEmptyResultsViewDoesNothing)
{
    // not even the softphone's checks, which would complain about this one
    configure(u"pemvaro-absent-softphone --call"_s);
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    window->resultsPage()->Phone2Button->click();
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
}

TEST_F(SellerCalling, AFailingCallShowsTheCommandAndWhatItSaid)
{
    // With --fail the script exits with code 3 and prints a line; the box quotes the full command
    // with the number, spaces removed, then that output on its own line.
    configure(m_name + u" --fail"_s);
    addListing("0171 1234567", std::nullopt);
    startInstance();
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    // The failure can only be reported after the process has ended, so the test waits for the box.
    ASSERT_TRUE(waitUntil([this] { return !m_boxes.isEmpty(); }));
    EXPECT_EQ(m_boxes, QStringList{u"error: The softphone command \"%1 --fail 01711234567\" ended with exit code 3.\n"
                                   u"no line to the exchange"_s.arg(m_name)});
    EXPECT_TRUE(waitUntil([&] { return noCallRuns(*window); }));
}

TEST_F(SellerCalling, ACallThatCannotStartShowsTheCommand)
{
    // Same name as the running instance, but its interpreter does not exist.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"broken"_s));
    // The file has the same name in another folder, so the instance found by name passes the
    // not-started check and only the launch itself fails.
    const QString broken = m_dir.filePath(u"broken/"_s + m_name);
    writeScript(broken, "#!/pemvaro/no/such/interpreter\n");
    configure(broken + u" --call"_s);
    addListing("0171 1234567", std::nullopt);
    startInstance();
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    // No wait before this check: a process that cannot start is already reported when the click
    // returns, and only the prefix is compared because the reason text varies.
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes[0].startsWith(
        u"error: The softphone command \"%1 --call 01711234567\" could not be started: "_s.arg(broken)))
        << m_boxes[0].toStdString();
    EXPECT_TRUE(noCallRuns(*window));
}

TEST_F(SellerCalling, ACallStillRunningEndsWithTheWindowSilently)
{
    configure(m_name); // without --call the stand-in keeps running
    addListing("0171 1234567", std::nullopt);
    startInstance();
    auto window = startWindow();
    window->resultsPage()->Phone1Button->click();
    // The call is the window's only QProcess child, and the QPointer turns null once the window's
    // destruction deletes it.
    const QPointer<QProcess> call = window->findChild<QProcess*>();
    ASSERT_TRUE(call);
    window.reset();
    EXPECT_FALSE(call);
    // Runs any queued notifications from the ended process, so a late box would still be caught.
    QApplication::processEvents();
    EXPECT_TRUE(m_boxes.isEmpty()) << m_boxes.join(u'\n').toStdString();
}
