/*
 * Runs pemvaro-tool and pemvaro-watch as child processes and checks each command's exit code,
 * standard output and standard error byte for byte. The commands are clean, fetch, extract, probe,
 * add-query, queries, remove-query and update-check. Pages come from the test data in the source
 * tree. Ini files written to temporary directories point the marketplace hosts at a fixed local
 * address, an HttpTestServer, or the simulated market of the SavedQueries fixture. Bad usage exits
 * 2 with a message on standard error; most failures exit 1 and leave standard output empty.
 */
#include "services/PageFetcher.h"
#include "services/TextCleanup.h"
#include "store/DatabaseConnection.h"
#include "support/HttpTestServer.h"
#include "support/MarketSim.h"
#include "support/TestDatabase.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Path of a page in the cleanup test data of the source tree.
QString fixture(const char* name)
{
    return QStringLiteral(PEMVARO_SOURCE_DIR "/tests/data/cleanup/") + QLatin1StringView(name);
}

} // namespace

TEST(PemvaroTool, CleanPrintsThePageAsTheScannersReadIt)
{
    const ToolRun run = runTool({u"clean"_s, fixture("listing-row.html")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, QByteArray());
    // Compared byte for byte, so the tool writes the cleaned page without changing its encoding,
    // and nothing goes to standard error.
    EXPECT_EQ(run.output, QByteArray("<tr class=\"listing\">  "
                                     " <td class=\"title\">VW Golf \"Comfortline\" &amp; Navi</td>  "
                                     " <td class=\"price\">12.500 &euro;</td>  "
                                     " <td class=\"place\">M\xFCnchen, Stra&szlig;e \xFC"
                                     "ber Gr\xFCn</td>  "
                                     "</tr>  "));
}

TEST(PemvaroTool, CleanPassesEveryByteValueThrough)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QByteArray page;
    // Each of the 256 byte values, each followed by an entity.
    for (int c = 0; c < 256; ++c)
        page.append(static_cast<char>(c)).append("&nbsp;");
    const QString path = directory.filePath(u"page.html"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(page), page.size());
    file.close();

    QByteArray expected = page;
    // The expected bytes come from cleanPageText in this process, so the tool must do exactly what
    // the library call does.
    cleanPageText(expected);
    const ToolRun run = runTool({u"clean"_s, path});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, expected);
}

TEST(PemvaroTool, FailuresAndBadUsageSayWhy)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString missing = directory.filePath(u"missing.html"_s);
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    };
    // A missing file's message names its path and a directory cannot be read, both exiting 1. No
    // command, no file or a second file are usage errors with code 2, and an unknown command is
    // named in quotes.
    const std::vector<Case> cases = {
        {{u"clean"_s, missing}, 1, missing.toLocal8Bit()},
        {{u"clean"_s, directory.path()}, 1, "cannot read"},
        {{}, 2, "usage: pemvaro-tool COMMAND"},
        {{u"clean"_s}, 2, "usage: pemvaro-tool clean FILE"},
        {{u"clean"_s, missing, missing}, 2, "usage: pemvaro-tool clean FILE"},
        {{u"polish"_s}, 2, "unknown command \"polish\""},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
        // No failure writes anything to standard output.
        EXPECT_EQ(run.output, QByteArray()) << call;
    }
}

TEST(PemvaroTool, CleanReportsOutputThatCouldNotBeWritten)
{
    if (!QFile::exists(u"/dev/full"_s))
        GTEST_SKIP() << "no /dev/full here";
    // /dev/full accepts no write, so the tool has to notice the failed write and exit 1.
    const ToolRun run = runTool({u"clean"_s, fixture("listing-row.html")}, {.outputFile = u"/dev/full"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("cannot write")) << run.errors.toStdString();
}

TEST(PemvaroTool, HelpGoesToStandardOutput)
{
    // Asking for help is no error: it goes to standard output with code 0.
    const ToolRun run = runTool({u"--help"_s});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.contains("clean FILE"));
    EXPECT_EQ(run.errors, QByteArray());
}

