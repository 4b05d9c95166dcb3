// The whole road of a listing under load: 100 Mobile scanners, one per saved query, started as Start starts them,
// watch one simulated marketplace with a search interval of 0 while new listings keep arriving. Reported: result
// pages per second, CPU seconds of this process per 1000 result pages, its peak memory, and whether every scanner
// came through (each ends with "Done!", none with "Error").
//
//   bench_end_to_end [benchmark options] [--seconds=30] [--scanners=100]

#include "scanners/ScannerFactory.h"
#include "scanners/ScannerHost.h"
#include "scanners/ScannerThread.h"
#include "services/PemvaroConfig.h"
#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "support/MarketSim.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

int g_seconds = 30;
int g_scanners = 100;

// Set by main from --scanners=; the number of saved queries inserted and scanners created in each
// iteration. It is never below 1.
const QByteArray kQueryPath = "/fahrzeuge/searchresults.html?sortOption.sortBy=price.consumerGrossEuro"
                              "&sortOption.sortOrder=ASCENDING";

// What a scanner asks of its host, done on the scanner's own thread and counted; nothing is shown or sent.
class CountingHost : public ScannerHost
{
public:
    StopFlag stop;
    std::atomic<long> newListings{0};

    // Atomic because newListingFound is called from the scanners' threads at once.
    const StopFlag& stopFlag() const override { return stop; }
    bool soundOn() const override { return false; }
    int searchIntervalSeconds() const override { return 0; }

    // Zero makes a scanner begin its next pass with no pause between searches.
    void reportProgress(const QString& scannerMessage, bool) override
    {
        if (scannerMessage.startsWith(u"Error"_s) || scannerMessage.startsWith(u"Fehler"_s))
            failed(scannerMessage);
    }
    void newListingFound(const QString&, const ScannedListing&) override { ++newListings; }
    void notifyByMail(const QString&, const QStringList&) override {}
    void playSound() override {}
    void showError(const QString& text) override { failed(text); }

    QStringList failures() const
    {
        // Read under the lock, since the scanner threads append through failed().
        std::lock_guard guard(m_lock);
        return m_failures;
    }

private:
    void failed(const QString& text)
    {
        std::lock_guard guard(m_lock);
        m_failures << text;
    }

    mutable std::mutex m_lock;
    QStringList m_failures;
};

