// A Mobile scanner on its own thread against the simulated marketplace, with a real listing database and a host
// that runs every step on the test's thread while the scanner waits, as the window does.

#include "scanners/RetryBackoff.h"
#include "scanners/ScannerFactory.h"
#include "scanners/ScannerHost.h"
#include "scanners/ScannerThread.h"
#include "services/MailSender.h"
#include "services/PemvaroConfig.h"
#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "support/MarketSim.h"
#include "support/SmtpTestServer.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << ::testing::PrintToString(bytes.toStdString());
}

namespace {

const QString kInitialising = u"Initialising..."_s;
const QString kScanning = u"Scanning..."_s;
const QString kDone = u"Done!"_s;

// The query as the user saved it (cheapest first) and the pages the scanner asks for (newest first).
const QByteArray kQueryPath = "/fahrzeuge/searchresults.html?sortOption.sortBy=price.consumerGrossEuro"
                              "&sortOption.sortOrder=ASCENDING";
const QByteArray kWalkedPath = "/fahrzeuge/searchresults.html?sortOption.sortBy=creationTime"
                               "&sortOption.sortOrder=DESCENDING";

QByteArray resultPage(int number)
{
    return number == 1 ? kWalkedPath : kWalkedPath + "&pageNumber=" + QByteArray::number(number);
}

QByteArray detailPage(const QByteArray& id)
{
    return "/fahrzeuge/showDetails.html?id=" + id + "&lang=de";
}

QByteArray pathOf(const QByteArray& url)
{
    return url.mid(url.indexOf('/', 7));
}

// The seller's numbers every new listing of a test gets (/control/add phone1, phone2): each marketplace prints
// them in its own way, and each reader stores them in its own.
const QByteArray kSellerPhones = "phone1=%2B49%20(0)171%201234567&phone2=%2B43%20(0)664%20123456";

// What a test needs to know of one simulated marketplace.
struct Market
{
    QString name;            // BOERSE
    QByteArray control;      // the simulator's name for it
    QByteArray queryPath;    // the query as the user saved it
    QByteArray detailPrefix; // the detail address up to the listing number
    QByteArray detailSuffix;
    // TELEFON1 and TELEFON2 of a listing with kSellerPhones.
    QString storedPhone1;
    QString storedPhone2;
    // HERSTELLER of a listing titled "Alfa Romeo 156 Sportwagon".
    QString alfaRomeoManufacturer;
    // Whether rows of the initial pass carry BILD1URL.
    bool pictureUrlOnInitialPass = true;
    // BILD1URL after a stored picture, from the picture address.
    QByteArray (*storedPictureUrl)(const QByteArray&) = [](const QByteArray& url) { return url; };
};

void PrintTo(const Market& market, std::ostream* out)
{
    *out << market.name.toStdString();
}

const Market kMobile{u"Mobile"_s, "mobile",           kQueryPath,          "/fahrzeuge/showDetails.html?id=",
                     "&lang=de",  u" 0171 1234567"_s, u"43 0664 123456"_s, u"Alfa"_s};
const Market kAutoscout24{
    u"Autoscout24"_s,
    "autoscout24",
    "/List.aspx?results=20&sort=price&desc=0",
    "/Details.aspx?id=",
    "",
    u" +49 (0)171 1234567"_s,
    u" +43 (0)664 123456"_s,
    u"Alfa Romeo"_s,
    false,
    [](const QByteArray& url) { return QByteArray(url).replace("/pictures/", "/pictures/big/"); }};
const Market kAutobild{u"Autobild"_s,
                       "autobild",
                       "/autobild/quicksearch.htm?marke=VW",
                       "/autobild/detail.htm?id=",
                       "",
                       u" 0171 123 4567"_s,
                       u"43 0664 123 456"_s,
                       u"Alfa"_s};
const Market kPkw{u"Pkw"_s,  "pkw",    "/fahrzeugsuche?sort=price", "/fahrzeug/", "", u" 0171 1234567"_s,
                  QString(), u"Alfa"_s};

// A listing as the simulator describes it on its control addresses.
struct Offered
{
    QByteArray id;
    QByteArray title;
    QByteArray price;
    QByteArray mileage;
    QByteArray registration;
    QByteArray postalCode;
    QByteArray pictureUrl;
    QByteArray pictureBytes;
    QByteArray phone1;
    QByteArray phone2;
};

QList<Offered> offered(const QByteArray& text)
{
    QList<Offered> result;
    for (const QList<QByteArray>& f : MarketSim::listings(text))
        if (f.size() == 10)
            result.append({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
    return result;
}

// A number column, or a number the simulator reports; none for NULL or an empty field.
std::optional<double> number(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}
std::optional<double> number(const QByteArray& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<double>(text.toDouble());
}

// One row of FAHRZEUG.
struct StoredRow
{
    QByteArray id; // the listing number in its URL
    QString url;
    QString title;
    QString manufacturer;
    QVariant price;
    QVariant mileage;
    QString registration;
    QString postalCode;
    int mark = -1;
    int queryId = -1;
    QVariant phone1;
    QVariant phone2;
    QVariant picture;
    QVariant pictureUrl;
};

// The scanner's host. Every step runs on the test's thread while the scanner waits; the shared values are atomics
// the test sets. It keeps what the scanner reported, with the query's STATUS as it stood at each report.
class RecordingHost : public ScannerHost
{
public:
    struct Report
    {
        QString status;
        QString message;
    };

    StopFlag stop;
    std::atomic<bool> sound{false};
    std::atomic<int> interval{0};
    std::atomic<int> sounds{0};

    // Test thread only.
    std::function<QString()> readStatus;
    std::function<void(const Report&)> onReport;
    std::function<void(const ScannedListing&)> onFound;
    // When set, e-mails go out through it; otherwise they are only recorded.
    MailSender* mailSender = nullptr;
    // Every step fails from now on, as a window's step can.
    bool failing = false;
    QList<Report> reports;
    QList<ScannedListing> found;
    QList<std::pair<QString, QStringList>> mails;

    const StopFlag& stopFlag() const override { return stop; }
    bool soundOn() const override { return sound.load(); }
    int searchIntervalSeconds() const override { return interval.load(); }

    void reportProgress(const QString& scannerMessage, bool) override
    {
        onTestThread([&] {
            reports.append({readStatus(), scannerMessage});
            if (onReport)
                onReport(reports.last());
        });
    }

    void newListingFound(const QString&, const ScannedListing& listing) override
    {
        onTestThread([&] {
            found.append(listing);
            if (onFound)
                onFound(listing);
        });
    }

    void notifyByMail(const QString& recipients, const QStringList& bodyLines) override
    {
        onTestThread([&] {
            mails.append({recipients, bodyLines});
            if (mailSender)
                mailSender->sendMail(bodyLines, recipients, u"Fahrzeug gefunden"_s);
        });
    }

    void playSound() override { ++sounds; }

    void showError(const QString& text) override
    {
        onTestThread([&] { reports.append({readStatus(), text}); });
    }

    // The STATUS values in the order the reports saw them, repeats left out.
    QStringList statusesSeen() const
    {
        QStringList seen;
        for (const Report& report : reports)
            if (seen.isEmpty() || seen.last() != report.status)
                seen << report.status;
        return seen;
    }

    bool sawMessageContaining(const QString& text) const
    {
        for (const Report& report : reports)
            if (report.message.contains(text))
                return true;
        return false;
    }

private:
    template <typename Step> void onTestThread(Step step)
    {
        std::exception_ptr error;
        const auto guarded = [&] {
            try {
                if (failing)
                    throw std::runtime_error("the window is gone");
                step();
            } catch (...) {
                error = std::current_exception();
            }
        };
        if (QThread::currentThread() == qApp->thread())
            guarded();
        else
            QMetaObject::invokeMethod(qApp, guarded, Qt::BlockingQueuedConnection);
        if (error)
            std::rethrow_exception(error);
    }
};

// aiosmtpd in a process of its own, without login; every message it accepted is in its event log.
// Without login; every message it accepted is a "data" event.
class SmtpServer : public SmtpTestServer
{
public:
    SmtpServer() : SmtpTestServer(QStringLiteral("noauth")) {}
    QList<QJsonObject> messages() const { return events(QStringLiteral("data")); }
};

class ScannerTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        m_db = DatabaseConnection::open(u"scanner-test"_s, m_path);
        m_pool.setDatabasePath(m_path);
        m_host.readStatus = [this] { return status(); };
        m_host.onReport = [this](const RecordingHost::Report& report) { react(report); };
    }

    void TearDown() override
    {
        m_pool.closePool();
        DatabaseConnection::close(m_db);
    }

    // The marketplaces with `listings` listings on offer each, `pageSize` to a page, and one saved query on the one
    // under test.
    void openMarket(int listings, int pageSize, const QString& recipients = {}, const Market& market = kMobile)
    {
        m_marketUnderTest = &market;
        ASSERT_TRUE(m_market.start({u"--seed"_s, u"5"_s, u"--listings"_s, QString::number(listings), u"--page-size"_s,
                                    QString::number(pageSize)}));
        m_queryUrl = "http://" + m_market.hostName().toLatin1() + market.queryPath;
        QSqlQuery insert(m_db);
        insert.prepare(u"insert into QUERIES (BOERSE, URL, EMAILNOTIF, BESCHREIBUNG, ACTIVE, STATUS) "
                       u"values (?, ?, ?, 'Golf unter 5000', 1, '')"_s);
        insert.addBindValue(market.name);
        insert.addBindValue(QString::fromLatin1(m_queryUrl));
        insert.addBindValue(recipients);
        ASSERT_TRUE(insert.exec());
        m_queryId = insert.lastInsertId().toInt();
    }

    // Runs `action` on the test's thread, while the scanner waits, at the `nth` report that finds the query's STATUS
    // at `status`. A report comes before every page request, so the action happens just before that request.
    void at(const QString& status, int nth, std::function<void()> action)
    {
        m_actions.append({status, nth, std::move(action)});
    }

    void react(const RecordingHost::Report& report)
    {
        const int seen = ++m_reportsAt[report.status];
        for (const Action& action : std::as_const(m_actions))
            if (action.status == report.status && action.nth == seen)
                action.run();
    }

    // Starts the scanner of the query as the window does and serves its host steps until it has ended. `passes` 0:
    // until stopped.
    void runScanner(int passes, RetryBackoff::Policy retries = {.first = 300ms, .longest = 1200ms},
                    std::optional<FetchOptions> fetchOptions = std::nullopt)
    {
        PemvaroConfig config;
        PemvaroConfig::Marketplaces& hosts = config.marketplaces;
        hosts.mobileHost = hosts.autoscout24Host = hosts.autobildHost = hosts.pkwHost = m_market.hostName();
        hosts.autobildImageHost = hosts.pkwImageHost = m_market.imageHostName();
        std::unique_ptr<ScannerThread> scanner =
            createScanner({m_marketUnderTest->name, m_queryUrl, 1, m_queryId}, config, m_host, m_pool);
        ASSERT_TRUE(scanner);
        scanner->setPassLimit(passes);
        scanner->setRetryPolicy(retries);
        if (fetchOptions)
            scanner->setFetchOptions(*fetchOptions);

        QEventLoop loop;
        QObject::connect(scanner.get(), &QThread::finished, &loop, &QEventLoop::quit);
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the scanner did not end by itself; asking it to stop";
            m_host.stop.request();
        });
        patience.start(2min);
        scanner->start();
        loop.exec();
        scanner->wait();
        EXPECT_EQ(m_pool.lentCount(), 0);
    }

    QList<Offered> add(const QByteArray& options)
    {
        return offered(m_market.body("/control/add?market=" + m_marketUnderTest->control + "&" + options));
    }
    QList<Offered> onOffer()
    {
        return offered(m_market.body("/control/listings?market=" + m_marketUnderTest->control));
    }
    void control(const QByteArray& target) { ASSERT_EQ(m_market.body(target), "ok\n") << target.constData(); }
    QList<QByteArray> requests() { return MarketSim::loggedTargets(m_market.body("/control/log")); }

    QString status()
    {
        QSqlQuery query(m_db);
        query.prepare(u"select STATUS from QUERIES where ID = ?"_s);
        query.addBindValue(m_queryId);
        return query.exec() && query.next() ? query.value(0).toString() : QString();
    }

    QList<StoredRow> storedRows()
    {
        QList<StoredRow> rows;
        QSqlQuery query(m_db);
        EXPECT_TRUE(query.exec(u"select URL, MODELL, HERSTELLER, PREIS, KILOMETER, ERSTZULASSUNG, PLZ, KENNUNG, "
                               u"QUERYID, TELEFON1, TELEFON2, BILD1, BILD1URL from FAHRZEUG order by F_ID"_s));
        while (query.next()) {
            StoredRow row;
            row.url = query.value(0).toString();
            // Every marketplace's listing numbers have nine digits.
            row.id = QRegularExpression(u"[0-9]{9}"_s).match(row.url).captured().toLatin1();
            row.title = query.value(1).toString();
            row.manufacturer = query.value(2).toString();
            row.price = query.value(3);
            row.mileage = query.value(4);
            row.registration = query.value(5).toString();
            row.postalCode = query.value(6).toString();
            row.mark = query.value(7).toInt();
            row.queryId = query.value(8).toInt();
            row.phone1 = query.value(9);
            row.phone2 = query.value(10);
            row.picture = query.value(11);
            row.pictureUrl = query.value(12);
            rows.append(row);
        }
        return rows;
    }

    static QList<QByteArray> idsOf(const QList<StoredRow>& rows, int mark)
    {
        QList<QByteArray> ids;
        for (const StoredRow& row : rows)
            if (row.mark == mark)
                ids << row.id;
        return ids;
    }

    static const StoredRow* rowOf(const QList<StoredRow>& rows, const QByteArray& id)
    {
        for (const StoredRow& row : rows)
            if (row.id == id)
                return &row;
        return nullptr;
    }

    // The listing as the offer shows it, in the row the scanner made of it.
    void expectStoredAsOffered(const QList<StoredRow>& rows, const Offered& listing)
    {
        SCOPED_TRACE(listing.id.constData());
        const StoredRow* row = rowOf(rows, listing.id);
        ASSERT_TRUE(row);
        const Market& market = *m_marketUnderTest;
        EXPECT_EQ(row->url, QString::fromLatin1("http://" + m_market.hostName().toLatin1() + market.detailPrefix +
                                                listing.id + market.detailSuffix));
        EXPECT_EQ(row->title, QString::fromUtf8(listing.title).left(75));
        EXPECT_EQ(number(row->price), number(listing.price));
        EXPECT_EQ(number(row->mileage), number(listing.mileage));
        EXPECT_EQ(row->registration, QString::fromLatin1(listing.registration));
        EXPECT_EQ(row->postalCode, QString::fromLatin1(listing.postalCode));
        EXPECT_EQ(row->queryId, m_queryId);
    }

    static bool isNull(const QVariant& value) { return value.isNull(); }

    struct Action
    {
        QString status;
        int nth;
        std::function<void()> run;
    };

    MarketSim m_market{QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim")};
    const Market* m_marketUnderTest = &kMobile;
    RecordingHost m_host;
    ConnectionPool m_pool;
    QSqlDatabase m_db;
    QByteArray m_queryUrl;
    int m_queryId = 0;
    QList<Action> m_actions;
    QHash<QString, int> m_reportsAt;
};

} // namespace

