// The two listing grids over a database of 100,000 listings: re-reading the views after a
// composition (what every filter change, sort request and scanner report costs the user) and
// scrolling the results grid screen by screen.
#include "app/FindBar.h"
#include "app/ListingColumns.h"
#include "app/ListingColumnsModel.h"
#include "app/ListingGrid.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "store/ListingView.h"
#include "store/TDataModule1.h"
#include "support/TestDatabase.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kListings = 100'000;
constexpr int kPictureEvery = 10; // 10,000 listings with a picture
constexpr int kDistinctPictures = 32;
const QString kDefaultOrder = u"order by gefunden desc"_s;

// A thumbnail of about 5 KB, as the marketplaces send them.
QByteArray thumbnail(QRandomGenerator& random)
{
    // Called once for each of the 32 distinct pictures.
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromRgb(random.generate()));
    for (int i = 0; i < 40; ++i)
        painter.fillRect(random.bounded(160), random.bounded(120), random.bounded(40), random.bounded(30),
                         QColor::fromRgb(random.generate()));
    painter.end();
    QByteArray bytes;
    for (int quality = 90; quality >= 20; quality -= 10) {
        bytes.clear();
        // Tries quality 90, then 80 and so on down to 20, stopping at the first result of at most
        // 5500 bytes. If none is that small, the quality-20 result is kept.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", quality);
        if (bytes.size() <= 5500)
            break;
    }
    return bytes;
}

void fillDatabase(const QString& path)
{
    QRandomGenerator random(100000);
    QList<QByteArray> pictures;
    // A fixed seed, so every run stores the same pictures and values.
    for (int i = 0; i < kDistinctPictures; ++i)
        pictures.append(thumbnail(random));

    static const char* const makers[] = {"Volkswagen", "Opel", "BMW", "Audi", "Ford", "Mercedes-Benz", "Skoda"};
    static const char* const models[] = {
        "Golf 1.4 TSI Comfortline", "Astra K Sports Tourer", "320d Touring", "A4 Avant 2.0 TDI", "Focus Turnier",
        "C 200 T-Modell",           "Octavia Combi"};
    static const char* const portals[] = {"Mobile", "Autoscout24", "Autobild", "Pkw"};
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));

    // Found times are 37 s apart from this start, so a higher i is newer. The default order
    // therefore shows the highest i first.
    QSqlDatabase db = DatabaseConnection::open(u"bench-fill"_s, path);
    db.transaction();
    for (int i = 0; i < kListings; ++i) {
        ListingRecord record;
        record.detailUrl = "https://suchen.mobile.test/fahrzeuge/details.html?id=" + QByteArray::number(300000000 + i);
        record.marketplace = portals[i % 4];
        record.manufacturer = makers[i % 7];
        record.title = QByteArray(models[i % 7]) + " Nr. " + QByteArray::number(i);
        record.mileage = 5000 + random.bounded(250000);
        record.firstRegistration = QByteArray::number(1 + i % 12) + '/' + QByteArray::number(2005 + i % 20);
        record.postalCode = QByteArray::number(10000 + random.bounded(89999));
        record.price = 500 + random.bounded(60000);
        record.queryId = 1 + i % 25;
        record.found = start.addSecs(qint64(i) * 37);
        record.mark = i % 20 == 0 ? 2 : (i % 3 == 0 ? 1 : 0);
        record.phone1 = "0171 " + QByteArray::number(1000000 + i);
        // Every 20th listing gets 2; of the rest, every third gets 1. For example, i=40 gives 2,
        // i=9 gives 1 and i=10 gives 0.
        if (i % kPictureEvery == 5) {
            record.pictureUrl = "https://img.mobile.test/" + QByteArray::number(i) + ".jpg";
            // Listings 5, 15, 25 and so on get a picture, chosen by i % 32.
            record.picture = pictures[i % kDistinctPictures];
        }
        insertListing(db, record);
    }
    db.commit();
    DatabaseConnection::close(db);
}

struct Setup
{
    QTemporaryDir dir;
    TDataModule1 module;
    ListingView resultView{QString(), QString(), kDefaultOrder, QString()};
    ListingView parkView{u"kennung=2"_s, QString(), kDefaultOrder, QString()};
    // Both views share the default order. Only the park view has a mark filter.
    std::unique_ptr<ListingGrid> results;
    std::unique_ptr<ListingGrid> carPark;
    int found = 0;

    void composeAndReread()
    {
        // Reopens both datasets with freshly composed SQL, then counts the result view on its own.
        // found is -1 if the count returns no row.
        module.openView(module.ZQFahrzeug(), resultView.compose());
        module.openView(module.ZQParkplatz(), parkView.compose());
        // The "Found: " panel counts the whole view without reading it into the grid.
        QSqlQuery count(module.ZConnection1());
        count.exec(u"select count(*) from fahrzeug "_s + resultView.whereClause);
        found = count.next() ? count.value(0).toInt() : -1;
    }
};

