#pragma once

#include "scanners/ScannerThread.h"

#include <QString>

// The scanner of Autoscout24 queries: the common scanner with the Autoscout24 rules.
class TFautoscout_rex : public ScannerThread
{
    Q_OBJECT
public:
    // autoscoutHost: the Autoscout24 host of pemvaro.ini.
    TFautoscout_rex(const QString& autoscoutHost, ScannerHost& host, ConnectionPool& pool, QObject* parent = nullptr);
};
