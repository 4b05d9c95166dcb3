// Whatever a result page holds, reading it returns: no crash, no hang, no listing without a title
// field list of seven entries.

#include "scanners/MarketplaceRules.h"
#include "scanners/MobileRules.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Sink : public ExtractionSink
{
public:
    bool listing(ScannedListing&& listing) override
    {
        if (listing.fields.size() != 7)
            std::abort();
        return true;
    }
    void message(const QByteArray&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MobileRules rules(QStringLiteral("suchen.mobile.de"));
    QByteArray page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    rules.preparePage(page);
    Sink sink;
    WalkState walk;
    rules.extractListings(page, walk, sink);
    rules.nextPageUrl(page, walk, &sink);
    return 0;
}
