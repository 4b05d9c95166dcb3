/*
 * Measures how fast the rules of four marketplaces read a result page of about 300 KB into
 * listings. Four generators build synthetic pages in the markup each rules class reads.
 * marketplace() builds every rules object and page once, the first time it is called, and picks
 * one by the benchmark argument 0–3. prepareAndExtract times preparing and extracting on a fresh
 * copy of the page, extractOnly times extraction over one page prepared beforehand, and
 * prepareOnly times preparation alone. A CountingSink counts the listings and messages that
 * extraction delivers.
 */
#include "scanners/AutobildRules.h"
#include "scanners/AutoscoutRules.h"
#include "scanners/MobileRules.h"
#include "scanners/PkwRules.h"

#include "SampleListings.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

#include <array>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using SampleListings::withThousandsDots;

constexpr qsizetype kPageBytes = 300 * 1024;

// About 300 KB of a Mobile result page as the rules read it: a head row, then one row per listing with a picture,
// the description block, price, mileage and registration cells and the seller's box, wrapped in the markup, script
// and comments a real page carries around them.
QByteArray mobilePage()
{
    const auto& models = SampleListings::kModels;
    const std::array<QByteArray, 5> places = {"80331 M\xC3\xBCnchen", "50667 K&#246;ln", "40213 D\xFCsseldorf",
                                              "90402 N\xC3\xBCrnberg", "49074 Osnabr&#252;ck"};
    // Five place names used in turn by i % 5. They mix raw bytes with HTML character references.
    QByteArray page = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n  <meta charset=\"windows-1252\">\r\n"
                      "  <title>Gebrauchtwagen &amp; Jahreswagen bei mobile</title>\r\n"
                      "  <script type=\"text/javascript\">var tracking = {page: 'srp', ads: 25};</script>\r\n"
                      "</head>\r\n<body>\r\n<!-- Trefferliste -->\r\n<table class=\"results\" cellspacing=\"0\">\r\n"
                      "<tr>\r\n  <th class=\"picture\">Bild</th><th>Fahrzeug</th><th>Preis</th><th>km</th><th>EZ</th>"
                      "\r\n</tr>\r\n";
    for (int i = 0; page.size() < kPageBytes; ++i) {
        const QByteArray id = QByteArray::number(147110000 + 37 * i);
        // The size is checked before each row, so the page holds only complete rows and is at
        // least kPageBytes long before the table is closed.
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
        // The price cycles through 61 values, starting at 4900 in steps of 350, and is written
        // with thousands dots. For example, i=2 gives 5600.
        page += "  <td class=\"mileage\">" + withThousandsDots(15000 + 2500 * (i % 83)) + "&nbsp;km</td>\r\n";
        page += "  <td class=\"first-registration\">EZ 0" + QByteArray::number(1 + i % 9) + "/20" +
                QByteArray::number(10 + i % 12) + "</td>\r\n";
        // The month runs from 1 to 9 and the year from 2010 to 2021. For example, i=10 gives "EZ
        // 02/2020".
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

// An Autoscout24 result page: the 80 listings of an initial pass as script entries, and the HTML list the browser
// shows of the same listings, which makes up most of the page's bytes.
QByteArray autoscoutPage()
{
    const auto& models = SampleListings::kModels;
    QByteArray script = "<script type=\"text/javascript\">\r\nvar cars = new Array();\r\n";
    QByteArray list = "<div id=\"resultList\">\r\n";
    for (int i = 0; i < 80; ++i) {
        const QByteArray id = QByteArray::number(88120000 + 13 * i);
        // Always exactly 80 script entries, with ids 13 apart.
        const QByteArray model = models[i % models.size()];
        const QByteArray make = model.left(model.indexOf(' '));
        script += "cars[" + QByteArray::number(i) + "]=new Car('http://pics.autoscout24.de/images/" + id +
                  ".jpg','http://pics.autoscout24.de/images/" + id + "_2.jpg','/Details.aspx?id=" + id + "',1,'EUR " +
                  withThousandsDots(4900 + 350 * (i % 61)) + ",-',0,'Diesel'," +
                  withThousandsDots(15000 + 2500 * (i % 83)) + ",'0" + QByteArray::number(1 + i % 9) + "/20" +
                  QByteArray::number(10 + i % 12) + "',110,150,'" + model +
                  ", Klima, Navi',5,'Schaltgetriebe','Limousine','D-80331 M\xFC"
                  "nchen','Silber',4,'H\xE4ndler',"
                  "'O''Neil Automobile','" +
                  make + "');\r\n";
    }
    script += "</script>\r\n";
    for (int i = 0; list.size() < kPageBytes - script.size() - 400; ++i) {
        const QByteArray id = QByteArray::number(88120000 + 13 * (i % 80));
        // The list fills the space the script leaves, minus 400 bytes for the head and tail added
        // on return. Its ids wrap with i % 80, so it repeats the listings of the script entries.
        list += "<div class=\"listItem\" id=\"li" + id + "\">\r\n  <a href=\"/Details.aspx?id=" + id +
                "\"><img src=\"http://pics.autoscout24.de/images/" + id +
                ".jpg\" alt=\"\"></a>\r\n"
                "  <h2><a href=\"/Details.aspx?id=" +
                id + "\">" + models[i % models.size()] + "</a></h2>\r\n  <span class=\"price\">&euro; " +
                withThousandsDots(4900 + 350 * (i % 61)) +
                ",-</span> <span class=\"data\">EZ 03/2014, 110 kW (150 PS), Diesel, Schaltgetriebe</span>\r\n"
                "  <span class=\"location\">D-80331 M&uuml;nchen &middot; H&auml;ndler</span>\r\n</div>\r\n";
    }
    return "<html>\r\n<head><title>AutoScout24 - Suchergebnisse</title></head>\r\n<body>\r\n" + script + list +
           "</div>\r\n<a class=\"navi-button-next\" href=\"List.aspx?results=80&amp;page=2\">weiter</a>\r\n"
           "</body>\r\n</html>\r\n";
}

// What a listing carries besides its fields on every marketplace's list: equipment, actions, a rating. It brings
// the Autobild and Pkw pages to about the bytes a listing takes on the Mobile page, so the figures compare.
QByteArray listingExtras(const QByteArray& id)
{
    return "<ul class=\"equipment\"><li>Klimaautomatik</li><li>Navigationssystem</li><li>Sitzheizung</li>"
           "<li>Einparkhilfe hinten</li><li>Tempomat</li><li>Alufelgen</li></ul>\r\n"
           "<span class=\"actions\"><a href=\"#\" onclick=\"return merken('" +
           id + "', 'srp', this);\" class=\"park\">Parken</a> | <a href=\"#\" onclick=\"return vergleichen('" + id +
           "');\">Vergleichen</a> | <a href=\"/haendler/kontakt.htm?id=" + id +
           "\" rel=\"nofollow\">Kontakt</a></span>\r\n<span class=\"rating\" title=\"Bewertung 4 von 5\">"
           "&#9733;&#9733;&#9733;&#9733;&#9734;</span>\r\n";
}

// An Autobild result page: one block of nested divs per listing.
QByteArray autobildPage()
{
    const auto& models = SampleListings::kModels;
    QByteArray page = "<html>\r\n<head><title>Autobild Marktplatz</title></head>\r\n<body>\r\n"
                      "<div class=\"count\"><b>1.234</b> Inserate</div>\r\n";
    for (int i = 0; page.size() < kPageBytes; ++i) {
        const QByteArray id = QByteArray::number(55120000 + 17 * i);
        page +=
            "<div class=\"mSRListBoxVehicles\">\r\n  <div class=\"price\">" + withThousandsDots(4900 + 350 * (i % 61)) +
            ",00 EUR</div>\r\n  <div class=\"title\"><a href=\"http://www.autobild.de/marktplatz/detail.htm?id=" + id +
            "\" title=\"" + models[i % models.size()] + ", Klima, Navi\">" + models[i % models.size()] +
            "</a></div>\r\n  <div class=\"data\"><span>" + withThousandsDots(15000 + 2500 * (i % 83)) +
            " km</span> <span>EZ 0" + QByteArray::number(1 + i % 9) + " / 20" + QByteArray::number(10 + i % 12) +
            "</span> <span>110 kW (150 PS), Diesel</span>\r\n    <div class=\"seller\">80331 M&uuml;nchen, "
            "H&auml;ndler</div>\r\n  </div>\r\n  <div class=\"picture\"><img src=\"http://img.autobild.de/" +
            id + ".jpg\" alt=\"\"></div>\r\n  <div class=\"more\">" + listingExtras(id) +
            "</div>\r\n</div>\r\n</div>\r\n</div>\r\n";
    }
    return page + "<a href=\"gotosearch.htm?page=1\">1</a> <a href=\"gotosearch.htm?page=2\">weiter</a> "
                  "<a href=\"gotosearch.htm?page=9\">letzte</a>\r\n</body>\r\n</html>\r\n";
}

// A Pkw result page: a table, one plain row per listing.
QByteArray pkwPage()
{
    const auto& models = SampleListings::kModels;
    QByteArray page = "<html>\r\n<head><title>pkw.de</title></head>\r\n<body>\r\n<h1>1.234 Fahrzeuge</h1>\r\n"
                      "<table class=\"results\">\r\n<tr class=\"head\"><th>Fahrzeug</th><th>Preis</th></tr>\r\n";
    for (int i = 0; page.size() < kPageBytes; ++i) {
        const QByteArray id = QByteArray::number(77120000 + 19 * i);
        page += "<tr>\r\n  <td><a href=\"http://www.pkw.de/fahrzeug/" + id + "\" rel='nofollow'>" +
                models[i % models.size()] +
                "</a><br><span class=\"data\">110 kW (150 PS), Diesel, Schaltgetriebe"
                "</span></td>\r\n  <td class=\"price\">EUR " +
                withThousandsDots(4900 + 350 * (i % 61)) + "</td>\r\n  <td>" +
                withThousandsDots(15000 + 2500 * (i % 83)) + " km</td>\r\n  <td>EZ:   0" +
                QByteArray::number(1 + i % 9) + "/1" + QByteArray::number(i % 10) +
                "</td>\r\n  <td>D-80331 M&uuml;nchen</td>\r\n  <td><img src=\"http://images.pkw.de/" + id +
                ".jpg\" alt=\"\"></td>\r\n  <td class=\"more\">" + listingExtras(id) +
                "<span class=\"teaser\">Scheckheftgepflegt, Nichtraucherfahrzeug, Garantie</span></td>\r\n</tr>\r\n";
    }
    return page + "</table>\r\n<a href=\"/fahrzeugsuche/1?sort=created_at\">1</a> "
                  "<a href=\"/fahrzeugsuche/2?sort=created_at\">weiter</a>\r\n</body>\r\n</html>\r\n";
}

struct Marketplace
{
    // Pairs a rules object with the generated page it reads.
    std::shared_ptr<const MarketplaceRules> rules;
    QByteArray page;
};

const Marketplace& marketplace(int index)
{
    static const std::array<Marketplace, 4> all = {
        Marketplace{std::make_shared<MobileRules>(u"suchen.mobile.de"_s), mobilePage()},
        Marketplace{std::make_shared<AutoscoutRules>(u"www.autoscout24.de"_s), autoscoutPage()},
        Marketplace{std::make_shared<AutobildRules>(u"www.autobild.de"_s, u"img.autobild.de"_s), autobildPage()},
        Marketplace{std::make_shared<PkwRules>(u"www.pkw.de"_s, u"images.pkw.de"_s), pkwPage()},
    };
    return all.at(static_cast<std::size_t>(index));
}

class CountingSink final : public ExtractionSink
{
public:
    bool listing(ScannedListing&& listing) override
    {
        // Accepts every listing and returns true. DoNotOptimize on the title keeps the work that
        // produced the listing from being optimised away.
        ++listings;
        benchmark::DoNotOptimize(listing.title.constData());
        return true;
    }
    void message(const QByteArray&) override { ++messages; }

    // Any message counts. prepareAndExtract treats a count other than zero as an unclean read.
    int listings = 0;
    int messages = 0;
};

// The part of a scanner's page step that is pure reading: the prepared page cut into listings, as on an initial
// pass (Autoscout24 reads 80 entries there).
void prepareAndExtract(benchmark::State& state)
{
    const Marketplace& market = marketplace(static_cast<int>(state.range(0)));
    const MarketplaceRules& rules = *market.rules;
    state.SetLabel(rules.settings().name.toStdString());
    int listings = 0;
    for (auto _ : state) {
        QByteArray text = market.page;
        text.detach();
        // detach() gives this iteration its own buffer, so whatever preparePage does to text never
        // touches market.page. The cost of the copy is timed with the rest.
        rules.preparePage(text);
        CountingSink sink;
        rules.extractListings(text, WalkState{}, sink);
        if (sink.messages != 0 || sink.listings == 0) {
            state.SkipWithError("the rules did not read the generated page cleanly");
            // An error is reported instead of a time when the generated page and the rules
            // disagree: either a message arrived or no listing was found.
            return;
        }
        listings = sink.listings;
    }
    // Only the count from the last iteration is kept for the counter.
    state.SetBytesProcessed(state.iterations() * market.page.size());
    state.counters["listings"] = listings;
    // Throughput is counted in raw page bytes, so the three benchmarks report comparable bytes per
    // second.
    state.counters["page_bytes"] = static_cast<double>(market.page.size());
}

void extractOnly(benchmark::State& state)
{
    const Marketplace& market = marketplace(static_cast<int>(state.range(0)));
    const MarketplaceRules& rules = *market.rules;
    state.SetLabel(rules.settings().name.toStdString());
    QByteArray text = market.page;
    rules.preparePage(text);
    // Prepared once outside the loop, so the timed loop repeats extraction alone over the same
    // prepared text.
    for (auto _ : state) {
        CountingSink sink;
        rules.extractListings(text, WalkState{}, sink);
        // A fresh sink in each iteration keeps the counts from adding up across iterations.
        benchmark::DoNotOptimize(sink.listings);
    }
    state.SetBytesProcessed(state.iterations() * market.page.size());
}

void prepareOnly(benchmark::State& state)
{
    const Marketplace& market = marketplace(static_cast<int>(state.range(0)));
    state.SetLabel(market.rules->settings().name.toStdString());
    for (auto _ : state) {
        QByteArray text = market.page;
        text.detach();
        market.rules->preparePage(text);
        // The same per-iteration copy as in prepareAndExtract, so the page read is never a
        // prepared one.
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * market.page.size());
}

} // namespace

// Argument: 0 Mobile, 1 Autoscout24, 2 Autobild, 3 Pkw.
BENCHMARK(prepareAndExtract)->DenseRange(0, 3);
BENCHMARK(extractOnly)->DenseRange(0, 3);
BENCHMARK(prepareOnly)->DenseRange(0, 3);

BENCHMARK_MAIN();
