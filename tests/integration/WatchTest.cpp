/*
 * Runs pemvaro-watch as a child process against pemvaro-marketsim, seeded with 7 and serving 30
 * listings. Each test uses a fresh database holding one saved Mobile query, and an ini that points
 * the marketplace host at the simulator. The tests wait until the first pass has stored every
 * listing in FAHRZEUG, then add listings through the simulator's /control/add URL. They check the
 * tab-separated lines the watch prints, its exit code and standard error, and the STATUS column of
 * QUERIES. scalar opens and closes its own connection for each statement, so the test holds no
 * connection while the watch writes.
 */
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "store/DatabaseConnection.h"
#include "store/SearchLock.h"
#include "support/MarketSim.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// pemvaro-watch against the simulated marketplace, with a database and a configuration of its own.
class Watch : public FreshDatabaseTest
{
protected:
    // The query sorts by price in ascending order and points at the simulator's host, so the watch
    // reads only simulated pages.
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        ASSERT_TRUE(m_market.start({u"--seed"_s, u"7"_s, u"--listings"_s, u"30"_s}));
        m_config = m_dir.filePath(u"pemvaro.ini"_s);
        QFile ini(m_config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[marketplaces]\nmobile_host = " + m_market.hostName().toLatin1() + "\n");
        ini.close();
        QSqlDatabase db = DatabaseConnection::open(u"setup"_s, m_path);
        QSqlQuery(db).exec(u"insert into QUERIES (BOERSE, URL, BESCHREIBUNG) values ('Mobile', "
                           u"'http://%1/fahrzeuge/searchresults.html?sortOption.sortBy=price.consumerGrossEuro"
                           u"&sortOption.sortOrder=ASCENDING', 'Kombis')"_s.arg(m_market.hostName()));
        DatabaseConnection::close(db);
    }

    void startWatch(const QStringList& extra, bool quiet = true) { startWatch(m_watch, extra, quiet); }

    // quiet adds --quiet and is the default; tests that check error messages pass false.
    // PEMVARO_SETTINGS points at the test's own settings.json, where the stored-interval test
    // writes its value.
    void startWatch(QProcess& watch, const QStringList& extra, bool quiet = true)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PEMVARO_SETTINGS"_s, m_dir.filePath(u"settings.json"_s));
        watch.setProcessEnvironment(environment);
        QStringList arguments{u"--db"_s, m_path, u"--config"_s, m_config};
        if (quiet)
            arguments << u"--quiet"_s;
        watch.start(QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-watch"_s, arguments + extra);
        ASSERT_TRUE(watch.waitForStarted());
    }

    // Waits for the line pemvaro-watch writes once a Ctrl+C stops it cleanly and returns it; empty
    // when it never came. Standard error up to there is kept in m_errors.
    QByteArray waitUntilWatching()
    {
        // readAll reads the current channel, so it is switched to standard error here and back to
        // standard output afterwards, where other tests read lines with canReadLine and readLine.
        m_watch.setReadChannel(QProcess::StandardError);
        QElapsedTimer waited;
        waited.start();
        qsizetype end = -1;
        // Stops at the marker, when the process ends, or after 20 s, reading in steps of up to 100
        // ms.
        while ((end = m_errors.indexOf("; Ctrl+C stops\n")) < 0 && m_watch.state() == QProcess::Running &&
               waited.elapsed() < 20000) {
            m_watch.waitForReadyRead(100);
            m_errors += m_watch.readAll();
        }
        m_watch.setReadChannel(QProcess::StandardOutput);
        if (end < 0)
            return {};
        // Returns the whole line that carries the marker, without it: "pemvaro-watch: watching 1
        // query every 25 s; Ctrl+C stops\n" gives everything before "; Ctrl+C stops". m_errors
        // keeps earlier bytes, so a caller that restarts the watch must clear it first, or the old
        // line is found again.
        const qsizetype start = m_errors.lastIndexOf('\n', end) + 1;
        return m_errors.mid(start, end - start);
    }

    // Returns the first column of the first row, or an invalid QVariant when the statement fails
    // or yields no row. The query lives in an inner scope so that it is destroyed before the
    // connection closes.
    QVariant scalar(const QString& statement)
    {
        QSqlDatabase db = DatabaseConnection::open(u"look"_s, m_path);
        QVariant value;
        {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                value = q.value(0);
        }
        DatabaseConnection::close(db);
        return value;
    }

