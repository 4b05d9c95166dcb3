#pragma once

#include "scanners/KnownListings.h"
#include "scanners/MarketplaceRules.h"
#include "scanners/RetryBackoff.h"
#include "services/PageFetcher.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QThread>

#include <memory>

class ConnectionPool;
class ScannerHost;
class SharedStoredListings;

// The worker that watches one saved query: it walks the query's result pages, records every
// listing it has not seen, pauses for the search interval and starts over, until the host asks it
// to stop or an error ends it. The marketplace's rules supply everything that differs between the
// marketplaces. When run() returns the thread has given its connection back; QThread::finished is
// the end notification.
//
// A stop is heeded within a fraction of a second, also during a fetch (which it cancels) and
// during the pause. A pass never reads a result page twice and reads at most kMaxPagesPerPass;
// a pass that could read no page at all is followed by a pause of the retry back-off.
class ScannerThread : public QThread
{
    Q_OBJECT
public:
    ScannerThread(std::shared_ptr<const MarketplaceRules> rules, ScannerHost& host, ConnectionPool& pool,
                  QObject* parent = nullptr);
    ~ScannerThread() override;

    static constexpr int kMaxPagesPerPass = 1000;

    // The start contract, set before start().
    QByteArray queryUrl;
    int queryRecordNumber = 0; // 1 for the first query in the list's order
    int queryId = 0;

    // pemvaro-watch: end as after a stop once this many passes are done (0: no limit).
    void setPassLimit(int passes) { m_passLimit = passes; }
    // Tests and the simulated marketplaces: how fetches are made.
    void setFetchOptions(const FetchOptions& options) { m_fetchOptions = options; }
    // The listings stored when the search began, read once for all of its scanners; without it the scanner
    // reads them for itself.
    void shareStoredListings(std::shared_ptr<SharedStoredListings> listings) { m_storedListings = std::move(listings); }
    // Tests: the waits before a failed page is asked for again, and after a pass that read no page.
    void setRetryPolicy(const RetryBackoff::Policy& policy) { m_retryPolicy = policy; }

    const MarketplaceRules& rules() const { return *m_rules; }

    // After the thread has finished: whether an error ended it (rather than a stop or the pass
    // limit), and which.
    bool endedThroughError() const { return !m_errorReason.isEmpty(); }
    const QString& errorReason() const { return m_errorReason; }

protected:
    void run() override;

private:
    class Walk;
    friend class Walk;

    // Records why the scanner ends early, where it still can.
    void endThroughError(Walk* walk, const QString& reason);

    std::shared_ptr<const MarketplaceRules> m_rules;
    ScannerHost& m_host;
    ConnectionPool& m_pool;
    int m_passLimit = 0;
    FetchOptions m_fetchOptions;
    RetryBackoff::Policy m_retryPolicy;
    std::shared_ptr<SharedStoredListings> m_storedListings;
    QString m_errorReason;
};
