/*
 * Builds an Autobild scanner over rules shared with every live scanner of the same two hosts.
 */
#include "scanners/TFAutobild.h"

#include "scanners/AutobildRules.h"
#include "scanners/SharedRules.h"

TFAutobild::TFAutobild(const QString& autobildHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool,
                       QObject* parent)
    : ScannerThread(sharedRules<AutobildRules>(autobildHost, imageHost), host, pool, parent)
{}
