#pragma once

#include "scanners/ScannerThread.h"

#include <QString>

// The scanner of Mobile queries: the common scanner with the Mobile rules.
class TFMobile_1107 : public ScannerThread
{
    Q_OBJECT
public:
    // mobileHost: the Mobile search host of pemvaro.ini.
    TFMobile_1107(const QString& mobileHost, ScannerHost& host, ConnectionPool& pool, QObject* parent = nullptr);
};
