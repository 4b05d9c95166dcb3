#pragma once

#include "services/PemvaroConfig.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ConnectionPool;
class MarketplaceRules;
class ScannerHost;
class ScannerThread;

// The saved query a scanner is started for.
struct ScannerStart
{
    QString marketplace;       // QUERIES.BOERSE
    QByteArray queryUrl;       // QUERIES.URL
    int queryRecordNumber = 0; // 1 for the first query in the list's order
    int queryId = 0;           // QUERIES.ID, 0 when it has none
};

// The scanner that watches a query, its start contract filled in, not yet started: chosen by the
// query's marketplace name (exact, with case): "Mobile", "Autoscout24", "Autobild" or "Pkw". A
// Mobile query is watched only when its address is on the Mobile search host. Null when no scanner
// fits: the query is skipped.
std::unique_ptr<ScannerThread> createScanner(const ScannerStart& start, const PemvaroConfig& config, ScannerHost& host,
                                             ConnectionPool& pool);

// Why createScanner gives no scanner for a query, for the scanner panel.
QString whyNoScanner(const QString& marketplace);

// The names createRules knows, in the order the tools list them.
QStringList marketplaceNames();

// The rules of the marketplace of that name (exact, with case), for the tools and the search checks; null for a
// name that is none of the four.
std::shared_ptr<const MarketplaceRules> createRules(const QString& marketplace, const PemvaroConfig& config);