TEST(PemvaroTool, FetchPrintsStatusLineAndSizeAndWithBodyTheBody)
{
    HttpTestServer server;
    // The body holds a CR LF, a zero byte and a high byte, so --body has to pass it on raw.
    QByteArray body = "<html>Gebrauchtwagen \xFC\r\n";
    body.append('\0').append("\xFF end</html>");
    server.setReply("/list", HttpTestServer::Reply::withBody("200 OK", body));
    server.setReply("/old", HttpTestServer::Reply::redirect("301 Moved Permanently", "/list"));
    server.setReply("/gone", HttpTestServer::Reply::withBody("410 Gone", "not here"));
    const QByteArray size = QByteArray::number(body.size());
    struct Case
    {
        QStringList arguments;
        QByteArray output;
    };
    // One tab-separated line gives status, status line and body size, and --body appends the body.
    // The option may stand before or after the address, and a redirect is followed to the final
    // page. A 410 shows size 0, since a non-2xx body is not kept.
    const std::vector<Case> cases = {
        {{u"fetch"_s, server.urlText("/list")}, "200\tHTTP/1.1 200 OK\t" + size + "\n"},
        {{u"fetch"_s, server.urlText("/list"), u"--body"_s}, "200\tHTTP/1.1 200 OK\t" + size + "\n" + body},
        {{u"fetch"_s, u"--body"_s, server.urlText("/old")}, "200\tHTTP/1.1 200 OK\t" + size + "\n" + body},
        {{u"fetch"_s, server.urlText("/gone"), u"--body"_s}, "410\tHTTP/1.1 410 Gone\t0\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << call;
        EXPECT_EQ(run.output, c.output) << call;
        EXPECT_EQ(run.errors, QByteArray()) << call;
    }
}

TEST(PemvaroTool, FetchSaysWhenNoResponseCameAndRejectsBadArguments)
{
    const QString refused = u"http://127.0.0.1:"_s + QString::number(HttpTestServer::unusedPort()) + u"/"_s;
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray output;
        QByteArray message;
    };
    // A fetch that got no answer still prints -1, an empty status line and size 0, but exits 1. A
    // file address fails the same way. An unknown option, a doubled --body or a second address are
    // usage errors.
    const std::vector<Case> cases = {
        {{u"fetch"_s, refused}, 1, "-1\t\t0\n", "no response from " + refused.toUtf8()},
        {{u"fetch"_s, u"file:///etc/hostname"_s, u"--body"_s}, 1, "-1\t\t0\n", "not an http or https address"},
        {{u"fetch"_s}, 2, "", "usage: pemvaro-tool fetch URL [--body]"},
        {{u"fetch"_s, refused, u"--head"_s}, 2, "", "usage: pemvaro-tool fetch URL [--body]"},
        {{u"fetch"_s, u"--body"_s, u"--body"_s}, 2, "", "usage: pemvaro-tool fetch URL [--body]"},
        {{u"fetch"_s, refused, refused}, 2, "", "usage: pemvaro-tool fetch URL [--body]"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call;
        EXPECT_EQ(run.output, c.output) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
    }
}

namespace {

QString mobilePage(const char* name)
{
    return QStringLiteral(PEMVARO_SOURCE_DIR "/tests/data/mobile/") + QLatin1StringView(name);
}

// A pemvaro.ini that points the Mobile host at a local address, as the tests and the demo do.
QString writeMobileConfig(const QTemporaryDir& directory)
{
    const QString path = directory.filePath(u"pemvaro.ini"_s);
    QFile file(path);
    // If the file cannot be opened nothing is written; the path is returned all the same.
    if (file.open(QIODevice::WriteOnly))
        file.write("[marketplaces]\nmobile_host = 127.0.0.1:8080\n");
    return path;
}

// One tab-separated line per listing, with an empty field where the page gives no value and detail
// addresses built on the configured host, then a next line with the address of the following
// results page.
const QByteArray kMobileResults =
    "listing\tVW Golf\tVW\t12500\t125000\t03/2005\t80331\t"
    "http://127.0.0.1:8080/fahrzeuge/showDetails.html?id=101&pageNumber=1\thttp://bilder.example/101.JPG\n"
    "listing\tOpel Astra K Sports Tourer\tOpel\t234567\t8900\t11/2019\t\t"
    "http://127.0.0.1:8080/fahrzeuge/showDetails.html?id=102&pageNumber=1\thttp://bilder.example/102.jpg\n"
    "listing\tMercedes-Benz C 200 T-Modell f\xC3\xBCr Kenner\tMercedes-Benz\t\t\t07/2012\t50667\t"
    "http://127.0.0.1:8080/fahrzeuge/showDetails.html?id=103&pageNumber=1\t\n"
    "next\thttp://127.0.0.1:8080/fahrzeuge/searchresults.html?page=2&sortOption.sortBy=creationTime\n";

} // namespace

TEST(PemvaroTool, ExtractPrintsTheListingsAndTheNextPage)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeMobileConfig(directory);
    const QString page = mobilePage("results.html");
    // Positional arguments and options in any order; --config works as a separate argument or with
    // =, and --watch does not change the output for this page.
    const std::vector<QStringList> calls = {
        {u"extract"_s, u"Mobile"_s, page, u"--config"_s, config},
        {u"extract"_s, u"--config"_s, config, u"Mobile"_s, page},
        {u"extract"_s, u"--watch"_s, u"Mobile"_s, u"--config="_s + config, page},
        {u"extract"_s, u"Mobile"_s, page, u"--config"_s, config, u"--watch"_s},
    };
    for (const QStringList& call : calls) {
        const ToolRun run = runTool(call);
        EXPECT_EQ(run.exitCode, 0) << call.join(u' ').toStdString();
        EXPECT_EQ(run.errors, QByteArray()) << call.join(u' ').toStdString();
        EXPECT_EQ(run.output, kMobileResults) << call.join(u' ').toStdString();
    }
}

