#include "scanners/MobileRules.h"

#include "SampleListings.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

#include <array>

using namespace Qt::StringLiterals;

namespace {

using SampleListings::withThousandsDots;

// About 300 KB of a Mobile result page as the rules read it: a head row, then one row per listing with a picture,
// the description block, price, mileage and registration cells and the seller's box, wrapped in the markup, script
// and comments a real page carries around them.
QByteArray resultPage()
{
    const auto& models = SampleListings::kModels;
    const std::array<QByteArray, 5> places = {"80331 M\xC3\xBCnchen", "50667 K&#246;ln", "40213 D\xFCsseldorf",
                                              "90402 N\xC3\xBCrnberg", "49074 Osnabr&#252;ck"};
    QByteArray page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n  <meta charset=\"windows-1252\">\r\n"
                      "  <title>Gebrauchtwagen &amp; Jahreswagen bei mobile</title>\r\n"
                      "  <script type=\"text/javascript\">var tracking = {page: 'srp', ads: 25};</script>\r\n"
                      "</head>\r\n<body>\r\n<!-- Trefferliste -->\r\n<table class=\"results\" cellspacing=\"0\">\r\n"
                      "<tr>\r\n  <th class=\"picture\">Bild</th><th>Fahrzeug</th><th>Preis</th><th>km</th><th>EZ</th>"
                      "\r\n</tr>\r\n";
    for (int i = 0; page.size() < 300 * 1024; ++i) {
        const QByteArray id = QByteArray::number(147110000 + 37 * i);
        const QByteArray detail = "showDetails.html?id=" + id +
                                  "&amp;pageNumber=1&amp;position=" + QByteArray::number(i) +
                                  "&amp;sortOption.sortBy=creationTime";
        page += "<!-- Inserat " + id + " -->\r\n<tr>\r\n";
        page += "  <td class=\"picture\">\r\n    <a href=\"" + detail +
                "\"><img class=\"thumbnail\" alt=\"\" "
                "title=\"Fahrzeugbild\" src=\"http://img.classistatic.de/img/s/" +
                id + "/" + QByteArray::number(i % 97) + (i % 3 == 0 ? ".JPG" : ".jpg") +
                "\" width=\"138\" height=\"104\"></a>"
                "\r\n  </td>\r\n";
        page += "  <td class=\"description\">\r\n    <div class=\"listEntryTitle\"><a href=\"" + detail + "\">" +
                models[i % models.size()] + " &quot;Edition&quot;</a></div>\r\n";
        page += "    <div class=\"vehicleDetails\">Limousine, Diesel, 110 kW (150 PS), Schaltgetriebe, "
                "Klimaautomatik, Navigationssystem, Sitzheizung<br>\r\n      D-" +
                places[i % places.size()] + "<br>\r\n      H\xE4ndler, Tel.: +49 (0)89 4711" + QByteArray::number(i) +
                "</div>\r\n  </td>\r\n";
        page += "  <td class=\"price\"><span class=\"pricePrimary\">" + withThousandsDots(4900 + 350 * (i % 61)) +
                "&nbsp;EUR</span><br><span class=\"vat\">MwSt. ausweisbar</span></td>\r\n";
        page += "  <td class=\"mileage\">" + withThousandsDots(15000 + 2500 * (i % 83)) + "&nbsp;km</td>\r\n";
        page += "  <td class=\"first-registration\">EZ 0" + QByteArray::number(1 + i % 9) + "/20" +
                QByteArray::number(10 + i % 12) + "</td>\r\n";
        page += "  <td class=\"seller\"><a href=\"/haendler/" + id.right(4) +
                "\">Autohaus Gro&szlig; GmbH</a>"
                "<span class=\"rating\">&#9733;&#9733;&#9733;&#9733;</span></td>\r\n";
        page += "</tr>\r\n";
    }
    page += "</table>\r\n<div class=\"paging\"><a href=\"searchresults.html?page=2&amp;sortOption.sortBy="
            "creationTime\"><img src=\"/static/resources/images/icons/page_forward.gif\" alt=\"vor\"></a></div>\r\n"
            "</body>\r\n</html>\r\n";
    return page;
}

const QByteArray& page()
{
    static const QByteArray bytes = resultPage();
    return bytes;
}

class CountingSink final : public ExtractionSink
{
public:
    bool listing(ScannedListing&& listing) override
    {
        ++listings;
        benchmark::DoNotOptimize(listing.title.constData());
        return true;
    }
    void message(const QByteArray&) override { ++messages; }

    int listings = 0;
    int messages = 0;
};

// The part of a scanner's page step that is pure reading: the prepared page cut into listings.
void prepareAndExtract(benchmark::State& state)
{
    const MobileRules rules(u"suchen.mobile.de"_s);
    const QByteArray& input = page();
    int listings = 0;
    for (auto _ : state) {
        QByteArray text = input;
        text.detach();
        rules.preparePage(text);
        CountingSink sink;
        rules.extractListings(text, sink);
        if (sink.messages != 0) {
            state.SkipWithError("the rules did not read the generated page cleanly");
            return;
        }
        listings = sink.listings;
    }
    state.SetBytesProcessed(state.iterations() * input.size());
    state.counters["listings"] = listings;
    state.counters["page_bytes"] = static_cast<double>(input.size());
}

void extractOnly(benchmark::State& state)
{
    const MobileRules rules(u"suchen.mobile.de"_s);
    QByteArray text = page();
    rules.preparePage(text);
    for (auto _ : state) {
        CountingSink sink;
        rules.extractListings(text, sink);
        benchmark::DoNotOptimize(sink.listings);
    }
    state.SetBytesProcessed(state.iterations() * page().size());
}

void prepareOnly(benchmark::State& state)
{
    const MobileRules rules(u"suchen.mobile.de"_s);
    const QByteArray& input = page();
    for (auto _ : state) {
        QByteArray text = input;
        text.detach();
        rules.preparePage(text);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * input.size());
}

} // namespace

BENCHMARK(prepareAndExtract);
BENCHMARK(extractOnly);
BENCHMARK(prepareOnly);

BENCHMARK_MAIN();
