#pragma once

#include "scanners/MarketplaceSettings.h"
#include "scanners/ScannedListing.h"
#include "scanners/WalkState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Where the rules hand what they find on a page. The scanner takes each listing through its listing step at once,
// so a listing is known, recorded and announced before the next one is cut out.
class ExtractionSink
{
public:
    virtual ~ExtractionSink() = default;

    // Returns false when no further listing of this page is wanted.
    virtual bool listing(ScannedListing&& listing) = 0;
    // A line for the scanner panel ("Fehler: ..."); the scanner shows it through reportProgress.
    virtual void message(const QByteArray& text) = 0;
};

// Where the rules fetch the pages they need beyond the result page: detail pages, probed searches. The scanner
// hands its page fetcher in; tests serve pages of their own.
class PageSource
{
public:
    virtual ~PageSource() = default;

    // Fetches url into body (its previous content replaced) and statusLine; returns the HTTP status, or a value
    // that is no HTTP status when there was no answer.
    virtual int fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine) = 0;
};

// What a marketplace module supplies to the scanner framework: its settings as data, and the pure rules that read
// its pages. The rules keep no state between calls, so one object may serve every scanner thread at once
// (probeResultPage runs on the GUI thread).
class MarketplaceRules
{
public:
    struct Phones
    {
        QByteArray phone1;
        QByteArray phone2;

        bool operator==(const Phones&) const = default;
    };

    // A message the search check shows the user while it runs.
    struct ProbeMessage
    {
        enum class Shown
        {
            // A message box the user closes.
            MessageBox,
            // A line in the scanner panel of the main window's status bar.
            ScannerPanel,
        };

        Shown shown = Shown::MessageBox;
        QByteArray text;

        bool operator==(const ProbeMessage&) const = default;
    };

    // The verdict of a search check and everything it changes; the query editor carries it out.
    struct ProbeResult
    {
        bool accepted = false;
        // The address to capture: the one checked, as the check rewrote it (empty when the check emptied it).
        QByteArray url;
        // What the marketplace says the search is, for a query left without a description; empty: no proposal.
        QByteArray summary;
        // The query's new SEARCHURL (possibly empty); none: the query keeps the one it has.
        std::optional<QByteArray> searchUrl;
        // In the order they are shown.
        QList<ProbeMessage> messages;

        bool operator==(const ProbeResult&) const = default;
    };

    // What the walk does after a result page was read.
    enum class PageOutcome
    {
        // Go on as usual: the next-page rule decides.
        Read,
        // The page held no listing block at all: request the same page again rather than move on.
        RequestAgain,
    };

    virtual ~MarketplaceRules() = default;

    virtual const MarketplaceSettings& settings() const = 0;

    // The start address of every pass, made once from the query's URL. Unchanged unless a marketplace says so.
    virtual QByteArray startAddress(const QByteArray& queryUrl) const;

    // The address to request for a page of a pass.
    virtual QByteArray prepareUrl(const QByteArray& pageUrl, bool initialPass) const = 0;

    // Turns an accepted result page into the text the other rules read: comments deleted when the settings say so,
    // then cleanPageText.
    virtual void preparePage(QByteArray& page) const;

    // Hands the listings of a prepared page to the sink in page order. Whatever the page holds, this returns: a
    // part that cannot be read is reported to the sink as a message and skipped.
    virtual PageOutcome extractListings(const QByteArray& page, const WalkState& walk, ExtractionSink& sink) const = 0;

    // The absolute address of the result page after this prepared page, or empty; may note in walk which page it
    // chose. A sink, when given, hears of a search that gave up.
    virtual QByteArray nextPageUrl(const QByteArray& page, WalkState& walk, ExtractionSink* sink = nullptr) const = 0;

    // A new listing's phone numbers, each empty when not found or when the detail page cannot be fetched.
    virtual Phones fetchPhones(const ScannedListing& listing, PageSource& source,
                               ExtractionSink* sink = nullptr) const = 0;

    // BILD1URL after the listing's picture was stored.
    virtual QByteArray storedPictureUrl(const ScannedListing& listing) const;

    // Checks a result-page address the user captured in the query editor: fetches it through source and says
    // whether it makes a query. Runs on the GUI thread. Throws ProbeError when the page cannot be judged.
    virtual ProbeResult probeResultPage(const QByteArray& url, PageSource& source) const = 0;

    // A number as the marketplaces write it: every '.' (thousands separator) dropped, leading blanks skipped, then
    // an optional sign and decimal digits to the end. None when the text is anything else or does not fit in a
    // signed 32-bit integer.
    static std::optional<qint32> readInteger(QByteArrayView text);

    // Deletes every "<!...>" (comments, the doctype) from a page, in place. A "<!" without a closing '>' after it
    // is no comment and stays.
    static void removeComments(QByteArray& page);

protected:
    // Fetches a listing's detail page into page; whether there is one to read (status 200 or 302). A listing without
    // a detail address asks for nothing.
    static bool fetchDetailPage(const ScannedListing& listing, PageSource& source, QByteArray& page);

    MarketplaceRules() = default;
    MarketplaceRules(const MarketplaceRules&) = default;
    MarketplaceRules& operator=(const MarketplaceRules&) = default;
};