TEST(PemvaroTool, ExtractPrintsTheMessagesInTheirPlace)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeMobileConfig(directory);
    const QByteArray next =
        "next\thttp://127.0.0.1:8080/fahrzeuge/searchresults.html?page=2&sortOption.sortBy=creationTime\n";
    const struct
    {
        const char* page;
        QByteArray output;
    } cases[] = {
        {"broken-row.html", "listing\tSkoda Octavia\tSkoda\t9990\t50000\t01/2015\t10115\t"
                            "http://127.0.0.1:8080/fahrzeuge/showDetails.html?id=201&pageNumber=1\t"
                            "http://bilder.example/201.JPG\n"
                            "message\tFehler: Car link not found\n" +
                                next},
        {"overflow.html", "message\tFehler: price \"2147483648\" not readable, listing skipped\n"
                          "listing\tPorsche 918\tPorsche\t2147483647\t50000\t01/2015\t10115\t"
                          "http://127.0.0.1:8080/fahrzeuge/showDetails.html?id=302&pageNumber=1\t"
                          "http://bilder.example/302.JPG\n" +
                              next},
    };
    // A row without its detail link leaves a message in its place among the listings. 2147483648
    // is one more than the largest 32-bit int, so that price is refused, while 2147483647 is kept.
    for (const auto& c : cases) {
        const ToolRun run = runTool({u"extract"_s, u"Mobile"_s, mobilePage(c.page), u"--config"_s, config});
        EXPECT_EQ(run.exitCode, 0) << c.page;
        EXPECT_EQ(run.output, c.output) << c.page;
    }
}

TEST(PemvaroTool, ExtractReadsTheConfigurationNamedByTheEnvironment)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No --config is given, so the tool must take the file named by PEMVARO_CONFIG.
    environment.insert(u"PEMVARO_CONFIG"_s, writeMobileConfig(directory));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-tool"),
                  {u"extract"_s, u"Mobile"_s, mobilePage("results.html")});
    // A tool that hangs fails the test after 30 s instead of blocking it.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), kMobileResults);
}

TEST(PemvaroTool, ExtractFailuresAndBadUsageSayWhy)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeMobileConfig(directory);
    const QString page = mobilePage("results.html");
    const QString missing = directory.filePath(u"missing.html"_s);
    const QString faulty = directory.filePath(u"faulty.ini"_s);
    QFile faultyFile(faulty);
    ASSERT_TRUE(faultyFile.open(QIODevice::WriteOnly));
    // A misspelled key; the error names the file it was read from.
    faultyFile.write("[marketplaces]\nmobile_hots = x\n");
    faultyFile.close();
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    };
    // Too few or too many positionals, a --config without its file, unknown options and a
    // marketplace in the wrong case are usage errors. A missing page and a faulty ini exit 1.
    const std::vector<Case> cases = {
        {{u"extract"_s, u"Mobile"_s}, 2, "usage: pemvaro-tool extract MARKETPLACE FILE"},
        {{u"extract"_s, u"Mobile"_s, page, page, u"--config"_s, config}, 2, "MARKETPLACE and FILE"},
        {{u"extract"_s, u"Mobile"_s, page, u"--config"_s}, 2, "--config needs a file"},
        {{u"extract"_s, u"Mobile"_s, page, u"--fast"_s}, 2, "unknown option \"--fast\""},
        {{u"extract"_s, u"mobile"_s, page}, 2, "unknown marketplace \"mobile\""},
        {{u"extract"_s, u"Mobile"_s, missing, u"--config"_s, config}, 1, "cannot read"},
        {{u"extract"_s, u"Mobile"_s, page, u"--config"_s, faulty}, 1, "faulty.ini"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, QByteArray()) << call;
    }
}

namespace {

// A pemvaro.ini that puts every marketplace on the test server.
QString writeConfigFor(const QTemporaryDir& directory, const HttpTestServer& server)
{
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    const QString path = directory.filePath(u"all.ini"_s);
    QFile file(path);
    // Every host key points at the server; the image hosts go to port 1 on localhost instead.
    if (file.open(QIODevice::WriteOnly))
        file.write("[marketplaces]\nmobile_host = " + host + "\nautoscout24_host = " + host +
                   "\nautobild_host = " + host + "\nautobild_image_host = localhost:1\npkw_host = " + host +
                   "\npkw_image_host = localhost:1\n");
    return path;
}

const QByteArray kNoVehicles = "message\tEs konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden "
                               "werden Bitte machen Sie weniger oder andere Angaben.\n";
// Printed when a count passes 1000: the probe accepts 1.000 and refuses 1.001.
const QByteArray kTooMany = "message\tEs wurden mehr als 1000 Fahrzeuge gefunden Grenzen Sie Ihre Suche weiter ein.\n";

} // namespace