TEST_F(ScannerTest, InitialPassRecordsEveryListingOfEveryPageSilently)
{
    openMarket(25, 10);
    m_host.sound = true;
    runScanner(1);

    EXPECT_EQ(requests(), QList<QByteArray>({resultPage(1), resultPage(2), resultPage(3)}));
    const QList<StoredRow> rows = storedRows();
    const QList<Offered> offer = onOffer();
    ASSERT_EQ(offer.size(), 25);
    EXPECT_EQ(rows.size(), 25);
    for (const Offered& listing : offer) {
        expectStoredAsOffered(rows, listing);
        const StoredRow* row = rowOf(rows, listing.id);
        if (!row)
            continue;
        EXPECT_EQ(row->mark, 0);
        EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(listing.pictureUrl));
        EXPECT_PRED1(isNull, row->phone1);
        EXPECT_PRED1(isNull, row->phone2);
        EXPECT_PRED1(isNull, row->picture);
    }
    EXPECT_EQ(m_host.statusesSeen(), QStringList({kInitialising, kDone}));
    EXPECT_EQ(status(), kDone);
    EXPECT_TRUE(m_host.found.isEmpty());
    EXPECT_TRUE(m_host.mails.isEmpty());
    EXPECT_EQ(m_host.sounds, 0);
}