Setup* g_setup = nullptr;

Setup& setup()
{
    // Created on the first call and kept in g_setup for every benchmark; main deletes it after the
    // runs.
    if (g_setup)
        return *g_setup;
    g_setup = new Setup;
    const QString path = g_setup->dir.filePath(u"fahrzeug.fdb"_s);
    if (runCreateDatabaseStep(path) != 0) {
        std::fprintf(stderr, "cannot create the database\n");
        std::exit(1);
    }
    QElapsedTimer filling;
    filling.start();
    fillDatabase(path);
    std::fprintf(stderr, "%d listings stored in %lld ms\n", kListings, qlonglong(filling.elapsed()));

    g_setup->module.connectDatabase(path);
    g_setup->module.openDatasets();
    g_setup->composeAndReread();
    g_setup->results = std::make_unique<ListingGrid>(resultsGridColumns(), resultsFindBarTexts());
    g_setup->results->setListingModel(g_setup->module.ZQFahrzeug());
    g_setup->carPark = std::make_unique<ListingGrid>(carParkGridColumns(), carParkFindBarTexts());
    g_setup->carPark->setListingModel(g_setup->module.ZQParkplatz());
    for (ListingGrid* grid : {g_setup->results.get(), g_setup->carPark.get()}) {
        grid->resize(1000, 600);
        // The grids are given a fixed size and shown, so that a screen holds a real number of rows
        // and painting does real work on the offscreen platform.
        grid->show();
    }
    QApplication::processEvents();
    return *g_setup;
}

void repaint(ListingGrid* grid)
{
    grid->view()->viewport()->repaint();
}

// Composition, re-read of both views, the count for the status bar and the first screen of both
// grids painted. Argument: 0 every listing, 1 new listings only.
void BM_ComposeAndReread(benchmark::State& state)
{
    Setup& s = setup();
    s.resultView.markFilter = state.range(0) ? u"kennung=1"_s : QString();
    s.resultView.queryFilter.clear();
    // Argument 1 limits the results to mark 1, and 0 clears the filter. queryFilter is cleared so
    // that a filter left by an earlier benchmark does not carry over.
    for (auto _ : state) {
        s.composeAndReread();
        s.results->setCurrentRow(0);
        QApplication::processEvents();
        repaint(s.results.get());
        repaint(s.carPark.get());
    }
    state.counters["found"] = s.found;
    state.counters["rows_read"] = s.results->columnsModel()->rowCount();
}
BENCHMARK(BM_ComposeAndReread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One screen down in the results grid and painted, as paging through the results does. Rows are
// read from the view as the grid reaches them; every tenth row has a picture to decode.
void BM_ScrollOneScreen(benchmark::State& state)
{
    Setup& s = setup();
    s.resultView.markFilter.clear();
    s.resultView.queryFilter.clear();
    s.composeAndReread();
    QApplication::processEvents();
    QScrollBar* scroll = s.results->view()->verticalScrollBar();
    scroll->setValue(0);
    for (auto _ : state) {
        if (scroll->value() >= scroll->maximum() && !s.results->columnsModel()->canFetchMore(QModelIndex())) {
            state.PauseTiming();
            // Once the bottom is reached and the model has no more rows to fetch, the scroll
            // returns to the top outside the timed part. Every timed step then moves one screen.
            scroll->setValue(0);
            state.ResumeTiming();
        }
        scroll->setValue(scroll->value() + scroll->pageStep());
        repaint(s.results.get());
        // pageStep is one screen of rows.
        QApplication::processEvents();
    }
    state.counters["rows_per_screen"] = scroll->pageStep();
    state.counters["rows_read"] = s.results->columnsModel()->rowCount();
}
BENCHMARK(BM_ScrollOneScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

// For the record: a search for a text no listing has runs through the whole view, reading every
// row. Run last, as it leaves the whole Results view read.
void BM_FindNothingInAllListings(benchmark::State& state)
{
    Setup& s = setup();
    s.results->findBar()->setText(u"no such car"_s);
    for (auto _ : state) {
        // The search text stays set for the rest of the program, which is one reason this
        // benchmark runs last.
        state.PauseTiming();
        s.resultView.markFilter.clear();
        // Recomposing is left out of the timing, so each timed findNext starts on a freshly read
        // view and only the search is measured.
        s.composeAndReread();
        QApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.results->findNext());
    }
    state.counters["rows_read"] = s.results->columnsModel()->rowCount();
}
BENCHMARK(BM_FindNothingInAllListings)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    // Set before QApplication is created, so the widgets use the offscreen platform and need no
    // display.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Any argument the library does not recognise ends the program with code 1.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_setup;
    return 0;
}
