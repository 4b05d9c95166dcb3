#pragma once

#include "scanners/MarketplaceRules.h"
#include "scanners/Pattern.h"

#include <QString>

// The rules of the Mobile marketplace. Its result page is an HTML table, one plain <tr> row per listing after a
// first row that is never read; each row holds a description block with the title and the detail link, a price,
// mileage and registration cells, the postal code between the first two line breaks and the picture.
class MobileRules final : public MarketplaceRules
{
public:
    // host: the Mobile search host of pemvaro.ini, optionally with ":port".
    explicit MobileRules(const QString& host);

    // "http://" + host + "/fahrzeuge/": what the page's relative links are resolved against.
    const QByteArray& baseAddress() const { return m_baseAddress; }

    const MarketplaceSettings& settings() const override;
    // Every page is asked for newest first, so a watch pass can stop at the first known listing.
    QByteArray prepareUrl(const QByteArray& pageUrl, bool initialPass) const override;
    PageOutcome extractListings(const QByteArray& page, const WalkState& walk, ExtractionSink& sink) const override;
    QByteArray nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink = nullptr) const override;
    Phones fetchPhones(const ScannedListing& listing, PageSource& source,
                       ExtractionSink* sink = nullptr) const override;
    ProbeResult probeResultPage(const QByteArray& url, PageSource& source) const override;

private:
    MarketplaceSettings m_settings;
    QByteArray m_baseAddress;

    // Each "a.*?b" of the page's layout is looked for as its opening a and its closing b (Searcher::findEnclosed).
    Pattern m_rowOpening;
    Pattern m_rowClosing;
    Pattern m_descriptionOpening;
    Pattern m_divClosing;
    Pattern m_title;
    Pattern m_detailLink;
    // "EUR" behind a digit or a point and a blank: where a price ends.
    Pattern m_priceEnd;
    Pattern m_mileageCellOpening;
    Pattern m_cellClosing;
    Pattern m_mileage;
    Pattern m_registrationCellOpening;
    Pattern m_registration;
    Pattern m_lineBreak;
    Pattern m_postalCode;
    Pattern m_pictureTagOpening;
    Pattern m_pictureTagRest;
    Pattern m_pictureUrl;
    Pattern m_forwardLink;
    Pattern m_forwardTarget;
    Pattern m_phone;
    // The probe matches case-sensitively.
    Pattern m_summaryLink;
    Pattern m_summary;
    Pattern m_refineLink;
};