TEST_F(ScannerTest, WatchPassRecordsNewListingsWithPhonesAndPicturesAndEndsAtTheKnownOnes)
{
    openMarket(25, 10, u"kunde@example.test"_s);
    m_host.sound = true;
    QList<Offered> added;
    at(kScanning, 1, [&] {
        control("/control/reset-log");
        added = add("picture=jpg&picture-size=10000&" + kSellerPhones) + added;
        added = add("picture=JPG&picture-size=9999&phone1=%2B49%20(0)89%20123456") + added;
    });
    runScanner(2);

    ASSERT_EQ(added.size(), 2);
    const Offered& small = added[0];
    const Offered& large = added[1];
    EXPECT_EQ(requests(), QList<QByteArray>({resultPage(1), detailPage(small.id), pathOf(small.pictureUrl),
                                             detailPage(large.id), pathOf(large.pictureUrl)}));

    const QList<StoredRow> rows = storedRows();
    EXPECT_EQ(rows.size(), 27);
    EXPECT_EQ(idsOf(rows, 1), QList<QByteArray>({small.id, large.id}));
    for (const Offered& listing : added)
        expectStoredAsOffered(rows, listing);
    if (const StoredRow* row = rowOf(rows, small.id)) {
        EXPECT_EQ(row->picture.toByteArray(), m_market.body(pathOf(small.pictureUrl)));
        EXPECT_EQ(row->picture.toByteArray().size(), 9999);
        EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(small.pictureUrl));
        EXPECT_EQ(row->phone1.toString(), u" 089 123456"_s);
        EXPECT_EQ(row->phone2.toString(), QString());
    }
    if (const StoredRow* row = rowOf(rows, large.id)) {
        EXPECT_PRED1(isNull, row->picture);
        EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(large.pictureUrl));
        EXPECT_EQ(row->phone1.toString(), kMobile.storedPhone1);
        EXPECT_EQ(row->phone2.toString(), kMobile.storedPhone2);
    }

    ASSERT_EQ(m_host.found.size(), 2);
    EXPECT_TRUE(m_host.found[0].detailUrl.endsWith(detailPage(small.id)));
    EXPECT_TRUE(m_host.found[1].detailUrl.endsWith(detailPage(large.id)));
    ASSERT_EQ(m_host.mails.size(), 2);
    EXPECT_EQ(m_host.mails[0].first, u"kunde@example.test"_s);
    EXPECT_EQ(m_host.mails[0].second.size(), 7);
    EXPECT_EQ(m_host.sounds, 2);
    EXPECT_EQ(m_host.statusesSeen(), QStringList({kInitialising, kScanning, kDone}));
}

