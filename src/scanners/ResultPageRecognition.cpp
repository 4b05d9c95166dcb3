#include "scanners/ResultPageRecognition.h"

#include "scanners/MarketplaceRules.h"

using namespace Qt::StringLiterals;

// Recognises a result list by plain case-sensitive substring tests on the address, one set per
// marketplace name. Only one marketplace rewrites the address, through its rules' startAddress. An
// unknown marketplace name gives no capture.
std::optional<ResultPageRecognition::Capture> ResultPageRecognition::recognise(const QString& marketplace,
                                                                               const QByteArray& address,
                                                                               const MarketplaceRules& rules,
                                                                               const PemvaroConfig& config)
{
    if (marketplace == u"Autoscout24"_s) {
        if (address.contains("List.aspx"))
            return Capture{address, true};
    } else if (marketplace == u"Autobild"_s) {
        if (address.contains("quicksearch.htm") || address.contains("attributefacet") ||
            address.contains("globalfacet"))
            return Capture{rules.startAddress(address), false};
    } else if (marketplace == u"Pkw"_s) {
        if (address.contains("fahrzeugsuche"))
            return Capture{address, false};
    } else if (marketplace == u"Mobile"_s) {
        // The configured host is compared as UTF-8 bytes, and both tests must hold.
        if (address.contains(config.marketplaces.mobileHost.toUtf8()) && address.contains("isSearchRequest=true"))
            return Capture{address, true};
    }
    return std::nullopt;
}

QString ResultPageRecognition::signs(const QString& marketplace, const PemvaroConfig& config)
{
    if (marketplace == u"Autoscout24"_s)
        return u"List.aspx"_s;
    if (marketplace == u"Autobild"_s)
        return u"quicksearch.htm, attributefacet or globalfacet"_s;
    if (marketplace == u"Pkw"_s)
        return u"fahrzeugsuche"_s;
    if (marketplace == u"Mobile"_s)
        return config.marketplaces.mobileHost + u" and isSearchRequest=true"_s;
    // An unknown marketplace name has no signs.
    return {};
}
