// pemvaro-watch: watches the saved queries of a listing database without a window, exactly as the
// window's Start does, and prints one line per new listing.

#include "ConsoleScannerHost.h"
#include "scanners/ScannerFactory.h"
#include "scanners/ScannerThread.h"
#include "scanners/SharedStoredListings.h"
#include "services/PemvaroConfig.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/SearchLock.h"
#include "store/Statements.h"
#include "store/Windows1252.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::atomic<int> g_signals{0};
// The handler tells the main thread through a pipe: writing is among the little a handler may do, and the main
// thread then sleeps until it is told instead of looking every few milliseconds.
int g_signalPipe[2] = {-1, -1};

// The first SIGINT or SIGTERM asks the scanners to stop; the second ends the process at once.
// Every listing is committed as it is stored, so ending at once loses nothing stored.
extern "C" void onSignal(int)
{
    if (g_signals.fetch_add(1) >= 1)
        std::_Exit(130);
    const char told = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &told, 1);
}

// A line on standard error after the program's name: errors, and what a caller may wait for.
void tell(const QString& text)
{
    std::fprintf(stderr, "pemvaro-watch: %s\n", text.toUtf8().constData());
}

struct SavedQuery
{
    QString description;
    QString marketplace;
    QByteArray url;
    int id = 0;
};

// Takes the search lock before anything is written: a second search must leave the first one's
// queries as they are.
std::vector<SavedQuery> savedQueries(const QString& databasePath, SearchLock& searchLock)
{
    // Opened first, so that a wrong --db is reported as such and gets no lock file beside it.
    QSqlDatabase db = DatabaseConnection::open(u"pemvaro-watch"_s, databasePath);
    std::vector<SavedQuery> queries;
    try {
        searchLock.acquire(databasePath);
    } catch (...) {
        DatabaseConnection::close(db);
        throw;
    }
    {
        QSqlQuery inactive(db);
        if (!inactive.exec(u"update QUERIES set ACTIVE = 0"_s))
            throw DatabaseError(inactive.lastError());
        QSqlQuery rows(db);
        if (!rows.exec(u"select BESCHREIBUNG, BOERSE, URL, ID from QUERIES order by "_s + Statements::kQueriesOrder))
            throw DatabaseError(rows.lastError());
        while (rows.next())
            queries.push_back({rows.value(0).toString(), rows.value(1).toString(),
                               Windows1252::encode(rows.value(2).toString()),
                               rows.value(3).isNull() ? 0 : rows.value(3).toInt()});
    }
    DatabaseConnection::close(db);
    return queries;
}

constexpr int kBadUsage = 2;

// A fault of the command line: said with a pointer to the help, and the status for it.
int badUsage(const QString& text)
{
    tell(text + u"; try --help"_s);
    return kBadUsage;
}

// The parser's complaint in the words of the program's other messages.
QString parseError(const QCommandLineParser& parser)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return u"unknown option "_s + (unknown.first().size() == 1 ? u"-"_s : u"--"_s) + unknown.first();
    QString text = parser.errorText();
    if (text.endsWith(u'.'))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

// The window's search-interval box takes 0 to 1000 seconds; a stored value outside (written by
// hand, or by an older program) is taken as the box would show it.
constexpr int kLongestStoredInterval = 1000;