TEST_F(ScannerTest, APictureThatBreaksOffIsNotStored)
{
    openMarket(25, 10);
    QList<Offered> added;
    at(kScanning, 1, [&] {
        control("/control/fault?mode=reset&path=/pictures");
        added = add("picture=jpg&picture-size=5000&phones=1");
    });
    runScanner(2);

    ASSERT_EQ(added.size(), 1);
    const QList<StoredRow> rows = storedRows();
    const StoredRow* row = rowOf(rows, added[0].id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->mark, 1);
    EXPECT_PRED1(isNull, row->picture);
    EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(added[0].pictureUrl));
}

TEST_F(ScannerTest, WatchPassGoesOnWhileAPageEndsInANewListingAndStoresATwinOnce)
{
    openMarket(6, 3);
    QList<Offered> added;
    at(kScanning, 1, [&] {
        control("/control/reset-log");
        added = add("picture=none") + added;
        added = add("picture=none&copies=2") + added;
    });
    runScanner(2);

    // First page: the twins, then the other new one; the second page holds known listings only.
    ASSERT_EQ(added.size(), 3);
    const Offered& twin = added[0];
    const Offered& single = added[2];
    EXPECT_EQ(requests(),
              QList<QByteArray>({resultPage(1), detailPage(twin.id), detailPage(single.id), resultPage(2)}));
    const QList<StoredRow> rows = storedRows();
    EXPECT_EQ(rows.size(), 8);
    EXPECT_EQ(idsOf(rows, 1), QList<QByteArray>({twin.id, single.id}));
    EXPECT_EQ(m_host.found.size(), 2);
}

