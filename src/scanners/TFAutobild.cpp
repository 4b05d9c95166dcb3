#include "scanners/TFAutobild.h"

#include "scanners/AutobildRules.h"

TFAutobild::TFAutobild(const QString& autobildHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool,
                       QObject* parent)
    : ScannerThread(std::make_shared<AutobildRules>(autobildHost, imageHost), host, pool, parent)
{}