    // Waits until the initial pass has recorded every listing of the marketplace.
    bool initialPassDone(int listings)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            if (scalar(u"select count(*) from FAHRZEUG"_s).toInt() == listings)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    MarketSim m_market{QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-marketsim"_s};
    QString m_config;
    QProcess m_watch;
    QByteArray m_errors;
};

} // namespace

// With two passes, the watch ends by itself. Only the two listings added after the first pass are
// printed, as four tab-separated fields: marketplace, a title starting with the added one, and a
// URL on the simulator's host in the last field.
TEST_F(Watch, PrintsEachNewListingAndEndsCleanlyAfterItsPasses)
{
    startWatch({u"--interval"_s, u"2"_s, u"--passes"_s, u"2"_s});
    ASSERT_TRUE(initialPassDone(30));
    m_market.get("/control/add?count=2&title=Neu");

    ASSERT_TRUE(m_watch.waitForFinished(30000));
    EXPECT_EQ(m_watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_watch.exitCode(), 0) << m_watch.readAllStandardError().toStdString();
    const QList<QByteArray> lines = m_watch.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        EXPECT_EQ(fields[0], "Mobile");
        EXPECT_TRUE(fields[1].startsWith("Neu")) << line.toStdString();
        EXPECT_TRUE(fields[3].startsWith("http://" + m_market.hostName().toLatin1())) << line.toStdString();
    }
    // Exactly the two added rows carry KENNUNG 1.
    EXPECT_EQ(scalar(u"select count(*) from FAHRZEUG where KENNUNG = 1"_s).toInt(), 2);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);
}

TEST_F(Watch, AnInterruptStopsTheScannersAlsoInALongPause)
{
    // No --passes is given, so only the interrupt can end this watch.
    startWatch({u"--interval"_s, u"1"_s});
    ASSERT_TRUE(initialPassDone(30));
    ::kill(static_cast<pid_t>(m_watch.processId()), SIGINT);
    ASSERT_TRUE(m_watch.waitForFinished(20000));
    EXPECT_EQ(m_watch.exitCode(), 0);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);

    // The interrupt wakes the pause: even a pause of ten minutes holds it no longer than a moment.
    startWatch({u"--interval"_s, u"600"_s});
    ASSERT_FALSE(waitUntilWatching().isEmpty());
    QElapsedTimer waited;
    waited.start();
    // FAHRZEUG still holds the 30 rows from the first watch, so the count alone cannot show that
    // the new watch has started; its STATUS leaving "Done!" shows that its first pass has begun.
    while (scalar(u"select STATUS from QUERIES"_s).toString() == u"Done!"_s && waited.elapsed() < 20000)
        QThread::msleep(50); // the new watch's first pass has begun
    ASSERT_TRUE(initialPassDone(30));
    ::kill(static_cast<pid_t>(m_watch.processId()), SIGINT);
    // Five seconds is far below the 600 s pause, so the watch must have ended without waiting out
    // its pause.
    ASSERT_TRUE(m_watch.waitForFinished(5000));
    EXPECT_EQ(m_watch.exitCode(), 0);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);
}

// A marketplace that could not be reached was silent: nothing printed, the status line empty.
TEST_F(Watch, AnUnreachableMarketplaceIsReportedWithTheReason)
{
    // The port is read before stop, because the expected error names it; quiet is false so that
    // the error is printed.
    const QString port = QString::number(m_market.port());
    m_market.stop();
    startWatch({u"--passes"_s, u"1"_s}, false);
    ASSERT_TRUE(m_watch.waitForFinished(30000));
    const QByteArray errors = m_watch.readAllStandardError();
    EXPECT_TRUE(errors.contains("Fehler: connection refused (127.0.0.1:" + port.toLatin1() + ")"))
        << errors.toStdString();
}

TEST_F(Watch, ADatabaseWithoutAWatchableQueryIsReported)
{
    QSqlDatabase db = DatabaseConnection::open(u"setup2"_s, m_path);
    // A URL on a host outside the configuration leaves no query the watch can use, and it exits
    // with 1.
    QSqlQuery(db).exec(u"update QUERIES set URL = 'https://elsewhere.example/x'"_s);
    DatabaseConnection::close(db);
    startWatch({u"--passes"_s, u"1"_s});
    ASSERT_TRUE(m_watch.waitForFinished(10000));
    EXPECT_EQ(m_watch.exitCode(), 1);
    const QByteArray errors = m_watch.readAllStandardError();
    EXPECT_TRUE(errors.contains("no saved query can be watched; save one with pemvaro-tool add-query"))
        << errors.toStdString();
}

