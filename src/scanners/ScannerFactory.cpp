/*
 * Turns a saved query's marketplace name into its scanner thread or its rules object, and passes
 * each one the hosts from the configuration that it needs. Names are compared exactly. An unknown
 * name, or a Mobile address that is not on the Mobile host, gives null, and whyNoScanner words the
 * reason. A scanner returned here has its start fields copied from the ScannerStart but has not
 * been started.
 */
#include "ScannerFactory.h"

#include "scanners/AutobildRules.h"
#include "scanners/AutoscoutRules.h"
#include "scanners/MobileRules.h"
#include "scanners/PkwRules.h"
#include "scanners/TFAutobild.h"
#include "scanners/TFautoscout_rex.h"
#include "scanners/TFMobile_1107.h"
#include "scanners/TFPkw.h"

using namespace Qt::StringLiterals;

namespace {

bool onMobileSearchHost(const QByteArray& queryUrl, const QString& mobileHost)
{
    // The host name without a port: the simulated marketplace's port need not be in the query.
    return queryUrl.contains(mobileHost.section(u':', 0, 0).toLatin1());
}

} // namespace

std::unique_ptr<ScannerThread> createScanner(const ScannerStart& start, const PemvaroConfig& config, ScannerHost& host,
                                             ConnectionPool& pool)
{
    const PemvaroConfig::Marketplaces& hosts = config.marketplaces;
    std::unique_ptr<ScannerThread> scanner;
    if (start.marketplace == u"Autoscout24"_s)
        scanner = std::make_unique<TFautoscout_rex>(hosts.autoscout24Host, host, pool);
    else if (start.marketplace == u"Autobild"_s)
        scanner = std::make_unique<TFAutobild>(hosts.autobildHost, hosts.autobildImageHost, host, pool);
    else if (start.marketplace == u"Pkw"_s)
        scanner = std::make_unique<TFPkw>(hosts.pkwHost, hosts.pkwImageHost, host, pool);
    else if (start.marketplace == u"Mobile"_s && onMobileSearchHost(start.queryUrl, hosts.mobileHost))
        scanner = std::make_unique<TFMobile_1107>(hosts.mobileHost, host, pool);
    // Only a scanner that was actually made receives the query fields, and the caller still has to
    // start it.
    if (scanner) {
        scanner->queryUrl = start.queryUrl;
        scanner->queryRecordNumber = start.queryRecordNumber;
        scanner->queryId = start.queryId;
    }
    return scanner;
}

QString whyNoScanner(const QString& marketplace)
{
    // Mobile is the only known name that createScanner can still reject, so any other miss is a
    // marketplace name it does not know.
    if (marketplace == u"Mobile"_s)
        return u"the address is not on the Mobile search host"_s;
    return u"no scanner for the marketplace \"%1\""_s.arg(marketplace);
}

QStringList marketplaceNames()
{
    // These are the same four names that createRules and createScanner accept.
    return {u"Mobile"_s, u"Autoscout24"_s, u"Autobild"_s, u"Pkw"_s};
}

std::shared_ptr<const MarketplaceRules> createRules(const QString& marketplace, const PemvaroConfig& config)
{
    const PemvaroConfig::Marketplaces& hosts = config.marketplaces;
    if (marketplace == u"Mobile"_s)
        return std::make_shared<MobileRules>(hosts.mobileHost);
    if (marketplace == u"Autoscout24"_s)
        return std::make_shared<AutoscoutRules>(hosts.autoscout24Host);
    if (marketplace == u"Autobild"_s)
        return std::make_shared<AutobildRules>(hosts.autobildHost, hosts.autobildImageHost);
    if (marketplace == u"Pkw"_s)
        return std::make_shared<PkwRules>(hosts.pkwHost, hosts.pkwImageHost);
    return nullptr;
}
