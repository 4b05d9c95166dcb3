#include "TFMobile_1107.h"

#include "scanners/MobileRules.h"

TFMobile_1107::TFMobile_1107(const QString& mobileHost, ScannerHost& host, ConnectionPool& pool, QObject* parent)
    : ScannerThread(std::make_shared<MobileRules>(mobileHost), host, pool, parent)
{}
