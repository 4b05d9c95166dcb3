#include "ScannerThread.h"

#include "scanners/PageMemory.h"
#include "scanners/ScannerHost.h"
#include "scanners/SharedStoredListings.h"
#include "store/ColumnWidths.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/ListingRecord.h"
#include "store/PooledConnection.h"
#include "store/Statements.h"
#include "store/UnflushedCommits.h"
#include "store/Windows1252.h"
#include "store/WriteTurn.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString kInitialising = u"Initialising..."_s;
const QString kScanning = u"Scanning..."_s;
const QString kDone = u"Done!"_s;

// A picture is kept in the row only when it is this small; a larger one is not read further.
constexpr qsizetype kPictureLimit = 10000;

// The scanner ends at a stop check; the walk unwinds to run() through this.
struct StopSeen
{
};

} // namespace

// Everything a scanner holds while it runs: its connection, its query, the listings it knows, its
// fetch buffer and the state of the current pass.
class ScannerThread::Walk : public ExtractionSink, public PageSource
{
public:
    Walk(ScannerThread& scanner, QSqlDatabase& db)
        : m_scanner(scanner), m_rules(*scanner.m_rules), m_settings(m_rules.settings()), m_host(scanner.m_host),
          m_db(db), m_fetchOptions(scanner.m_fetchOptions), m_backoff(scanner.m_retryPolicy),
          m_passBackoff(scanner.m_retryPolicy)
    {
        // A stop cancels the fetch under way rather than waiting for a slow server.
        m_fetchOptions.cancelled = [this] { return stopRequested(); };
        m_pictureOptions = m_fetchOptions;
        m_pictureOptions.maxBody = kPictureLimit;
    }

    void run();

    // ExtractionSink
    bool listing(ScannedListing&& listing) override;
    void message(const QByteArray& text) override;
    // PageSource: every download of the scanner goes through its one buffer.
    int fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine) override;

    void writeStatus(const QString& status);
    void reportProgress();

private:
    void findQuery();
    void pageSteps();
    void doneSteps();
    void stopCheck();
    void startPass(const QByteArray& startUrl);
    void keepOneBuffer();
    void releasePageMemory();
    bool nextPageWasRead();
    // Waits for delay; false when a stop came first.
    bool waitUnlessStopped(std::chrono::milliseconds delay);
    // What a stop seen while waiting does: the same as the stop check the scanner would meet next.
    [[noreturn]] void stopWhileWaiting();
    void reportFetchFailure(int status, const QString& reason);
    bool checksBeforeRequest() const
    {
        return m_settings.stopChecks == MarketplaceSettings::StopChecks::BeforePageRequestAndListing;
    }
    bool stopRequested() const { return m_host.stopRequested(); }
    void waitBeforeRetry(const QString& reason);
    ListingRecord recordOf(const ScannedListing& listing) const;
    void fillInDetails(const ScannedListing& listing, ListingRecord& record, qint64 id);
    void pictureRule(const ScannedListing& listing, ListingRecord& record);

    ScannerThread& m_scanner;
    const MarketplaceRules& m_rules;
    const MarketplaceSettings& m_settings;
    ScannerHost& m_host;
    QSqlDatabase& m_db;

    qint64 m_queryKey = 0; // QUERIES.ID of the row at the scanner's record number
    QString m_recipients;  // EMAILNOTIF of that row
    QByteArray m_marketplace;
    KnownListings m_known;
    FetchOptions m_fetchOptions;
    FetchOptions m_pictureOptions;
    FetchBuffer m_buffer;
    QByteArray m_pageUrl;
    QByteArray m_pageText;
    QString m_scannerMessage;
    QString m_writtenStatus; // what this scanner last wrote into STATUS
    WalkState m_walk;
    RetryBackoff m_backoff;       // a failed page of the pass
    RetryBackoff m_passBackoff;   // a pass that read no page
    QSet<QByteArray> m_pagesRead; // result pages read in this pass, as requested
    int m_pagesRequested = 0;
    bool m_lastListingKnown = false;
    bool m_stopHandingListings = false;
};

// ---- start and passes ---------------------------------------------------------------------------

