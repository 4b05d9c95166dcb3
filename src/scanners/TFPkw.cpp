/*
 * Builds a Pkw scanner over rules shared with every live scanner of the same two hosts.
 */
#include "scanners/TFPkw.h"

#include "scanners/PkwRules.h"
#include "scanners/SharedRules.h"

TFPkw::TFPkw(const QString& pkwHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(sharedRules<PkwRules>(pkwHost, imageHost), host, pool, parent)
{}
