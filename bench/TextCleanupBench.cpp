/*
 * Times the one-pass cleanPageText against the ordered reference passes in CleanupReference on one
 * generated result page, with a plain copy of the page as the lower bound. The page is built once
 * and shared by all three benchmarks. The one-pass benchmark first checks that its output equals
 * the reference and stops with an error if not, so it never times a wrong result. Because
 * cleanPageText works in place, each timed iteration restores the input with timing paused. Each
 * benchmark reports the page size per iteration, so the three throughputs compare directly.
 */
#include "services/TextCleanup.h"
#include "support/CleanupReference.h"

#include "SampleListings.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

#include <array>
#include <cstring>

namespace {

using SampleListings::withThousandsDots;

// About 300 KB of a result page as the marketplaces send it: one indented table row per listing, with the
// entities, span tags and UTF-8 umlauts the cleanup has to deal with.
QByteArray resultPage()
{
    const auto& models = SampleListings::kModels;
    const std::array<QByteArray, 5> places = {"M\xC3\xBCnchen", "K\xC3\xB6ln", "D\xC3\xBCsseldorf", "N\xC3\xBCrnberg",
                                              "Osnabr\xC3\xBC"
                                              "ck"};
    QByteArray page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n  <meta charset=\"utf-8\">\r\n"
                      "  <title>Gebrauchtwagen &amp; Jahreswagen</title>\r\n</head>\r\n<body>\r\n"
                      "<table class=\"results\">\r\n";
    // Rows are added until the page reaches 300 KiB, so the last row can push it slightly past
    // that. The moduli vary the values from row to row: for i = 3 the price is 4900 + 350 * 3 =
    // 5950, written "5.950".
    for (int i = 0; page.size() < 300 * 1024; ++i) {
        // 37 * i keeps every row's id distinct and increasing.
        const QByteArray id = QByteArray::number(4711000 + 37 * i);
        page += "  <tr class=\"listing\" data-id=\"" + id + "\">\r\n";
        page += "    <td class=\"title\"><a href=\"/fahrzeuge/details.html?id=" + id +
                "&amp;pos=" + QByteArray::number(i) + "\">" + models[i % models.size()] +
                " &quot;Comfortline&quot;</a></td>\r\n";
        page += "    <td class=\"price\"><span>" + withThousandsDots(4900 + 350 * (i % 61)) +
                "</span>&nbsp;&euro;</td>\r\n";
        page += "    <td class=\"mileage\">" + withThousandsDots(15000 + 2500 * (i % 83)) + "&nbsp;km, EZ 0" +
                QByteArray::number(1 + i % 9) + "/2017</td>\r\n";
        page += "    <td class=\"seller\">Autohaus Gro&szlig; &#150; Gr\xC3\xBCne Plakette, T\xC3\x9CV neu</td>\r\n";
        page += "    <td class=\"place\">" + places[i % places.size()] + "</td>\r\n";
        page += "  </tr>\r\n";
    }
    page += "</table>\r\n</body>\r\n</html>\r\n";
    return page;
}

const QByteArray& page()
{
    // A function-local static builds the page on the first call only; later calls and the other
    // benchmarks read the same bytes.
    static const QByteArray bytes = resultPage();
    return bytes;
}

void cleanPageTextInOnePass(benchmark::State& state)
{
    const QByteArray& input = page();
    // The reference result is computed once, outside the timed loop, only to check the one-pass
    // output before any timing.
    const QByteArray expected = CleanupReference::cleanPageText(input);
    QByteArray text = input;
    cleanPageText(text);
    if (text != expected) {
        state.SkipWithError("cleanPageText differs from the ordered passes on this page");
        return;
    }
    for (auto _ : state) {
        // The last pass changed text in place, so its original length and bytes are restored
        // outside the measured time; resize covers any change in length.
        state.PauseTiming();
        text.resize(input.size());
        std::memcpy(text.data(), input.constData(), input.size());
        state.ResumeTiming();
        cleanPageText(text);
        benchmark::DoNotOptimize(text.constData());
    }
    // Bytes processed is iterations times the page size, so the reported rate is input bytes per
    // second.
    state.SetBytesProcessed(state.iterations() * input.size());
}

void cleanPageTextInOrderedPasses(benchmark::State& state)
{
    const QByteArray& input = page();
    for (auto _ : state) {
        // The reference returns a new array on each call, so its timing includes that allocation,
        // which the in-place benchmark does not pay.
        const QByteArray text = CleanupReference::cleanPageText(input);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

// What any pass over the page costs at the least.
void copyPage(benchmark::State& state)
{
    const QByteArray& input = page();
    // The target buffer is allocated once and left uninitialised, so the loop times only the copy;
    // ClobberMemory keeps the writes from being dropped.
    QByteArray copy(input.size(), Qt::Uninitialized);
    char* const target = copy.data();
    for (auto _ : state) {
        std::memcpy(target, input.constData(), input.size());
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

} // namespace

BENCHMARK(cleanPageTextInOnePass);
BENCHMARK(cleanPageTextInOrderedPasses);
BENCHMARK(copyPage);

BENCHMARK_MAIN();
