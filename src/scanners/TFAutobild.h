#pragma once

#include "scanners/ScannerThread.h"

#include <QString>

// The scanner of Autobild queries: the common scanner with the Autobild rules.
class TFAutobild : public ScannerThread
{
    Q_OBJECT
public:
    // autobildHost: the Autobild listing host of pemvaro.ini; imageHost: the host of its pictures.
    TFAutobild(const QString& autobildHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool,
               QObject* parent = nullptr);
};
