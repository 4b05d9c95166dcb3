#include "TFautoscout_rex.h"

#include "scanners/AutoscoutRules.h"

TFautoscout_rex::TFautoscout_rex(const QString& autoscoutHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(std::make_shared<AutoscoutRules>(autoscoutHost), host, pool, parent)
{}
