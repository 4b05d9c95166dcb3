#include "ScannerFactory.h"

#include "scanners/TFMobile_1107.h"

using namespace Qt::StringLiterals;

std::unique_ptr<ScannerThread> createScanner(const QString& marketplace, const QByteArray& queryUrl,
                                             const PemvaroConfig& config, ScannerHost& host, ConnectionPool& pool)
{
    if (marketplace == u"Mobile"_s) {
        const QString& mobileHost = config.marketplaces.mobileHost;
        // The host name without a port: the simulated marketplace's port need not be in the query.
        if (!queryUrl.contains(mobileHost.section(u':', 0, 0).toLatin1()))
            return nullptr;
        return std::make_unique<TFMobile_1107>(mobileHost, host, pool);
    }
    return nullptr;
}

QString whyNoScanner(const QString& marketplace)
{
    if (marketplace == u"Mobile"_s)
        return u"the address is not on the Mobile search host"_s;
    return u"no scanner for the marketplace \"%1\""_s.arg(marketplace);
}