TEST_F(Watch, BadUsageIsRefusedWithStatusTwoAndAPointerToTheHelp)
{
    const struct
    {
        QStringList arguments;
        QByteArray said;
    } cases[] = {
        {{u"--foo"_s}, "unknown option --foo"},
        {{u"-x"_s}, "unknown option -x"},
        {{u"Kombis"_s}, "unexpected argument \"Kombis\""},
        {{u"--passes"_s, u"0"_s}, "--passes wants a number of passes, 1 or more"},
        {{u"--passes"_s, u"two"_s}, "--passes wants a number of passes, 1 or more"},
        {{u"--interval"_s, u"soon"_s}, "--interval wants a number of seconds"},
        {{u"--interval"_s, u"-1"_s}, "--interval wants a number of seconds"},
        {{u"--passes"_s}, "missing value after '--passes'"},
    };
    // Each case runs in its own process; every one must exit with 2, print only its message and
    // the pointer to --help, and write nothing to standard output.
    for (const auto& c : cases) {
        QProcess watch;
        startWatch(watch, c.arguments);
        ASSERT_TRUE(watch.waitForFinished(10000));
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(watch.exitCode(), 2) << call;
        EXPECT_EQ(watch.readAllStandardError(), "pemvaro-watch: " + c.said + "; try --help\n") << call;
        EXPECT_EQ(watch.readAllStandardOutput(), QByteArray()) << call;
    }
    // Refused before the database was touched.
    EXPECT_TRUE(scalar(u"select ACTIVE from QUERIES"_s).isNull());
}

TEST_F(Watch, WatchesAllFourMarketplacesAtOnce)
{
    const QString host = m_market.hostName();
    QFile ini(m_config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // All four marketplaces point at the one simulator; Autobild and Pkw also need the image host.
    ini.write(u"[marketplaces]\nmobile_host = %1\nautoscout24_host = %1\nautobild_host = %1\npkw_host = %1\n"
              u"autobild_image_host = %2\npkw_image_host = %2\n"_s.arg(host, m_market.imageHostName())
                  .toLatin1());
    ini.close();
    QSqlDatabase db = DatabaseConnection::open(u"setup4"_s, m_path);
    QSqlQuery(db).exec(u"insert into QUERIES (BOERSE, URL, BESCHREIBUNG) values "
                       u"('Autoscout24', 'http://%1/List.aspx?results=20&sort=price&desc=0', 'Scout'), "
                       u"('Autobild', 'http://%1/autobild/quicksearch.htm?marke=VW', 'Bild'), "
                       u"('Pkw', 'http://%1/fahrzeugsuche?sort=price', 'Pkw')"_s.arg(host));
    DatabaseConnection::close(db);

    startWatch({u"--interval"_s, u"2"_s, u"--passes"_s, u"2"_s});
    // Each marketplace serves its own 30 listings, so the first pass stores 4 × 30 = 120 rows.
    ASSERT_TRUE(initialPassDone(4 * 30));
    // One new listing per marketplace must give exactly one line from each, which the sorted list
    // checks.
    for (const char* market : {"mobile", "autoscout24", "autobild", "pkw"})
        m_market.get(QByteArray("/control/add?title=Neu&price=4500&mileage=12000&market=") + market);

    ASSERT_TRUE(m_watch.waitForFinished(30000));
    EXPECT_EQ(m_watch.exitCode(), 0) << m_watch.readAllStandardError().toStdString();
    QStringList marketplaces;
    for (const QByteArray& line : m_watch.readAllStandardOutput().trimmed().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        EXPECT_EQ(fields[1], "Neu") << line.toStdString();
        marketplaces << QString::fromLatin1(fields[0]);
    }
    marketplaces.sort();
    EXPECT_EQ(marketplaces, QStringList({u"Autobild"_s, u"Autoscout24"_s, u"Mobile"_s, u"Pkw"_s}));
    EXPECT_EQ(scalar(u"select count(*) from FAHRZEUG where KENNUNG = 1"_s).toInt(), 4);
    EXPECT_EQ(scalar(u"select count(*) from QUERIES where STATUS = 'Done!'"_s).toInt(), 4);
}

TEST_F(Watch, ASecondWatchOfTheSameDatabaseIsRefusedAndTheFirstGoesOn)
{
    startWatch({u"--interval"_s, u"1"_s});
    ASSERT_FALSE(waitUntilWatching().isEmpty());
    QProcess second;
    // The second watch starts once the first has announced itself, so the first already holds the
    // database's lock.
    startWatch(second, {u"--interval"_s, u"1"_s});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.readAllStandardError(),
              "pemvaro-watch: Another search is already running on the database " + m_path.toUtf8() +
                  " (in the window or in pemvaro-watch). Only one search per database can run at a time.\n");
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());

    // The first stores and announces each listing once, as if it were alone.
    ASSERT_TRUE(initialPassDone(30));
    m_market.get("/control/add?title=Neu");
    QElapsedTimer waited;
    waited.start();
    // The read channel is standard output here, so canReadLine waits for the first line the
    // running watch prints.
    while (!m_watch.canReadLine() && waited.elapsed() < 20000)
        m_watch.waitForReadyRead(100);
    EXPECT_TRUE(m_watch.readLine().startsWith("Mobile\tNeu"));
    // The 30 listings of the first pass plus the one added: the refused second watch stored
    // nothing.
    EXPECT_EQ(scalar(u"select count(*) from FAHRZEUG"_s).toInt(), 31);

    // Whichever way a watch ends, its lock goes with it.
    m_watch.kill();
    ASSERT_TRUE(m_watch.waitForFinished(5000));
    SearchLock lock;
    EXPECT_NO_THROW(lock.acquire(m_path));
    EXPECT_TRUE(QFile::exists(m_path + u".lock"_s));
}