int defaultInterval()
{
    bool ok = false;
    const int stored = SettingsStore().readSetting(SettingsKeys::Idletime).toInt(&ok);
    return ok ? std::clamp(stored, 0, kLongestStoredInterval) : 10;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"pemvaro-watch"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Watches the saved queries of a Pemvaro database and prints new listings."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions({
        {u"db"_s, u"The listing database (default: fahrzeug.fdb beside the program)."_s, u"file"_s},
        {u"config"_s, u"The configuration (default: pemvaro.ini beside the program)."_s, u"file"_s},
        {u"interval"_s, u"Seconds between two passes (default: the stored setting, or 10)."_s, u"seconds"_s},
        {u"passes"_s, u"End after this many passes of every query (default: until stopped)."_s, u"n"_s},
        {u"quiet"_s, u"Leave out the scanners' progress messages."_s},
    });
    // Parsed rather than processed: every fault of the command line ends with the same status, 2, and says so in
    // the same words.
    if (!parser.parse(QCoreApplication::arguments()))
        return badUsage(parseError(parser));
    if (parser.isSet(help) || parser.isSet(u"help-all"_s))
        parser.showHelp();
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return badUsage(u"unexpected argument \"%1\""_s.arg(parser.positionalArguments().first()));

    bool ok = true;
    const int interval = parser.isSet(u"interval"_s) ? parser.value(u"interval"_s).toInt(&ok) : defaultInterval();
    if (!ok || interval < 0)
        return badUsage(u"--interval wants a number of seconds"_s);
    const int passes = parser.isSet(u"passes"_s) ? parser.value(u"passes"_s).toInt(&ok) : 0;
    if (!ok || (parser.isSet(u"passes"_s) && passes < 1))
        return badUsage(u"--passes wants a number of passes, 1 or more"_s);

    PemvaroConfig config;
    std::vector<SavedQuery> queries;
    const QString databasePath =
        parser.isSet(u"db"_s) ? parser.value(u"db"_s) : DatabaseConnection::defaultDatabasePath();
    // Held until the process ends: the kernel lets go of it whichever way that happens.
    SearchLock searchLock;
    try {
        config = parser.isSet(u"config"_s) ? PemvaroConfig::loadGiven(parser.value(u"config"_s))
                                           : PemvaroConfig::load(PemvaroConfig::defaultPath());
        const QString configPath = parser.isSet(u"config"_s) ? parser.value(u"config"_s) : PemvaroConfig::defaultPath();
        if (const QString warning = PemvaroConfig::permissionWarning(configPath, config); !warning.isEmpty())
            tell(warning);
        queries = savedQueries(databasePath, searchLock);
        ConnectionPool::instance().setDatabasePath(databasePath);
        ConnectionPool::instance().fillPool();
    } catch (const std::exception& e) {
        tell(QString::fromStdString(e.what()));
        return 1;
    }

    // Installed before any scanner runs, so that an early Ctrl+C already stops them cleanly.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        tell(u"cannot set up the handling of Ctrl+C: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno))));
        ConnectionPool::instance().closePool();
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ConsoleScannerHost host(config.mail, interval, parser.isSet(u"quiet"_s));
    int running = 0;
    bool anyEndedThroughError = false;
    const auto storedListings = std::make_shared<SharedStoredListings>();
    for (std::size_t row = 0; row < queries.size(); ++row) {
        const SavedQuery& query = queries[row];
        std::unique_ptr<ScannerThread> scanner =
            createScanner({query.marketplace, query.url, static_cast<int>(row) + 1, query.id}, config, host,
                          ConnectionPool::instance());
        if (!scanner) {
            tell(u"\"%1\" is skipped: %2"_s.arg(query.description, whyNoScanner(query.marketplace)));
            continue;
        }
        scanner->setPassLimit(passes);
        scanner->shareStoredListings(storedListings);
        ScannerThread* started = scanner.release();
        QObject::connect(started, &QThread::finished, &app, [&running, &anyEndedThroughError, started, query] {
            // The scanner's own report of the error is left out by the host: this line says it once, with the query.
            if (started->endedThroughError()) {
                tell(u"\"%1\" (%2) ended through an error: %3"_s.arg(query.description, query.marketplace,
                                                                     started->errorReason()));
                anyEndedThroughError = true;
            }
            started->deleteLater();
            if (--running == 0)
                QCoreApplication::quit();
        });
        started->start();
        ++running;
    }
    if (running == 0) {
        tell(u"no saved query can be watched; save one with pemvaro-tool add-query MARKETPLACE URL "
             u"(pemvaro-tool queries lists the saved queries)"_s);
        ConnectionPool::instance().closePool();
        return 1;
    }

    // A Ctrl+C that came before the event loop runs is in the pipe already and seen at its start.
    QSocketNotifier signalled(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, [&host] {
        char told = 0;
        while (::read(g_signalPipe[0], &told, 1) == 1) {
        }
        host.stop.request();
    });
    // Always said, also when quiet: a caller that wants to stop the watch cleanly waits for this line.
    tell((running == 1 ? u"watching 1 query"_s : u"watching %1 queries"_s.arg(running)) +
         u" every %1 s; Ctrl+C stops"_s.arg(interval));

    app.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ConnectionPool::instance().closePool();
    return anyEndedThroughError ? 1 : 0;
}