TEST(PemvaroTool, ExtractReadsEveryMarketplace)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = directory.filePath(u"hosts.ini"_s);
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // No host is given for the marketplace of writeMobileConfig; only the other three are read
    // here.
    file.write("[marketplaces]\nautoscout24_host = 127.0.0.1:8080\nautobild_host = 127.0.0.1:8080\n"
               "autobild_image_host = bilder.example\npkw_host = 127.0.0.1:8080\npkw_image_host = bilder.example\n");
    file.close();
    const auto page = [](const char* marketplace) {
        return QStringLiteral(PEMVARO_SOURCE_DIR "/tests/data/") + QLatin1StringView(marketplace) + u"/results.html"_s;
    };
    // Detail and picture addresses are built on the configured host; the second listing has no
    // picture, so its last field is empty.
    const QByteArray golf = "listing\tVW Golf 1.6, Klima\tVW\t9990\t125000\t03/2005\t80331\t"
                            "http://127.0.0.1:8080/Details.aspx?id=1\thttp://127.0.0.1:8080/pictures/1.jpg\n";
    const QByteArray astra = "listing\tOpel Astra K\tOpel\t12500\t8900\t11/2019\t50667\t"
                             "http://127.0.0.1:8080/Details.aspx?id=2\t\n";
    const QByteArray scoutNext = "next\thttp://127.0.0.1:8080/List.aspx?results=80&sort=price&page=2\n";
    const struct
    {
        QStringList arguments;
        QByteArray output;
    } cases[] = {
        // Entries in number order; the unreadable ones are only reported on a watch pass, as in the window.
        {{u"Autoscout24"_s, page("autoscout24")}, golf + astra + scoutNext},
        {{u"Autoscout24"_s, page("autoscout24"), u"--watch"_s},
         golf + "message\tFehler: entry 1 has 7 fields, listing skipped\n" + astra +
             "message\tFehler: price \"Preis auf Anfrage\" not readable, listing skipped\n" + scoutNext},
        // The title runs to the comma, and the price pattern takes "1.6," when the block shows no price.
        {{u"Autobild"_s, page("autobild")},
         "listing\tVW Golf 1.6\tVW\t12345\t98765\t05/2004\t12345\thttp://127.0.0.1:8080/autobild/detail.htm?id=11\t"
         "http://bilder.example/pictures/11.jpg\n"
         "listing\tGolf 1.6\tGolf\t1\t850\t01/2011\t\thttp://127.0.0.1:8080/autobild/detail.htm?id=12\t\n"
         "next\thttp://127.0.0.1:8080/autobild/gotosearch.htm?marke=VW&page=3\n"},
        {{u"Pkw"_s, page("pkw")},
         "listing\tOpel Astra 1.4\tOpel\t7950\t123456\t03/05\t12345\thttp://127.0.0.1:8080/fahrzeug/21\t"
         "http://bilder.example/pictures/21.jpg\n"
         "listing\tFiat Panda\tFiat\t\t\t\t-12345\thttp://127.0.0.1:8080/fahrzeug/22\t\n"
         "next\thttp://127.0.0.1:8080/fahrzeugsuche/3?sort=created_at\n"},
    };
    for (const auto& c : cases) {
        // --config stands before the marketplace and the file in every case.
        const ToolRun run = runTool(QStringList{u"extract"_s, u"--config"_s, config} + c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, 0) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, c.output) << call;
    }
}

TEST(PemvaroTool, ProbePrintsTheMessagesTheProposalsAndTheVerdict)
{
    HttpTestServer server;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeConfigFor(directory, server);
    const QByteArray base = server.url("/");
    // Sets a reply for the target and returns its full address, so each case names the page it
    // serves.
    const auto page = [&server](const QByteArray& target, const QByteArray& body, const QByteArray& status = "200 OK") {
        server.setReply(target, HttpTestServer::Reply::withBody(status, body));
        return server.url(target);
    };
    struct Case
    {
        const char* marketplace;
        QByteArray url;
        QByteArray output;
    };
    // Counts up to 1000 are accepted, thousands separator included, and 1001 is refused with the
    // too-many message. No hit or a 404 gives the investigate message and the no-vehicles one. A
    // linked refinement search becomes the search address, resolved on the server, with &amp;
    // unescaped. An unknown address is refused.
    const std::vector<Case> cases = {
        {"Pkw", page("/fahrzeugsuche/1?a=87", "<h1>87 Fahrzeuge</h1>"),
         "searchurl\t" + server.url("/fahrzeugsuche/1?a=87") + "\naccepted\n"},
        {"Pkw", page("/fahrzeugsuche/1?a=1000", "<h1>1.000 Fahrzeuge</h1>"),
         "searchurl\t" + server.url("/fahrzeugsuche/1?a=1000") + "\naccepted\n"},
        {"Pkw", page("/fahrzeugsuche/1?a=1001", "<h1>1.001 Fahrzeuge</h1>"), kTooMany + "searchurl\t\nrefused\n"},
        {"Autobild", page("/quicksearch.htm?a=0", "<p>Keine Treffer</p>"),
         "message\tInvestigate: No hit\n" + kNoVehicles + "searchurl\t\nrefused\n"},
        {"Autobild", page("/quicksearch.htm?a=12", "<b>12</b> Inserate"),
         "searchurl\t" + server.url("/quicksearch.htm?a=12") + "\naccepted\n"},
        {"Autobild", page("/quicksearch.htm?gone", "", "404 Not Found"),
         "message\tInvestigate: No hit\n" + kNoVehicles + "searchurl\t\nrefused\n"},
        {"Autoscout24",
         page("/List.aspx?m=9", R"(<span id="ctl00_ctl00_decoratedArea_contentArea_searchSummary_make">VW, Golf</span>)"
                                R"(<a href="Search.aspx?m=9&amp;x=1">Suche verfeinern</a>)"),
         "summary\t>VW, Golf<\nsearchurl\t" + base + "Search.aspx?m=9&x=1\naccepted\n"},
        {"Autoscout24", server.url("/List.aspx?missing"),
         "message\tInvestigate: Cannot access autoscout: " + server.url("/List.aspx?missing") + "\nrefused\n"},
        {"Mobile",
         page("/fahrzeuge/search.html?isSearchRequest=true",
              R"(<a class="popupSelectLink">Golf</a><a href="searchresults.html?a=1">Suche verfeinern</a>)"),
         "summary\t>Golf<\nsearchurl\t" + base + "fahrzeuge/searchresults.html?a=1\naccepted\n"},
        {"Mobile", server.url("/fahrzeuge/missing"), "refused\n"},
    };
    // A refused search still exits 0: the verdict is output, not a failure.
    for (const Case& c : cases) {
        const ToolRun run = runTool(
            {u"probe"_s, QString::fromLatin1(c.marketplace), QString::fromLatin1(c.url), u"--config"_s, config});
        const std::string call = std::string(c.marketplace) + " " + c.url.toStdString();
        EXPECT_EQ(run.exitCode, 0) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, c.output) << call;
    }
}