TEST_F(ScannerTest, StopDuringAWalkCancelsThePageFetchAndEndsWithDone)
{
    openMarket(25, 10);
    at(kInitialising, 2, [&] { m_host.stop.request(); });
    runScanner(0);

    // The fetch begun after the stop is cancelled (its request may or may not have gone out) and nothing of it read.
    const QList<QByteArray> asked = requests();
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first(), resultPage(1));
    EXPECT_LE(asked.size(), 2);
    EXPECT_EQ(storedRows().size(), 10);
    EXPECT_EQ(status(), kDone);
    EXPECT_EQ(m_host.statusesSeen(), QStringList({kInitialising, kDone}));
}

TEST_F(ScannerTest, APageThatFailsIsNotRequestedAgainInTheSameWalk)
{
    openMarket(25, 10);
    at(kInitialising, 2, [&] { control("/control/fault?mode=500&count=1&path=/fahrzeuge/searchresults.html"); });
    runScanner(1);

    // The forward link of the last page read leads to the page that failed: the walk ends there.
    EXPECT_EQ(requests(), QList<QByteArray>({resultPage(1), resultPage(2)}));
    EXPECT_EQ(storedRows().size(), 10);
    EXPECT_TRUE(m_host.sawMessageContaining(u" 500 "_s));
    EXPECT_EQ(status(), kDone);
}

TEST_F(ScannerTest, NotificationMailReachesTheMailServerWithTheSevenFields)
{
    SmtpServer server;
    ASSERT_NE(server.port(), 0);
    PemvaroConfig::Mail settings;
    settings.smtpHost = u"127.0.0.1"_s;
    settings.smtpPort = server.port();
    settings.sender = u"wache@pemvaro.test"_s;
    MailSender mail(settings);
    m_host.mailSender = &mail;

    openMarket(5, 10, u"kunde@example.test"_s);
    QList<Offered> added;
    at(kScanning, 1, [&] { added = add("title=Opel%20Kadett%20E%201.3&price=1250&mileage=125000&picture=jpg"); });
    runScanner(2);

    ASSERT_EQ(added.size(), 1);
    const Offered& listing = added[0];
    const QList<QJsonObject> messages = server.messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][u"recipients"_s].toArray(), QJsonArray({u"kunde@example.test"_s}));
    const QByteArray content = QByteArray::fromBase64(messages[0][u"content"_s].toString().toLatin1());
    EXPECT_TRUE(content.contains("\r\nSubject: Fahrzeug gefunden\r\n"));
    const QByteArray body = content.mid(content.indexOf("\r\n\r\n") + 4);
    EXPECT_EQ(body, ">Opel Kadett E 1.3<\r\n"
                    "http://" +
                        m_market.hostName().toLatin1() + detailPage(listing.id) +
                        "\r\n"
                        "1.250\r\n"
                        "125.000\r\n" +
                        listing.registration + "\r\n" + listing.postalCode + "\r\n" + listing.pictureUrl + "\r\n");
}

