#include "store/DatabaseConnection.h"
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

    void startWatch(const QStringList& extra)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PEMVARO_SETTINGS"_s, m_dir.filePath(u"settings.json"_s));
        m_watch.setProcessEnvironment(environment);
        m_watch.start(QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-watch"_s,
                      QStringList{u"--db"_s, m_path, u"--config"_s, m_config, u"--quiet"_s} + extra);
        ASSERT_TRUE(m_watch.waitForStarted());
    }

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
};

} // namespace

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
    EXPECT_EQ(scalar(u"select count(*) from FAHRZEUG where KENNUNG = 1"_s).toInt(), 2);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);
}

TEST_F(Watch, AnInterruptStopsTheScannersAndASecondEndsAtOnce)
{
    startWatch({u"--interval"_s, u"1"_s});
    ASSERT_TRUE(initialPassDone(30));
    ::kill(static_cast<pid_t>(m_watch.processId()), SIGINT);
    ASSERT_TRUE(m_watch.waitForFinished(20000));
    EXPECT_EQ(m_watch.exitCode(), 0);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);

    // The interrupt wakes the pause: even a pause of ten minutes holds it no longer than a moment.
    startWatch({u"--interval"_s, u"600"_s});
    QElapsedTimer waited;
    waited.start();
    while (scalar(u"select STATUS from QUERIES"_s).toString() == u"Done!"_s && waited.elapsed() < 20000)
        QThread::msleep(50);
    ASSERT_TRUE(initialPassDone(30));
    ::kill(static_cast<pid_t>(m_watch.processId()), SIGINT);
    ASSERT_TRUE(m_watch.waitForFinished(5000));
    EXPECT_EQ(m_watch.exitCode(), 0);
    EXPECT_EQ(scalar(u"select STATUS from QUERIES"_s).toString(), u"Done!"_s);
}

TEST_F(Watch, ADatabaseWithoutAWatchableQueryIsReported)
{
    QSqlDatabase db = DatabaseConnection::open(u"setup2"_s, m_path);
    QSqlQuery(db).exec(u"update QUERIES set URL = 'https://elsewhere.example/x'"_s);
    DatabaseConnection::close(db);
    startWatch({u"--passes"_s, u"1"_s});
    ASSERT_TRUE(m_watch.waitForFinished(10000));
    EXPECT_EQ(m_watch.exitCode(), 1);
    EXPECT_TRUE(m_watch.readAllStandardError().contains("no saved query can be watched"));
}

TEST_F(Watch, WatchesAllFourMarketplacesAtOnce)
{
    const QString host = m_market.hostName();
    QFile ini(m_config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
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
    ASSERT_TRUE(initialPassDone(4 * 30));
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
