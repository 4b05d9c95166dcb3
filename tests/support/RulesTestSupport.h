#pragma once

#include "scanners/MarketplaceRules.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <ostream>

// What the tests of the marketplaces' rules share: a sink that records what the rules hand over, and a page source
// that serves pages by address.

void PrintTo(const ScannedListing& listing, std::ostream* out);

// Takes what the rules hand over, in order: a listing as its title, a message as "message: " and its text.
class Recorder final : public ExtractionSink
{
public:
    explicit Recorder(qsizetype wanted = -1) : m_wanted(wanted) {}

    bool listing(ScannedListing&& listing) override
    {
        events.append(listing.title);
        listings.append(std::move(listing));
        return m_wanted < 0 || listings.size() < m_wanted;
    }
    void message(const QByteArray& text) override
    {
        events.append("message: " + text);
        messages.append(text);
    }

    QList<ScannedListing> listings;
    QList<QByteArray> messages;
    QList<QByteArray> events;

private:
    qsizetype m_wanted;
};

// Serves pages by address, as the page fetcher would; 0 (no answer) for an address it does not know.
class ServedPages final : public PageSource
{
public:
    ServedPages& serve(const QByteArray& url, int status, const QByteArray& body)
    {
        m_pages.insert(url, {status, body});
        return *this;
    }

    int fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine) override
    {
        requested.append(url);
        const auto page = m_pages.constFind(url);
        if (page == m_pages.constEnd()) {
            body.clear();
            statusLine.clear();
            return 0;
        }
        body = page->body;
        statusLine = "HTTP/1.1 " + QByteArray::number(page->status);
        return page->status;
    }

    QList<QByteArray> requested;

private:
    struct Page
    {
        int status;
        QByteArray body;
    };
    QHash<QByteArray, Page> m_pages;
};