TEST(PemvaroTool, ProbeFailuresAndBadUsageSayWhy)
{
    HttpTestServer server;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeConfigFor(directory, server);
    // An empty count in bold and a page with no number at all: the check cannot read a count,
    // exits 1 and says so.
    server.setReply("/quicksearch.htm", HttpTestServer::Reply::withBody("200 OK", "<b></b> Inserate"));
    server.setReply("/fahrzeugsuche/1", HttpTestServer::Reply::withBody("200 OK", "Alle Fahrzeuge"));
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray message;
    };
    // Unreadable counts exit 1; a missing address, a marketplace in the wrong case and an unknown
    // option are usage errors.
    const std::vector<Case> cases = {
        {{u"probe"_s, u"Autobild"_s, server.urlText("/quicksearch.htm"), u"--config"_s, config}, 1, "count"},
        {{u"probe"_s, u"Pkw"_s, server.urlText("/fahrzeugsuche/1"), u"--config"_s, config}, 1, "count"},
        {{u"probe"_s, u"Pkw"_s}, 2, "usage: pemvaro-tool probe MARKETPLACE URL"},
        {{u"probe"_s, u"pkw"_s, server.urlText("/"), u"--config"_s, config}, 2, "unknown marketplace \"pkw\""},
        {{u"probe"_s, u"Pkw"_s, server.urlText("/"), u"--quick"_s}, 2, "unknown option \"--quick\""},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, QByteArray()) << call;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// True when built with AddressSanitizer, detected by GCC's macro or Clang's __has_feature; it
// decides whether the address-space limit below is set.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(PemvaroTool, InputLargerThanAPageIsRefusedWithoutReadingIt)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString config = writeMobileConfig(directory);
    // resize gives the file its size without writing content, so large inputs cost no writing
    // time.
    const auto sparseFile = [&](const QString& name, qint64 size) {
        const QString path = directory.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return path;
    };
    // 65 MiB, one MiB over the limit.
    const QString tooLarge = sparseFile(u"65mib.html"_s, 65 * 1024 * 1024);
    // Exactly the limit, which must still be read and extracted.
    const QString largest = sparseFile(u"64mib.html"_s, kMaxPageBody);
    const QString fifo = directory.filePath(u"fifo"_s);
    // A named pipe that nothing writes to.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // 64 MiB is 64 × 1024 × 1024 = 67108864 bytes.
    const QByteArray limit = " is larger than 64 MiB (67108864 bytes)";
    struct Case
    {
        QStringList arguments;
        // Standard input is a pipe an endless writer fills.
        bool endlessInput;
        int exitCode;
        QByteArray message;
    };
    // Oversized files, /dev/zero, which never ends, and an endless standard input are all refused
    // with the path and the limit. The largest allowed file and the unwritten pipe both succeed.
    const std::vector<Case> cases = {
        {{u"clean"_s, tooLarge}, false, 1, tooLarge.toUtf8() + limit},
        {{u"extract"_s, u"Mobile"_s, tooLarge, u"--config"_s, config}, false, 1, tooLarge.toUtf8() + limit},
        {{u"clean"_s, u"/dev/zero"_s}, false, 1, "/dev/zero" + limit},
        {{u"extract"_s, u"Mobile"_s, u"/dev/zero"_s, u"--config"_s, config}, false, 1, "/dev/zero" + limit},
        {{u"clean"_s, u"/dev/stdin"_s}, true, 1, "/dev/stdin" + limit},
        {{u"extract"_s, u"Mobile"_s, largest, u"--config"_s, config}, false, 0, ""},
        // Nothing writes to it: it reads as empty rather than waiting for a writer.
        {{u"clean"_s, fifo}, false, 0, ""},
    };
    for (const Case& c : cases) {
        const std::string call = c.arguments.join(u' ').toStdString();
        QProcess writer;
        QProcess tool;
        // Reading all of an endless input would run into this long before it ended. Not under AddressSanitizer:
        // its shadow memory alone reserves far more address space (the normal build runs the same cases limited).
        if (!kAddressSanitizer)
            tool.setChildProcessModifier([] {
                // One GiB of address space for the tool.
                const rlimit addressSpace{1024L * 1024 * 1024, 1024L * 1024 * 1024};
                ::setrlimit(RLIMIT_AS, &addressSpace);
            });
        if (c.endlessInput) {
            // The writer's standard output feeds the tool's standard input.
            writer.setStandardOutputProcess(&tool);
            writer.start(u"yes"_s, {});
            ASSERT_TRUE(writer.waitForStarted()) << call;
        }
        tool.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-tool"), c.arguments);
        ASSERT_TRUE(tool.waitForFinished(30000)) << call;
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit) << call;
        EXPECT_EQ(tool.exitCode(), c.exitCode) << call;
        const QByteArray errors = tool.readAllStandardError();
        EXPECT_TRUE(errors.contains(c.message)) << call << ": " << errors.toStdString();
        // Only failing cases require an empty standard output.
        if (c.exitCode != 0) {
            EXPECT_EQ(tool.readAllStandardOutput(), QByteArray()) << call;
        }
        if (c.endlessInput) {
            EXPECT_TRUE(writer.waitForFinished(10000)) << call; // ended by the closed pipe
        }
    }
}

