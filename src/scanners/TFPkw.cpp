#include "scanners/TFPkw.h"

#include "scanners/PkwRules.h"

TFPkw::TFPkw(const QString& pkwHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(std::make_shared<PkwRules>(pkwHost, imageHost), host, pool, parent)
{}
