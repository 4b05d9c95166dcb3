#pragma once

#include "scanners/ScannerThread.h"

#include <QString>

// The scanner of Pkw queries: the common scanner with the Pkw rules.
class TFPkw : public ScannerThread
{
    Q_OBJECT
public:
    // pkwHost: the Pkw host of pemvaro.ini; imageHost: the host of its pictures.
    TFPkw(const QString& pkwHost, const QString& imageHost, ScannerHost& host, ConnectionPool& pool,
          QObject* parent = nullptr);
};