TEST(PemvaroTool, AConfigurationNamedOnTheCommandLineMustExist)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString absent = directory.filePath(u"absent.ini"_s);
    // Standard error is compared whole, so the message must be exactly this line after the
    // program's prefix.
    const QByteArray said = absent.toUtf8() + ": the file does not exist\n";
    struct Case
    {
        const char* program;
        QStringList arguments;
        QByteArray errors;
    };
    const std::vector<Case> cases = {
        {"pemvaro-watch",
         {u"--db"_s, directory.filePath(u"fahrzeug.fdb"_s), u"--interval"_s, u"1"_s, u"--config"_s, absent},
         "pemvaro-watch: " + said},
        {"pemvaro-tool",
         {u"extract"_s, u"Mobile"_s, mobilePage("results.html"), u"--config"_s, absent},
         "pemvaro-tool extract: " + said},
        {"pemvaro-tool",
         {u"probe"_s, u"Mobile"_s, u"http://127.0.0.1:1/fahrzeuge/search.html"_s, u"--config="_s + absent},
         "pemvaro-tool probe: " + said},
        {"pemvaro-tool", {u"update-check"_s, u"--config"_s, absent}, "pemvaro-tool update-check: " + said},
    };
    for (const Case& c : cases) {
        const std::string call = std::string(c.program) + " " + c.arguments.join(u' ').toStdString();
        QProcess process;
        process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/") + QLatin1StringView(c.program), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000)) << call;
        EXPECT_EQ(process.exitCode(), 1) << call;
        EXPECT_EQ(process.readAllStandardError(), c.errors) << call;
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray()) << call;
    }
    // None of the programs creates the missing file.
    EXPECT_FALSE(QFile::exists(absent));
}

namespace {

// Saved queries of a fresh database, made by pemvaro-tool against the simulated marketplaces.
class SavedQueries : public FreshDatabaseTest
{
protected:
    // Starts the simulated market with a seed and 30 listings, then writes a pemvaro.ini that
    // sends every marketplace and image host there.
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        ASSERT_TRUE(m_market.start({u"--seed"_s, u"5"_s, u"--listings"_s, u"30"_s}));
        m_config = m_dir.filePath(u"pemvaro.ini"_s);
        QFile ini(m_config);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            u"[marketplaces]\nmobile_host = %1\nautoscout24_host = %1\nautobild_host = %1\npkw_host = %1\n"
            u"autobild_image_host = %2\npkw_image_host = %2\n"_s.arg(m_market.hostName(), m_market.imageHostName())
                .toLatin1());
    }

    // --db is placed last, so every command runs on the fixture's database.
    ToolRun tool(const QStringList& arguments) const { return runTool(arguments + QStringList{u"--db"_s, m_path}); }

    QString address(const QString& target) const { return u"http://"_s + m_market.hostName() + target; }

    // The columns of the QUERIES rows, NULL written as such, in the order of the query list.
    QList<QStringList> storedQueries() const
    {
        QList<QStringList> rows;
        // Opened under its own name; the query lives in the inner block so it is gone before the
        // connection is closed.
        QSqlDatabase db = DatabaseConnection::open(u"look"_s, m_path);
        {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(u"select ID, BOERSE, URL, EMAILNOTIF, SMSNOTIF, BESCHREIBUNG, ACTIVE, SITE_ID, "
                               u"SEARCHURL, STATUS from QUERIES order by BESCHREIBUNG, ID"_s));
            while (q.next()) {
                QStringList row;
                for (int column = 0; column < q.record().count(); ++column)
                    row << (q.value(column).isNull() ? u"NULL"_s : q.value(column).toString());
                rows << row;
            }
        }
        DatabaseConnection::close(db);
        return rows;
    }

    // The first column of the first row as an int, or -1 when the statement fails or returns no
    // row.
    int scalar(const QString& statement) const
    {
        QSqlDatabase db = DatabaseConnection::open(u"count"_s, m_path);
        int value = -1;
        {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                value = q.value(0).toInt();
        }
        DatabaseConnection::close(db);
        return value;
    }

    MarketSim m_market{QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-marketsim"_s};
    QString m_config;
};

} // namespace

