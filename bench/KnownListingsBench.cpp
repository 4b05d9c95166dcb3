// The known-listing set of a scanner over a database of 1,000,000 stored listings: how long a
// scanner start takes to read it, how much memory it holds, what a search of 200 scanners sharing
// one reading takes, and what one test costs.

#include "scanners/KnownListings.h"
#include "scanners/SharedStoredListings.h"
#include "store/DatabaseConnection.h"
#include "support/TestDatabase.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kListings = 1'000'000;

// Inserted once by fixture() and shared by every benchmark in the program.
long residentKilobytes()
{
    // Reads the current resident size in kB from the VmRSS line, or returns 0 if it is missing.
    // The benchmarks subtract two readings to get the growth.
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

QByteArray title(int i)
{
    static const char* const models[] = {"VW Golf 1.4 TSI Comfortline", "Opel Astra K Sports Tourer 1.6 CDTI",
                                         "BMW 320d Touring Sport Line Automatik", "Ford Focus Turnier Titanium"};
    return QByteArray(models[i % 4]) + " Nr. " + QByteArray::number(i);
}

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    QSqlDatabase db;
};

Fixture& fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        // A static initialised on the first call: the database is created and filled only once.
        // The process aborts if the database cannot be created.
        made->path = made->dir.filePath(u"fahrzeug.fdb"_s);
        if (runCreateDatabaseStep(made->path) != 0)
            std::abort();
        made->db = DatabaseConnection::open(u"bench"_s, made->path);
        QElapsedTimer timer;
        timer.start();
        made->db.transaction();
        QSqlQuery insert(made->db);
        // All million inserts run in one transaction, committed at the end.
        insert.prepare(u"insert into FAHRZEUG (BOERSE, MODELL, KILOMETER, ERSTZULASSUNG, PREIS, GEFUNDEN, KENNUNG) "
                       u"values (?, ?, ?, ?, ?, '2026-12-01 10:00:00.000', 0)"_s);
        for (int i = 0; i < kListings; ++i) {
            insert.bindValue(0, i % 2 ? u"Mobile"_s : u"Autoscout24"_s);
            insert.bindValue(1, QString::fromLatin1(title(i)));
            // Odd i is stored as Mobile, even i as Autoscout24. For example, i=13 gives mileage
            // 10013, registration "02/2023" and price 1013.
            insert.bindValue(2, 10000 + i % 200000);
            insert.bindValue(3, u"%1/20%2"_s.arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(10 + i % 15));
            insert.bindValue(4, double(1000 + i % 40000));
            insert.exec();
        }
        made->db.commit();
        std::printf("%d listings stored in %lld ms\n", kListings, static_cast<long long>(timer.elapsed()));
        return made;
    }();
    return *f;
}

void BM_ScannerStart(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const long before = residentKilobytes();
        KnownListings known;
        known.load(f.db);
        state.counters["listings"] = static_cast<double>(known.size());
        // Each iteration loads the whole table into a new set. The memory counter is the growth in
        // resident size that the load causes.
        state.counters["memory_MB"] = static_cast<double>(residentKilobytes() - before) / 1024.0;
        benchmark::DoNotOptimize(known.size());
    }
}
BENCHMARK(BM_ScannerStart)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The start of a search of 200 scanners, one after another on one thread: the first reads the table for all, each
// of the others only what was stored since.
void BM_SearchStart200(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        const long before = residentKilobytes();
        SharedStoredListings search;
        std::vector<KnownListings> scanners(200);
        for (KnownListings& known : scanners) {
            known.start(f.db, search);
            known.finishLoading(f.db);
        }
        state.counters["memory_MB"] = static_cast<double>(residentKilobytes() - before) / 1024.0;
        benchmark::DoNotOptimize(scanners.back().size());
    }
}
BENCHMARK(BM_SearchStart200)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_OneTest(benchmark::State& state)
{
    Fixture& f = fixture();
    static KnownListings known;
    if (known.size() == 0)
        known.load(f.db);
    struct Probe
    {
        QByteArray marketplace, title, registration;
        int mileage, price;
    };
    // Half of the probes are stored listings, half are not (a price nobody asks).
    std::vector<Probe> probes;
    for (int p = 0; p < 4096; ++p) {
        const int n = p * 241;
        probes.push_back({n % 2 ? "Mobile" : "Autoscout24", title(n),
                          u"%1/20%2"_s.arg(1 + n % 12, 2, 10, QLatin1Char('0')).arg(10 + n % 15).toLatin1(),
                          10000 + n % 200000, p % 2 ? 1000 + n % 40000 : -1});
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const Probe& p = probes[i++ % probes.size()];
        benchmark::DoNotOptimize(known.contains(p.marketplace, p.title, p.mileage, p.registration, p.price));
    }
}
BENCHMARK(BM_OneTest)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DatabaseConnection::close(fixture().db);
    return 0;
}