double seconds(const timeval& time)
{
    // Turns a timeval into seconds: for example, 2 s and 500000 µs give 2.5.
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double cpuSeconds(int who)
{
    // Adds user and system CPU time, either of this process (RUSAGE_SELF) or of its ended and
    // waited-for children (RUSAGE_CHILDREN).
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMegabytes()
{
    // Reads the VmHWM line of /proc/self/status, which gives the peak resident size in kB, and
    // divides it by 1024. For example, "VmHWM:  204800 kB" gives 200. It returns 0 if the file
    // cannot be opened or has no such line.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_EndToEnd(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        // The benchmark is registered for one iteration. Everything is built fresh inside it,
        // starting from a newly created database in a temporary directory.
        const QString path = dir.filePath(u"fahrzeug.fdb"_s);
        if (runCreateDatabaseStep(path) != 0) {
            state.SkipWithError("cannot create the listing database");
            return;
        }
        // Ten pages for every initial pass; two new listings a second for the watch passes.
        MarketSim market(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim"));
        if (!market.start(
                {u"--seed"_s, u"3"_s, u"--listings"_s, u"200"_s, u"--page-size"_s, u"20"_s, u"--rate"_s, u"120"_s})) {
            // A fixed seed gives the same simulated market on each run.
            state.SkipWithError("cannot start pemvaro-marketsim");
            return;
        }
        const QByteArray queryUrl = "http://" + market.hostName().toLatin1() + kQueryPath;
        std::vector<int> queryIds;
        {
            QSqlDatabase db = DatabaseConnection::open(u"bench-queries"_s, path);
            QSqlQuery insert(db);
            // Uses its own named connection, which is closed before the pool opens the database.
            insert.prepare(u"insert into QUERIES (BOERSE, URL, EMAILNOTIF, BESCHREIBUNG, ACTIVE, STATUS) "
                           u"values ('Mobile', ?, '', ?, 1, '')"_s);
            for (int i = 0; i < g_scanners; ++i) {
                insert.addBindValue(QString::fromLatin1(queryUrl));
                // The descriptions are zero-padded to three digits, so i=7 gives "Suche 007". They
                // therefore sort in the order they were inserted, which the comment at
                // createScanner relies on.
                insert.addBindValue(u"Suche %1"_s.arg(i, 3, 10, QLatin1Char('0')));
                insert.exec();
                queryIds.push_back(insert.lastInsertId().toInt());
            }
            // Each row's insert id is kept at index i, so scanner i gets the query that was made
            // for it.
            insert.finish();
            DatabaseConnection::close(db);
        }

        ConnectionPool pool(path);
        CountingHost host;
        PemvaroConfig config;
        config.marketplaces.mobileHost = market.hostName();
        std::vector<std::unique_ptr<ScannerThread>> scanners;
        for (int i = 0; i < g_scanners; ++i) {
            // the descriptions sort as they were made
            scanners.push_back(createScanner({u"Mobile"_s, queryUrl, i + 1, queryIds[static_cast<std::size_t>(i)]},
                                             config, host, pool));
        }
        market.get("/control/reset-log");

        // Clears the simulator's request log, so that only requests made from here on are counted
        // below.
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        // CPU time is taken around the scanner run only, which leaves out database creation and
        // query insertion.
        clock.start();
        for (const auto& scanner : scanners)
            scanner->start();
        QThread::sleep(static_cast<unsigned long>(g_seconds));
        host.stop.request();
        for (const auto& scanner : scanners)
            scanner->wait();
        const double elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;

        long pages = 0;
        long details = 0;
        long pictures = 0;
        for (const QByteArray& target : MarketSim::loggedTargets(market.body("/control/log"))) {
            if (target.startsWith("/fahrzeuge/searchresults.html"))
                ++pages;
            else if (target.startsWith("/fahrzeuge/showDetails.html"))
                ++details;
            else if (target.startsWith("/pictures/"))
                ++pictures;
        }
        const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        market.stop();
        // RUSAGE_CHILDREN counts only children that have ended and been waited for. Taking it
        // around stop() therefore isolates the simulator's CPU time.
        const double simulatorCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore;

        long notDone = 0;
        long stored = 0;
        {
            QSqlDatabase db = DatabaseConnection::open(u"bench-check"_s, path);
            QSqlQuery query(db);
            query.exec(u"select count(*) from QUERIES where STATUS <> 'Done!' or STATUS is null"_s);
            notDone = query.next() ? query.value(0).toLongLong() : -1;
            // A NULL status also counts as not done. If a count query yields no row, the value is
            // -1, which also makes the run fail below.
            query.exec(u"select count(*) from FAHRZEUG"_s);
            stored = query.next() ? query.value(0).toLongLong() : -1;
            query.finish();
            DatabaseConnection::close(db);
        }
        pool.closePool();

        const QStringList failures = host.failures();
        state.SetIterationTime(elapsed);
        state.counters["scanners"] = g_scanners;
        // The reported time is the wall time of the scanner run alone, from the first start() to
        // the last wait().
        state.counters["pages_per_s"] = static_cast<double>(pages) / elapsed;
        state.counters["cpu_s_per_1000_pages"] = pages > 0 ? cpu / (static_cast<double>(pages) / 1000.0) : 0;
        state.counters["peak_MB"] = peakMegabytes();
        // Guarded against zero pages. For example, 3 CPU s over 6000 pages gives 0.5.
        state.counters["details"] = static_cast<double>(details);
        state.counters["pictures"] = static_cast<double>(pictures);
        state.counters["announced"] = static_cast<double>(host.newListings.load());
        // Fewer than scanners x listings: a scanner that starts a moment after another already knows what that one
        // stored, as the queries are all the same.
        state.counters["rows"] = static_cast<double>(stored);
        state.counters["simulator_cpu_s"] = simulatorCpu;
        state.counters["failures"] = static_cast<double>(notDone + failures.size());
        std::printf("%d scanners, %.1f s: %ld result pages (%.0f/s), %ld detail pages, %ld pictures, %ld listings "
                    "announced, %ld rows; this process %.1f CPU s (%.3f per 1000 pages), peak %.0f MB; simulator "
                    "%.1f CPU s; %ld scanners not \"Done!\", %lld failure messages\n",
                    g_scanners, elapsed, pages, static_cast<double>(pages) / elapsed, details, pictures,
                    host.newListings.load(), stored, cpu, pages > 0 ? cpu / (static_cast<double>(pages) / 1000.0) : 0,
                    peakMegabytes(), simulatorCpu, notDone, static_cast<long long>(failures.size()));
        for (const QString& failure : failures.mid(0, 5))
            std::printf("  %s\n", failure.toUtf8().constData());
        // Prints at most the first five failure messages.
        if (notDone != 0 || !failures.isEmpty())
            state.SkipWithError("a scanner failed");
    }
}
BENCHMARK(BM_EndToEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            // benchmark::Initialize has already removed the options it recognises. Any argument
            // left over must be one of these two, or the program exits with code 2.
            g_seconds = std::max(1, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--scanners=", 11) == 0) {
            // atoi gives 0 for text that is not a number, and max raises that to 1.
            g_scanners = std::max(1, std::atoi(argv[i] + 11));
        } else {
            std::fprintf(stderr, "bench_end_to_end: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
