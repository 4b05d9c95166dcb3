#include "ScannerFactory.h"

#include "scanners/TFMobile_1107.h"

using namespace Qt::StringLiterals;

std::unique_ptr<ScannerThread> createScanner(const ScannerStart& start, const PemvaroConfig& config, ScannerHost& host,
                                             ConnectionPool& pool)
{
    std::unique_ptr<ScannerThread> scanner;
    if (start.marketplace == u"Mobile"_s) {
        const QString& mobileHost = config.marketplaces.mobileHost;
        // The host name without a port: the simulated marketplace's port need not be in the query.
        if (start.queryUrl.contains(mobileHost.section(u':', 0, 0).toLatin1()))
            scanner = std::make_unique<TFMobile_1107>(mobileHost, host, pool);
    }
    if (scanner) {
        scanner->queryUrl = start.queryUrl;
        scanner->queryRecordNumber = start.queryRecordNumber;
        scanner->queryId = start.queryId;
    }
    return scanner;
}

QString whyNoScanner(const QString& marketplace)
{
    if (marketplace == u"Mobile"_s)
        return u"the address is not on the Mobile search host"_s;
    return u"no scanner for the marketplace \"%1\""_s.arg(marketplace);
}