TEST_F(Watch, AScannerThatAnErrorEndsIsReportedOnceAndTheExitStatusIsOne)
{
    // Autoscout24 reports its end as a message box, Mobile in the scanner panel: both are said once here.
    const QString host = m_market.hostName();
    QFile ini(m_config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(u"[marketplaces]\nmobile_host = %1\nautoscout24_host = %1\n"_s.arg(host).toLatin1());
    ini.close();
    QSqlDatabase db = DatabaseConnection::open(u"setup5"_s, m_path);
    QSqlQuery(db).exec(u"insert into QUERIES (BOERSE, URL, BESCHREIBUNG) values "
                       u"('Autoscout24', 'http://%1/List.aspx?results=20&sort=price&desc=0', 'Scout')"_s.arg(host));
    // The trigger makes every insert into FAHRZEUG fail with the message "refused", so both
    // scanners end on their first listing.
    QSqlQuery(db).exec(u"create trigger refuse before insert on FAHRZEUG begin select raise(abort, 'refused'); end"_s);
    DatabaseConnection::close(db);

    startWatch({u"--interval"_s, u"1"_s}, false);
    ASSERT_TRUE(m_watch.waitForFinished(30000));
    EXPECT_EQ(m_watch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_watch.exitCode(), 1);
    const QByteArray errors = m_watch.readAllStandardError();
    // "refused" appears exactly twice, once per scanner, even though the two marketplaces report
    // their end in different ways.
    EXPECT_EQ(errors.count("refused"), 2) << errors.toStdString();
    EXPECT_TRUE(errors.contains("pemvaro-watch: \"Kombis\" (Mobile) ended through an error: refused"))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains("pemvaro-watch: \"Scout\" (Autoscout24) ended through an error: refused"))
        << errors.toStdString();
    EXPECT_EQ(m_watch.readAllStandardOutput(), QByteArray());
}

TEST_F(Watch, AStoredIntervalIsTakenWithinTheRangeTheWindowAllows)
{
    const struct
    {
        const char* stored;
        const char* interval;
    } cases[] = {{"5000", "every 1000 s"}, {"-5", "every 0 s"}, {"25", "every 25 s"}};
    for (const auto& c : cases) {
        SettingsStore(m_dir.filePath(u"settings.json"_s))
            .writeSetting(SettingsKeys::Idletime, QString::fromLatin1(c.stored));
        // Without clearing, waitUntilWatching would return the previous run's line.
        m_errors.clear();
        startWatch({});
        EXPECT_EQ(waitUntilWatching(), QByteArray("pemvaro-watch: watching 1 query ") + c.interval) << c.stored;
        // No --passes is given, so each watch has to be killed before the next case.
        m_watch.kill();
        ASSERT_TRUE(m_watch.waitForFinished(5000));
    }
}
