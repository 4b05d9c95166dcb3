#pragma once

#include "scanners/MarketplaceRules.h"
#include "services/PageFetcher.h"

// Pages from the network, through the page fetcher: what the search checks download with.
class FetchingPageSource final : public PageSource
{
public:
    explicit FetchingPageSource(FetchOptions options = {}) : m_options(std::move(options)) {}

    int fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine) override;

private:
    FetchOptions m_options;
};
