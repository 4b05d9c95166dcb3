#pragma once

#include "scanners/MarketplaceRules.h"
#include "scanners/Pattern.h"

#include <QString>

// The rules of the Autobild marketplace. Each listing of its result page is a block of nested divs of class
// mSRListBoxVehicles; the listing's fields are the first texts of their shape anywhere in the block. Result pages are
// numbered, and the paging links name the pages by number.
class AutobildRules final : public MarketplaceRules
{
public:
    // host: the Autobild listing host of pemvaro.ini, imageHost the host its pictures come from; either may carry
    // ":port".
    AutobildRules(const QString& host, const QString& imageHost);

    const MarketplaceSettings& settings() const override;
    // Without its "/autobild" segments: the paging links bring their own.
    QByteArray startAddress(const QByteArray& queryUrl) const override;
    QByteArray prepareUrl(const QByteArray& pageUrl, bool initialPass) const override;
    PageOutcome extractListings(const QByteArray& page, const WalkState& walk, ExtractionSink& sink) const override;
    QByteArray nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink = nullptr) const override;
    Phones fetchPhones(const ScannedListing& listing, PageSource& source,
                       ExtractionSink* sink = nullptr) const override;
    ProbeResult probeResultPage(const QByteArray& url, PageSource& source) const override;

private:
    MarketplaceSettings m_settings;
    // "http://" + host + "/autobild/": what the paging links are resolved against.
    QByteArray m_pageAddress;

    // A listing block: its opening tag, then everything up to the first three closing tags in a row.
    Pattern m_blockOpening;
    Pattern m_blockClosing;
    Pattern m_title;
    Pattern m_detailLink;
    Pattern m_price;
    Pattern m_mileage;
    Pattern m_mileageAnchor;
    Pattern m_registration;
    Pattern m_registrationAnchor;
    Pattern m_postalCode;
    Pattern m_picture;
    Pattern m_pagingLink;
    Pattern m_pageParameter;
    Pattern m_phone;
    Pattern m_vehicleCount;
};
