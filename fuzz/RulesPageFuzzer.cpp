// Whatever a page holds, every marketplace's rules read it and return: no crash, no hang, no listing without its
// fields, no next page that is not an absolute address. The first byte picks the marketplace; the rest is the page,
// served as the result page, the detail page and the probed page alike.

#include "scanners/AutobildRules.h"
#include "scanners/AutoscoutRules.h"
#include "scanners/MarketplaceRules.h"
#include "scanners/MobileRules.h"
#include "scanners/PkwRules.h"
#include "scanners/ProbeError.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class Sink : public ExtractionSink
{
public:
    bool listing(ScannedListing&& listing) override
    {
        if (listing.fields.isEmpty())
            std::abort();
        return true;
    }
    void message(const QByteArray&) override {}
};

class SamePage : public PageSource
{
public:
    explicit SamePage(const QByteArray& page) : m_page(page) {}
    int fetch(const QByteArray&, QByteArray& body, QByteArray& statusLine) override
    {
        body = m_page;
        statusLine = "HTTP/1.1 200 OK";
        return 200;
    }

private:
    QByteArray m_page;
};

const MarketplaceRules& rules(std::uint8_t choice)
{
    static const std::array<std::unique_ptr<MarketplaceRules>, 4> all = {
        std::make_unique<MobileRules>(QStringLiteral("suchen.mobile.de")),
        std::make_unique<AutoscoutRules>(QStringLiteral("www.autoscout24.de")),
        std::make_unique<AutobildRules>(QStringLiteral("www.autobild.de"), QStringLiteral("img.autobild.de")),
        std::make_unique<PkwRules>(QStringLiteral("www.pkw.de"), QStringLiteral("images.pkw.de")),
    };
    return *all[choice % all.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const MarketplaceRules& chosen = rules(data[0]);
    const QByteArray raw(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray page = raw;
    chosen.preparePage(page);
    Sink sink;
    for (const bool initialPass : {true, false}) {
        WalkState walk;
        walk.initialPass = initialPass;
        chosen.extractListings(page, walk, sink);
        const QByteArray next = chosen.nextPageUrl(page, walk, &sink);
        if (!next.isEmpty() && !next.startsWith("http://"))
            std::abort();
    }
    SamePage source(raw);
    ScannedListing listing;
    listing.detailUrl = "http://detail.example/1";
    listing.fields = {"a", "b", "http://detail.example/1"};
    chosen.fetchPhones(listing, source, &sink);
    try {
        chosen.probeResultPage("http://www.example/List.aspx", source);
    } catch (const ProbeError&) {
    }
    return 0;
}