TEST_F(SavedQueries, AnAddedQueryIsTheRowNewQueryStoresAndIsListedWatchedAndRemoved)
{
    // The proposed description when the check gives no summary: today in the system locale's short
    // date format.
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    const QString mobile = address(u"/fahrzeuge/searchresults.html?isSearchRequest=true&sortOption.sortBy=price."
                                   u"consumerGrossEuro&sortOption.sortOrder=ASCENDING&make=&maxPrice="_s);
    const QString scoutQuery = u"?results=20&sort=price&desc=0&make=&model=&priceto="_s;
    const QString bild = u"/quicksearch.htm?hersteller=&preis_bis="_s;
    const QString pkw = address(u"/fahrzeugsuche?sort=price&hersteller=&preis_bis="_s);
    // What New Query stores after its editor captured the same search: the address as the check rewrote it (Autobild
    // without "/autobild", as its scanner starts), the check's search address, the description given or else the
    // proposed one (the check's summary, or today's date), inactive, no status.
    const struct
    {
        QString marketplace;
        QString url;
        QStringList options;
        QStringList row; // BOERSE to STATUS
    } cases[] = {
        {u"Mobile"_s,
         mobile,
         {u"--email"_s, u"kaeufer@example.org"_s},
         {u"Mobile"_s, mobile, u"kaeufer@example.org"_s, u"NULL"_s, u">30 Treffer<"_s, u"0"_s, u"1"_s, mobile,
          u"NULL"_s}},
        {u"Autoscout24"_s,
         address(u"/List.aspx"_s + scoutQuery),
         {},
         {u"Autoscout24"_s, address(u"/List.aspx"_s + scoutQuery), u""_s, u"NULL"_s, u">Alle Marken<"_s, u"0"_s, u"2"_s,
          address(u"/Search.aspx"_s + scoutQuery), u"NULL"_s}},
        {u"Autobild"_s,
         address(u"/autobild"_s + bild),
         {},
         {u"Autobild"_s, address(bild), u""_s, u"NULL"_s, today, u"0"_s, u"3"_s, address(bild), u"NULL"_s}},
        {u"Pkw"_s,
         pkw,
         {u"--description="_s + u"Kombis f\u00fcr Pkw"_s},
         {u"Pkw"_s, pkw, u""_s, u"NULL"_s, u"Kombis f\u00fcr Pkw"_s, u"0"_s, u"4"_s, pkw, u"NULL"_s}},
    };
    QList<QStringList> expected;
    for (const auto& c : cases) {
        const ToolRun run =
            tool(QStringList{u"add-query"_s, c.marketplace, c.url, u"--config"_s, m_config} + c.options);
        EXPECT_EQ(run.exitCode, 0) << qPrintable(c.marketplace) << ": " << run.errors.toStdString();
        // IDs are given in the order of adding, 1 to 4, and printed after "added".
        EXPECT_EQ(run.output, "added\t" + QByteArray::number(expected.size() + 1) + "\n") << qPrintable(c.marketplace);
        EXPECT_EQ(run.errors, QByteArray()) << qPrintable(c.marketplace);
        expected << QStringList{QString::number(expected.size() + 1)} + c.row;
    }
    // Sorted as storedQueries orders: by description, index 5 after the ID, then by ID.
    std::sort(expected.begin(), expected.end(), [](const QStringList& a, const QStringList& b) {
        return a[5] != b[5] ? a[5] < b[5] : a[0].toInt() < b[0].toInt();
    });
    EXPECT_EQ(storedQueries(), expected);

    QByteArray listed;
    for (const QStringList& row : std::as_const(expected))
        listed += QStringList{row[0], row[1], row[5], QString(), row[2]}.join(u'\t').toUtf8() + '\n';
    ToolRun run = tool({u"queries"_s});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, listed);

    QProcess watch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A settings file of its own in the fixture's directory.
    environment.insert(u"PEMVARO_SETTINGS"_s, m_dir.filePath(u"settings.json"_s));
    watch.setProcessEnvironment(environment);
    // One pass with a 1 s interval and quiet output, so the process ends by itself.
    watch.start(
        QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-watch"),
        {u"--db"_s, m_path, u"--config"_s, m_config, u"--passes"_s, u"1"_s, u"--interval"_s, u"1"_s, u"--quiet"_s});
    ASSERT_TRUE(watch.waitForFinished(60000));
    EXPECT_EQ(watch.exitCode(), 0);
    // Every one of the four saved queries was scanned, marked done, and found listings.
    EXPECT_TRUE(watch.readAllStandardError().contains("watching 4 queries"));
    EXPECT_EQ(scalar(u"select count(*) from QUERIES where STATUS = 'Done!'"_s), 4);
    EXPECT_EQ(scalar(u"select count(distinct QUERYID) from FAHRZEUG"_s), 4);
    const int listings = scalar(u"select count(*) from FAHRZEUG where QUERYID = 1"_s);
    EXPECT_GT(listings, 0);

    // Delete takes the row alone: what the query found stays.
    run = tool({u"remove-query"_s, u"1"_s});
    // Removing prints the ID; the query's listings stay in FAHRZEUG.
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output, "removed\t1\n");
    EXPECT_EQ(scalar(u"select count(*) from QUERIES where ID = 1"_s), 0);
    EXPECT_EQ(scalar(u"select count(*) from QUERIES"_s), 3);
    EXPECT_EQ(scalar(u"select count(*) from FAHRZEUG where QUERYID = 1"_s), listings);
    EXPECT_FALSE(tool({u"queries"_s}).output.contains("\tMobile\t"));

    // The same ID a second time is a failure that names it and changes nothing.
    run = tool({u"remove-query"_s, u"1"_s});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("no saved query with the ID 1")) << run.errors.toStdString();
    EXPECT_EQ(run.output, QByteArray());
    EXPECT_EQ(scalar(u"select count(*) from QUERIES"_s), 3);
}

