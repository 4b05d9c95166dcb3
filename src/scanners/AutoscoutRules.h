#pragma once

#include "scanners/MarketplaceRules.h"
#include "scanners/Pattern.h"

#include <QString>

// The rules of the Autoscout24 marketplace. Its result page carries the listings as a script array, one entry
// "cars[n]=new Car(...);" per listing with a fixed argument order; the rules read those argument lists rather than
// the page's HTML.
class AutoscoutRules final : public MarketplaceRules
{
public:
    // host: the Autoscout24 host of pemvaro.ini, optionally with ":port".
    explicit AutoscoutRules(const QString& host);

    // "http://" + host + "/": what the page's relative links are resolved against.
    const QByteArray& baseAddress() const { return m_baseAddress; }

    const MarketplaceSettings& settings() const override;
    // The initial pass asks for 80 results a page in the query's own order; a watch pass asks for the newest first
    // in the query's own page size.
    QByteArray prepareUrl(const QByteArray& pageUrl, bool initialPass) const override;
    PageOutcome extractListings(const QByteArray& page, const WalkState& walk, ExtractionSink& sink) const override;
    QByteArray nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink = nullptr) const override;
    Phones fetchPhones(const ScannedListing& listing, PageSource& source,
                       ExtractionSink* sink = nullptr) const override;
    // Field 1 of the entry: the larger picture.
    QByteArray storedPictureUrl(const ScannedListing& listing) const override;
    ProbeResult probeResultPage(const QByteArray& url, PageSource& source) const override;

    // The arguments of one script entry: separated by commas, each either quoted in single quotes (a doubled quote
    // standing for one) or running up to the next comma, blank or control character. A NUL ends the text.
    static QList<QByteArray> splitArguments(QByteArrayView text);

private:
    // The address behind the base address, with exactly one '/' between the two.
    QByteArray behindBase(QByteArrayView path) const;

    MarketplaceSettings m_settings;
    QByteArray m_host;
    QByteArray m_baseAddress;

    Pattern m_nextButton;
    Pattern m_nextTarget;
    Pattern m_phone;
    // The probe has matchers of its own, without options.
    Pattern m_summaryBlock;
    Pattern m_summary;
    Pattern m_refineLink;
};