void ScannerThread::Walk::run()
{
    m_marketplace = Windows1252::encode(m_settings.name);
    findQuery();
    if (m_scanner.m_storedListings)
        m_known.start(m_db, *m_scanner.m_storedListings);
    else
        m_known.load(m_db);
    const QByteArray startUrl = m_rules.startAddress(m_scanner.queryUrl);
    m_walk.initialPass = true;
    try {
        for (int pass = 1;; ++pass) {
            startPass(startUrl);
            while (!m_pageUrl.isEmpty())
                pageSteps();
            const bool readAnyPage = !m_pagesRead.isEmpty();
            if (m_scanner.m_passLimit > 0 && pass >= m_scanner.m_passLimit) {
                doneSteps(); // as after a stop
                return;
            }
            if (stopRequested())
                stopWhileWaiting();
            const std::chrono::seconds interval(std::max(0, m_host.searchIntervalSeconds()));
            std::chrono::milliseconds pause = interval;
            if (readAnyPage) {
                m_passBackoff.reset();
            } else {
                // A marketplace that answers nothing usable is not asked again at the pace of the interval.
                pause = m_passBackoff.nextDelay(interval);
                m_host.reportProgress(
                    u"No result page could be read; next pass in %1 s"_s.arg((pause.count() + 999) / 1000), true);
            }
            if (pause >= PageMemory::kReleaseBeforePause)
                releasePageMemory();
            else
                keepOneBuffer();
            if (!waitUnlessStopped(pause))
                stopWhileWaiting();
            m_walk.initialPass = false;
        }
    } catch (const StopSeen&) {
    }
}

void ScannerThread::Walk::startPass(const QByteArray& startUrl)
{
    m_pageUrl = startUrl;
    m_lastListingKnown = false;
    // A first page that fails has no page before it in this pass. The last page of an earlier pass would
    // lead the walk to one of its later pages, one more failed request into a marketplace that is down.
    m_pageText.clear();
    m_pagesRead.clear();
    m_pagesRequested = 0;
}

void ScannerThread::Walk::keepOneBuffer()
{
    // The page's storage is the next download's: through a short pause a scanner holds one buffer, not two.
    if (m_pageText.capacity() > m_buffer.bytes.capacity())
        m_buffer.bytes.swap(m_pageText);
    m_pageText = QByteArray();
    m_buffer.rewind();
}

void ScannerThread::Walk::releasePageMemory()
{
    // Through a long pause a scanner holds nothing of its pages: many idle queries would otherwise keep a
    // result page and a fetch buffer each.
    m_pageText = QByteArray();
    m_buffer = FetchBuffer();
    m_pagesRead.clear();
    releaseFetchHandles();
    DatabaseConnection::releaseMemory(m_db);
    PageMemory::trimNowAndThen();
}

void ScannerThread::Walk::findQuery()
{
    // The query view of the window and of every scanner share this order; the record number names
    // the same row in both.
    QSqlQuery query(m_db);
    query.prepare(u"select ID, EMAILNOTIF from QUERIES order by "_s + Statements::kQueriesOrder +
                  u" limit 1 offset ?"_s);
    query.addBindValue(std::max(0, m_scanner.queryRecordNumber - 1));
    if (!query.exec())
        throw DatabaseError(query.lastError());
    if (!query.next())
        throw std::runtime_error("the query is no longer in the list");
    m_queryKey = query.value(0).toLongLong();
    m_recipients = query.value(1).toString();
}

void ScannerThread::Walk::stopCheck()
{
    if (stopRequested()) {
        doneSteps();
        throw StopSeen{};
    }
}

void ScannerThread::Walk::pageSteps()
{
    if (checksBeforeRequest() && stopRequested())
        throw StopSeen{}; // this check writes no "Done!"
    if (m_pagesRequested >= kMaxPagesPerPass) {
        m_host.reportProgress(u"%1 result pages requested in this pass; it ends here"_s.arg(kMaxPagesPerPass), true);
        m_pageUrl.clear();
        return;
    }

    m_pageUrl = m_rules.prepareUrl(m_pageUrl, m_walk.initialPass);
    writeStatus(m_walk.initialPass ? kInitialising : kScanning);
    reportProgress();

    m_buffer.rewind();
    QByteArray statusLine;
    QString failure;
    ++m_pagesRequested;
    const int status = fetchPage(QString::fromLatin1(m_pageUrl), m_buffer, statusLine, m_fetchOptions, &failure);
    m_scannerMessage = QString::fromLatin1(statusLine);
    const bool accepted = m_settings.accepts(status);
    if (accepted) {
        // The page text takes the downloaded bytes as they are, without a copy; the buffer keeps the storage of
        // the page before for the next download.
        m_buffer.bytes.truncate(m_buffer.position);
        m_pageText.swap(m_buffer.bytes);
        m_buffer.rewind();
        m_rules.preparePage(m_pageText);
    }
    if (!checksBeforeRequest())
        stopCheck();
    if (!accepted && stopRequested()) {
        // The stop cancelled the fetch: the scanner ends as at the check it would meet next, before a listing.
        doneSteps();
        throw StopSeen{};
    }
    if (!accepted)
        reportFetchFailure(status, failure);

    if (accepted) {
        m_stopHandingListings = false;
        m_known.finishLoading(m_db);
        if (m_rules.extractListings(m_pageText, m_walk, *this) == MarketplaceRules::PageOutcome::RequestAgain) {
            // The same page once more, as it is; the rules have said why.
            waitBeforeRetry(m_scannerMessage);
            return;
        }
        m_pagesRead.insert(m_pageUrl);
        m_backoff.reset();
    }
    if (m_lastListingKnown) {
        m_pageUrl.clear();
        return;
    }
    const QByteArray walked = m_pageUrl;
    m_pageUrl = m_rules.nextPageUrl(m_pageText, m_walk, this);
    if (m_settings.sameUrlGuard && m_pageUrl == walked)
        m_pageUrl.clear();
    if (nextPageWasRead()) {
        m_host.reportProgress(u"The next result page was read already in this pass; it ends here"_s, true);
        m_pageUrl.clear();
    }
    if (!accepted && !m_pageUrl.isEmpty())
        waitBeforeRetry(m_scannerMessage.isEmpty() ? u"no answer"_s : m_scannerMessage);
}