TEST_F(ScannerTest, ListingsWithoutPriceOrMileageOrWithALongTitleAreStoredAsShownAndKnownAgain)
{
    openMarket(4, 10);
    const QByteArray longTitle = "VW Golf " + QByteArray(100, 'X');
    QList<Offered> before = add("price=none");
    before += add("mileage=none");
    before += add("title=" + longTitle.toPercentEncoding());
    QList<Offered> during;
    at(kScanning, 1, [&] { during = add("price=none&mileage=none"); });
    runScanner(3);

    ASSERT_EQ(before.size(), 3);
    ASSERT_EQ(during.size(), 1);
    const QList<StoredRow> rows = storedRows();
    EXPECT_EQ(rows.size(), 8);
    for (const Offered& listing : before + during)
        expectStoredAsOffered(rows, listing);
    EXPECT_EQ(idsOf(rows, 1), QList<QByteArray>({during[0].id}));
    if (const StoredRow* row = rowOf(rows, before[2].id)) {
        EXPECT_EQ(row->title, QString::fromLatin1(longTitle.left(75)));
    }
    // Announced once, on the pass it appeared; the third pass knows every listing.
    EXPECT_EQ(m_host.found.size(), 1);
}

struct EndCase
{
    const char* name;
    std::function<void(QSqlDatabase&, RecordingHost&)> breakSomething;
    // STATUS afterwards; null: the query's row is gone.
    QString status;
    // The last message the host was shown; null: the host could not be reached.
    QString message;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScannerEndTest : public ScannerTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(ScannerEndTest, AScannerEndedByAnErrorSaysSoAndGivesItsConnectionBack)
{
    const EndCase& test = GetParam();
    openMarket(5, 10);
    test.breakSomething(m_db, m_host);
    runScanner(0);

    EXPECT_EQ(status(), test.status);
    if (test.message.isNull()) {
        EXPECT_TRUE(m_host.reports.isEmpty());
    } else {
        ASSERT_FALSE(m_host.reports.isEmpty());
        EXPECT_EQ(m_host.reports.last().message, test.message);
    }
    EXPECT_FALSE(m_host.stop.isSet());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ScannerEndTest,
    ::testing::Values(EndCase{"QueryDeletedBeforeStart",
                              [](QSqlDatabase& db, RecordingHost&) { QSqlQuery(db).exec(u"delete from QUERIES"_s); },
                              QString(), u"Error in thread: the query is no longer in the list"_s},
                      EndCase{"DatabaseRefusesTheListing",
                              [](QSqlDatabase& db, RecordingHost&) {
                                  QSqlQuery(db).exec(u"create trigger refuse before insert on FAHRZEUG "
                                                     u"begin select raise(abort, 'disk is full'); end"_s);
                              },
                              u"Error: disk is full"_s, u"Error in thread: disk is full"_s},
                      EndCase{"HostStepFails", [](QSqlDatabase&, RecordingHost& host) { host.failing = true; },
                              u"Error: the window is gone"_s, QString()}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// ---- every marketplace --------------------------------------------------------------------------

class EveryMarketplace : public ScannerTest, public ::testing::WithParamInterface<Market>
{
};

TEST_P(EveryMarketplace, RecordsTheFirstPassSilentlyAndAnnouncesNewListingsWithPhonesAndPictures)
{
    const Market& market = GetParam();
    openMarket(30, 10, u"kunde@example.test"_s, market);
    m_host.sound = true;
    QList<Offered> added;
    at(kScanning, 1, [&] {
        added = add("price=12500&mileage=125000&picture=jpg&picture-size=10000&" + kSellerPhones) + added;
        added = add("price=8900&mileage=98000&picture=JPG&picture-size=9999&title=Alfa%20Romeo%20156%20Sportwagon&" +
                    kSellerPhones) +
                added;
    });
    runScanner(2);

    ASSERT_EQ(added.size(), 2);
    const Offered& small = added[0];
    const Offered& large = added[1];
    const QList<StoredRow> rows = storedRows();
    EXPECT_EQ(idsOf(rows, 0).size(), 30);
    for (const StoredRow& row : rows) {
        if (row.mark != 0)
            continue;
        EXPECT_PRED1(isNull, row.phone1);
        EXPECT_PRED1(isNull, row.picture);
        EXPECT_EQ(row.pictureUrl.isNull(), !market.pictureUrlOnInitialPass) << row.id.constData();
    }

    // Newest first: the small picture's listing was added last.
    EXPECT_EQ(idsOf(rows, 1), QList<QByteArray>({small.id, large.id}));
    for (const Offered& listing : added) {
        expectStoredAsOffered(rows, listing);
        if (const StoredRow* row = rowOf(rows, listing.id)) {
            EXPECT_EQ(row->phone1.toString(), market.storedPhone1);
            EXPECT_EQ(row->phone2.toString(), market.storedPhone2);
        }
    }
    if (const StoredRow* row = rowOf(rows, small.id)) {
        EXPECT_EQ(row->title, u"Alfa Romeo 156 Sportwagon"_s);
        EXPECT_EQ(row->manufacturer, market.alfaRomeoManufacturer);
    }
    if (const StoredRow* row = rowOf(rows, small.id)) {
        EXPECT_EQ(row->picture.toByteArray(), m_market.body(pathOf(small.pictureUrl)));
        EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(market.storedPictureUrl(small.pictureUrl)));
    }
    if (const StoredRow* row = rowOf(rows, large.id)) {
        EXPECT_PRED1(isNull, row->picture);
        EXPECT_EQ(row->pictureUrl.toString(), QString::fromLatin1(large.pictureUrl));
    }

    ASSERT_EQ(m_host.found.size(), 2);
    ASSERT_EQ(m_host.mails.size(), 2);
    EXPECT_EQ(m_host.mails[0].second.size(), m_host.found[0].fields.size());
    EXPECT_EQ(m_host.sounds, 2);
    EXPECT_EQ(m_host.statusesSeen(), QStringList({kInitialising, kScanning, kDone}));
}

INSTANTIATE_TEST_SUITE_P(Marketplaces, EveryMarketplace, ::testing::Values(kMobile, kAutoscout24, kAutobild, kPkw),
                         [](const ::testing::TestParamInfo<Market>& info) { return info.param.name.toStdString(); });

TEST_F(ScannerTest, Autoscout24EndsAtTheListingCheckWithDone)
{
    openMarket(100, 10, {}, kAutoscout24);
    at(kInitialising, 2, [&] { m_host.stop.request(); });
    runScanner(0);

    // The first page holds 80 entries on an initial pass; the fetch of the second is cancelled, none of it read.
    EXPECT_GE(requests().size(), 1);
    EXPECT_LE(requests().size(), 2);
    EXPECT_EQ(storedRows().size(), 80);
    EXPECT_EQ(status(), kDone);
}

namespace {

// Waits before asking a marketplace again: the gaps between the requests in the simulator's log.
void expectGapsOfAtLeast(const QList<MarketSim::LoggedRequest>& log, const QList<qint64>& gaps)
{
    ASSERT_EQ(log.size(), gaps.size() + 1);
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(log[i + 1].target, log[0].target);
        EXPECT_GE(log[i + 1].milliseconds - log[i].milliseconds, gaps[i]) << "gap " << i + 1;
    }
}

} // namespace

TEST_F(ScannerTest, APageWithoutListingsIsAskedForAgainAfterGrowingWaitsAndStopEndsTheWait)
{
    openMarket(5, 10, {}, kPkw);
    control("/control/fault?mode=empty&path=/fahrzeugsuche");
    int retries = 0;
    m_host.onReport = [&](const RecordingHost::Report& report) {
        if (report.message.startsWith(u"Fehler: Car link not found; trying again in "_s) && ++retries == 4)
            m_host.stop.request();
    };
    runScanner(0, {.first = 300ms, .longest = 1200ms});

    expectGapsOfAtLeast(MarketSim::loggedRequests(m_market.body("/control/log?times=1")), {300, 600, 1200});
    EXPECT_EQ(status(), kDone);
    EXPECT_TRUE(storedRows().isEmpty());
}

TEST_F(ScannerTest, AFailingPageIsAskedForAgainAfterGrowingWaitsAndStopEndsTheScannerBeforeTheNextRequest)
{
    openMarket(100, 10, {}, kAutoscout24);
    at(kInitialising, 2, [&] {
        control("/control/fault?mode=500&path=/List.aspx");
        control("/control/reset-log");
    });
    int retries = 0;
    m_host.onReport = [&](const RecordingHost::Report& report) {
        react(report);
        if (report.message.contains(u" 500 "_s) && report.message.contains(u"; trying again in "_s) && ++retries == 3)
            m_host.stop.request();
    };
    runScanner(0, {.first = 300ms, .longest = 1200ms});

    expectGapsOfAtLeast(MarketSim::loggedRequests(m_market.body("/control/log?times=1")), {300, 600});
    // Autoscout24's check before a page request writes no "Done!".
    EXPECT_EQ(status(), kInitialising);
    EXPECT_EQ(storedRows().size(), 80);
}

// With the interval at 0, a marketplace answering 500 was asked 31,000 times in 20 s.
TEST_F(ScannerTest, PassesThatReadNoPageWaitGrowingPausesWhateverTheInterval)
{
    openMarket(25, 10);
    // The first watch pass reads the first page, so the last page read has a forward link when the failures begin.
    at(kScanning, 2, [&] {
        control("/control/fault?mode=500&path=/");
        control("/control/reset-log");
    });
    int pauses = 0;
    m_host.onReport = [&](const RecordingHost::Report& report) {
        react(report);
        if (report.message.startsWith(u"No result page could be read; next pass in "_s) && ++pauses == 4)
            m_host.stop.request();
    };
    runScanner(0, {.first = 300ms, .longest = 1200ms});

    const QList<MarketSim::LoggedRequest> asked = MarketSim::loggedRequests(m_market.body("/control/log?times=1"));
    for (const MarketSim::LoggedRequest& request : asked)
        EXPECT_EQ(request.target, resultPage(1));
    expectGapsOfAtLeast(asked, {300, 600, 1200});
    EXPECT_LE(asked.size(), 5);
    EXPECT_TRUE(m_host.sawMessageContaining(u" 500 "_s));
    EXPECT_EQ(status(), kDone);
    EXPECT_EQ(storedRows().size(), 25);
}

// Two result pages linking to each other made 52,000 requests within one first pass.
TEST_F(ScannerTest, APassNeverReadsAResultPageTwice)
{
    openMarket(60, 10);
    control("/control/fault?mode=loop&path=/fahrzeuge/searchresults.html");
    runScanner(1);

    // The first page (as the start address), the second, the first again under its own paging address: its
    // forward link leads to the second page, read already.
    const QList<QByteArray> asked = requests();
    EXPECT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.value(1), resultPage(2));
    EXPECT_EQ(QSet<QByteArray>(asked.begin(), asked.end()).size(), 3);
    EXPECT_TRUE(m_host.sawMessageContaining(u"read already in this pass"_s));
    EXPECT_EQ(status(), kDone);
}

