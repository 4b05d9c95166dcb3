/*
 * Builds an Autoscout24 scanner over rules shared by every live scanner of the same host.
 */
#include "TFautoscout_rex.h"

#include "scanners/AutoscoutRules.h"
#include "scanners/SharedRules.h"

TFautoscout_rex::TFautoscout_rex(const QString& autoscoutHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(sharedRules<AutoscoutRules>(autoscoutHost), host, pool, parent)
{}