// Pages that link to each other in a ring would otherwise be walked for ever.
bool ScannerThread::Walk::nextPageWasRead()
{
    return !m_pageUrl.isEmpty() && m_pagesRead.contains(m_rules.prepareUrl(m_pageUrl, m_walk.initialPass));
}

void ScannerThread::Walk::reportFetchFailure(int status, const QString& reason)
{
    // A marketplace that cannot be reached says why; an error answer shows its status line already.
    if (status == -1 && !reason.isEmpty()) {
        m_scannerMessage = u"Fehler: "_s + reason;
        m_host.reportProgress(m_scannerMessage, true);
    }
}

void ScannerThread::Walk::waitBeforeRetry(const QString& reason)
{
    using namespace std::chrono;
    const milliseconds delay = m_backoff.nextDelay(seconds(std::max(0, m_host.searchIntervalSeconds())));
    const auto shownSeconds = (delay.count() + 999) / 1000;
    m_host.reportProgress(reason + u"; trying again in %1 s"_s.arg(shownSeconds), true);
    if (waitUnlessStopped(delay))
        return;
    // Where the stop check comes before the request, it follows right away.
    if (!checksBeforeRequest())
        stopCheck();
}

bool ScannerThread::Walk::waitUnlessStopped(std::chrono::milliseconds delay)
{
    return !m_host.stopFlag().waitFor(delay);
}

void ScannerThread::Walk::stopWhileWaiting()
{
    if (checksBeforeRequest())
        throw StopSeen{}; // the check before the next request, which writes no "Done!"
    doneSteps();
    throw StopSeen{};
}

void ScannerThread::Walk::doneSteps()
{
    writeStatus(kDone);
    reportProgress();
}

void ScannerThread::Walk::writeStatus(const QString& status)
{
    // A status the query already has is not written again: every page of a pass would write the same one.
    if (status == m_writtenStatus)
        return;
    // Written again at the next pass and at the scanner's end: it need not wait for the disk.
    const WriteTurn turn;
    const UnflushedCommits unflushed(m_db);
    QSqlQuery update(m_db);
    update.prepare(u"update QUERIES set STATUS = ? where ID = ?"_s);
    update.addBindValue(ColumnWidths::cut(status, ColumnWidths::widthOf(u"QUERIES", u"STATUS")));
    update.addBindValue(m_queryKey);
    if (!update.exec())
        throw DatabaseError(update.lastError());
    m_writtenStatus = status;
}

void ScannerThread::Walk::reportProgress()
{
    m_host.reportProgress(m_scannerMessage, !m_settings.messageOnlyOnWatchPasses || !m_walk.initialPass);
}

// ---- listings -----------------------------------------------------------------------------------

void ScannerThread::Walk::message(const QByteArray& text)
{
    m_scannerMessage = Windows1252::decode(text);
    reportProgress();
}

bool ScannerThread::Walk::listing(ScannedListing&& listing)
{
    if (m_stopHandingListings)
        return false;
    if (m_settings.stopChecks == MarketplaceSettings::StopChecks::BeforePageRequestAndListing && stopRequested()) {
        doneSteps();
        // The scanner ends at its next page request check.
        m_stopHandingListings = true;
        return false;
    }

    if (m_known.contains(m_marketplace, listing.title, listing.mileage, listing.firstRegistration, listing.price)) {
        if (!m_walk.initialPass)
            m_lastListingKnown = true;
        return true;
    }
    m_lastListingKnown = false;

    // The row is committed before anything is said about it: a listing that was announced is never lost,
    // whatever happens to the process during the slow look-ups that follow.
    ListingRecord record = recordOf(listing);
    const qint64 id = [&] {
        const WriteTurn turn;
        return insertListing(m_db, record);
    }();
    m_known.insert(m_marketplace, listing.title, listing.mileage, listing.firstRegistration, listing.price);
    if (m_walk.initialPass)
        return true;

    m_host.newListingFound(m_settings.name, listing);
    if (m_host.soundOn())
        m_host.playSound();
    reportProgress();
    QStringList lines;
    for (const QByteArray& field : listing.fields)
        lines << Windows1252::decode(field);
    m_host.notifyByMail(m_recipients, lines);

    fillInDetails(listing, record, id);
    reportProgress();
    return true;
}