// A stalled fetch held Stop for ever, and the pause between passes held it for as long as the interval.
TEST_F(ScannerTest, StopEndsATricklingFetchAndTheLongestPause)
{
    openMarket(5, 10);
    FetchOptions patient;
    patient.totalTimeout = 10min; // only the stop can end the fetch before the test's patience runs out
    control("/control/fault?mode=trickle&path=/fahrzeuge/searchresults.html");
    bool stopPlanned = false;
    m_host.onReport = [&](const RecordingHost::Report&) {
        // The report before the page request: the page then arrives a byte a second.
        if (!std::exchange(stopPlanned, true))
            QTimer::singleShot(1500ms, [this] { m_host.stop.request(); });
    };
    runScanner(0, {.first = 300ms, .longest = 1200ms}, patient);
    EXPECT_EQ(status(), kDone);
    EXPECT_TRUE(storedRows().isEmpty());

    // The longest interval the window allows, and a stop during the pause after the first pass.
    control("/control/fault?mode=none");
    m_host.stop.clear();
    m_host.onReport = {};
    m_host.interval = 1000;
    QTimer firstPassDone;
    QObject::connect(&firstPassDone, &QTimer::timeout, [this] {
        if (storedRows().size() == 5)
            m_host.stop.request();
    });
    firstPassDone.start(100ms);
    runScanner(0);
    EXPECT_EQ(status(), kDone);
    EXPECT_EQ(storedRows().size(), 5);
}

