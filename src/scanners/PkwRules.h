#pragma once

#include "scanners/MarketplaceRules.h"
#include "scanners/Pattern.h"

#include <QString>

// The rules of the Pkw marketplace. Its result page is a table with one plain <tr> row per listing; a row without
// the listing's title link is no listing. The listing's fields are the first texts of their shape anywhere in the
// row. Result pages are numbered in the path of their address.
class PkwRules final : public MarketplaceRules
{
public:
    // host: the Pkw host of pemvaro.ini, imageHost the host its pictures come from; either may carry ":port".
    PkwRules(const QString& host, const QString& imageHost);

    const MarketplaceSettings& settings() const override;
    // Every page is asked for newest first, so a watch pass can stop at the first known listing.
    QByteArray prepareUrl(const QByteArray& pageUrl, bool initialPass) const override;
    PageOutcome extractListings(const QByteArray& page, const WalkState& walk, ExtractionSink& sink) const override;
    QByteArray nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink = nullptr) const override;
    // Phone 2 is always empty: the detail page shows one number.
    Phones fetchPhones(const ScannedListing& listing, PageSource& source,
                       ExtractionSink* sink = nullptr) const override;
    ProbeResult probeResultPage(const QByteArray& url, PageSource& source) const override;

private:
    MarketplaceSettings m_settings;
    // "http://" + host: what the paging links are resolved against.
    QByteArray m_hostAddress;

    // A row: "<tr>", then everything up to the first "</tr>".
    Pattern m_rowOpening;
    Pattern m_rowClosing;
    Pattern m_title;
    Pattern m_detailLink;
    Pattern m_price;
    Pattern m_mileage;
    Pattern m_mileageAnchor;
    Pattern m_registration;
    Pattern m_postalCode;
    Pattern m_postalCodeAnchor;
    Pattern m_picture;
    Pattern m_pagingLink;
    Pattern m_pageNumber;
    Pattern m_phone;
    Pattern m_vehicleCount;
};