ListingRecord ScannerThread::Walk::recordOf(const ScannedListing& listing) const
{
    ListingRecord record;
    record.detailUrl = listing.detailUrl;
    record.marketplace = m_marketplace;
    record.manufacturer = listing.manufacturer;
    record.title = listing.title;
    record.mileage = listing.mileage;
    record.firstRegistration = listing.firstRegistration;
    record.postalCode = listing.postalCode;
    record.price = listing.price;
    record.queryId = m_scanner.queryId;
    record.found = QDateTime::currentDateTime();
    record.mark = m_walk.initialPass ? 0 : 1;
    if (!m_walk.initialPass || m_settings.pictureUrlOnInitialPass)
        record.pictureUrl = listing.pictureUrl;
    return record;
}

// The phone numbers from the detail page and the picture of a new listing, written into its row.
void ScannerThread::Walk::fillInDetails(const ScannedListing& listing, ListingRecord& record, qint64 id)
{
    const MarketplaceRules::Phones phones = m_rules.fetchPhones(listing, *this, this);
    record.phone1 = phones.phone1;
    record.phone2 = phones.phone2;
    pictureRule(listing, record);
    const WriteTurn turn;
    updateListingDetails(m_db, id, record);
}

void ScannerThread::Walk::pictureRule(const ScannedListing& listing, ListingRecord& record)
{
    if (!listing.pictureUrl.toLower().endsWith(".jpg"))
        return;
    m_buffer.rewind();
    QByteArray statusLine;
    const int status = fetchPage(QString::fromLatin1(listing.pictureUrl), m_buffer, statusLine, m_pictureOptions);
    if (m_settings.errorDisplay == MarketplaceSettings::ErrorDisplay::StatusBar)
        m_scannerMessage = QString::fromLatin1(statusLine);
    // A transfer that breaks off still answers 200 with what arrived; a JPEG that did not arrive
    // whole (it ends with the marker FF D9) is not kept, it could not be shown.
    const QByteArrayView picture(m_buffer.bytes.constData(), m_buffer.position);
    if (status == 200 && picture.size() < kPictureLimit && picture.endsWith("\xFF\xD9")) {
        record.picture = picture.toByteArray();
        record.pictureUrl = m_rules.storedPictureUrl(listing);
    }
}

int ScannerThread::Walk::fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine)
{
    m_buffer.rewind();
    const int status = fetchPage(QString::fromLatin1(url), m_buffer, statusLine, m_fetchOptions);
    body = m_buffer.bytes.left(m_buffer.position);
    return status;
}

// ---- the thread ---------------------------------------------------------------------------------

ScannerThread::ScannerThread(std::shared_ptr<const MarketplaceRules> rules, ScannerHost& host, ConnectionPool& pool,
                             QObject* parent)
    : QThread(parent), m_rules(std::move(rules)), m_host(host), m_pool(pool)
{
    PageMemory::mapLargeBlocksApart();
}

ScannerThread::~ScannerThread()
{
    wait();
}

void ScannerThread::run()
{
    std::unique_ptr<PooledConnection> connection;
    std::unique_ptr<Walk> walk;
    try {
        connection = std::make_unique<PooledConnection>(m_pool);
        walk = std::make_unique<Walk>(*this, connection->database());
        walk->run();
    } catch (const std::exception& e) {
        endThroughError(walk.get(), QString::fromStdString(e.what()));
    } catch (...) {
        endThroughError(walk.get(), u"unknown error"_s);
    }
}

void ScannerThread::endThroughError(Walk* walk, const QString& reason)
{
    m_errorReason = reason.isEmpty() ? u"unknown error"_s : reason;
    // A watch that died must not look alive: its query says so. What cannot be written (the
    // database itself failed) is lost with the scanner.
    if (walk) {
        try {
            walk->writeStatus(u"Error: "_s + reason);
        } catch (...) {
        }
    }
    const QString message = u"Error in thread: "_s + reason;
    try {
        if (m_rules->settings().errorDisplay == MarketplaceSettings::ErrorDisplay::MessageBox)
            m_host.showError(message);
        else
            m_host.reportProgress(message, true);
    } catch (...) {
        // The host's step failed again (it may be what ended the scanner): an exception leaving run() would
        // end the whole program. The status written above still tells.
    }
}