// The announcement came before the row was written: a crash during the phone or picture look-up lost a listing
// that had been announced, and the next start took it for known.
TEST_F(ScannerTest, ANewListingIsStoredBeforeItIsAnnouncedAndItsDetailsFollow)
{
    openMarket(5, 10);
    QList<Offered> added;
    at(kScanning, 1, [&] { added = add("picture=jpg&picture-size=5000&" + kSellerPhones); });
    QList<StoredRow> atAnnouncement;
    m_host.onFound = [&](const ScannedListing&) { atAnnouncement = storedRows(); };
    runScanner(2);

    ASSERT_EQ(added.size(), 1);
    ASSERT_EQ(m_host.found.size(), 1);
    const StoredRow* announced = rowOf(atAnnouncement, added[0].id);
    ASSERT_NE(announced, nullptr) << "not in the database when it was announced";
    EXPECT_EQ(announced->mark, 1);
    EXPECT_PRED1(isNull, announced->phone1);
    const QList<StoredRow> rows = storedRows();
    const StoredRow* filled = rowOf(rows, added[0].id);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->phone1.toString(), kMobile.storedPhone1);
    EXPECT_FALSE(filled->picture.toByteArray().isEmpty());
}

// A marketplace that could not be reached left the panel empty.
TEST_F(ScannerTest, AnUnreachableMarketplaceSaysWhyInThePanel)
{
    openMarket(5, 10);
    const QString port = QString::number(m_market.port());
    m_market.stop();
    runScanner(1);
    EXPECT_TRUE(m_host.sawMessageContaining(u"Fehler: connection refused (127.0.0.1:"_s + port + u')'));
}
