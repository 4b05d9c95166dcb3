#pragma once

#include "services/PemvaroConfig.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ConnectionPool;
class ScannerHost;
class ScannerThread;

// Which scanner watches a query: chosen by the query's marketplace name (exact, with case). A
// Mobile query is watched only when its address is on the Mobile search host. Null when no scanner
// fits: the query is skipped.
std::unique_ptr<ScannerThread> createScanner(const QString& marketplace, const QByteArray& queryUrl,
                                             const PemvaroConfig& config, ScannerHost& host, ConnectionPool& pool);

// Why createScanner gives no scanner for a query, for the scanner panel.
QString whyNoScanner(const QString& marketplace);