TEST_F(SavedQueries, ARefusedOrFailedSearchStoresNothing)
{
    HttpTestServer server;
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // This page shows no count, so the case on this server fails when the count is read.
    server.setReply("/fahrzeugsuche/1", HttpTestServer::Reply::withBody("200 OK", "Alle Fahrzeuge"));
    const QString onServer = writeConfigFor(directory, server);
    // An ini whose only host is a port nothing listens on.
    const QString deadHost = directory.filePath(u"dead.ini"_s);
    const QString dead = u"127.0.0.1:"_s + QString::number(HttpTestServer::unusedPort());
    QFile ini(deadHost);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[marketplaces]\nmobile_host = " + dead.toLatin1() + "\n");
    ini.close();
    const QString mobileAt = u"/fahrzeuge/searchresults.html?isSearchRequest=true"_s;
    struct Case
    {
        QStringList arguments;
        int exitCode;
        QByteArray output;
        QByteArray message;
    };
    // Empty searches are refused with exit 1, and a page that is no result page or an unreachable
    // host is refused too. An unreadable count or a missing database fails. Missing arguments, a
    // marketplace in the wrong case and a --description without text are usage errors.
    const std::vector<Case> cases = {
        {{u"Pkw"_s, address(u"/fahrzeugsuche?sort=price&hersteller=Lada"_s), u"--config"_s, m_config},
         1,
         kNoVehicles + "refused\n",
         ""},
        {{u"Autobild"_s, address(u"/autobild/quicksearch.htm?hersteller=Lada"_s), u"--config"_s, m_config},
         1,
         kNoVehicles + "refused\n",
         ""},
        // An address the query editor lets the user browse on is checked by no one.
        {{u"Mobile"_s, address(u"/fahrzeuge/search.html"_s), u"--config"_s, m_config},
         1,
         "refused\n",
         "is no Mobile result page"},
        {{u"Mobile"_s, u"http://"_s + dead + mobileAt, u"--config"_s, deadHost},
         1,
         "refused\n",
         "no response from http://" + dead.toLatin1()},
        {{u"Pkw"_s, server.urlText("/fahrzeugsuche/1"), u"--config"_s, onServer}, 1, "", "count"},
        {{u"Pkw"_s, address(u"/fahrzeugsuche"_s), u"--config"_s, m_config, u"--db"_s, m_dir.filePath(u"none.fdb"_s)},
         1,
         "",
         "none.fdb"},
        {{u"Pkw"_s}, 2, "", "usage: pemvaro-tool add-query MARKETPLACE URL"},
        {{u"pkw"_s, address(u"/fahrzeugsuche"_s)}, 2, "", "unknown marketplace \"pkw\""},
        {{u"Pkw"_s, address(u"/fahrzeugsuche"_s), u"--description"_s}, 2, "", "--description needs a text"},
    };
    for (const Case& c : cases) {
        // --db first: a case that names its own one later wins.
        const ToolRun run = runTool(QStringList{u"add-query"_s, u"--db"_s, m_path} + c.arguments);
        const std::string call = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << call << ": " << run.errors.toStdString();
        EXPECT_EQ(run.output, c.output) << call;
        EXPECT_TRUE(run.errors.contains(c.message)) << call << ": " << run.errors.toStdString();
    }
    // No case, refused, failed or misused, added a row.
    EXPECT_EQ(scalar(u"select count(*) from QUERIES"_s), 0);
}
