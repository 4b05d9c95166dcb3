/*
 * Builds a Mobile scanner over rules shared by every live scanner of the same host.
 */
#include "TFMobile_1107.h"

#include "scanners/MobileRules.h"
#include "scanners/SharedRules.h"

TFMobile_1107::TFMobile_1107(const QString& mobileHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(sharedRules<MobileRules>(mobileHost), host, pool, parent)
{}
