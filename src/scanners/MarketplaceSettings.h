#pragma once

#include "scanners/Pattern.h"

#include <QList>
#include <QString>

// How the scanner framework treats one marketplace where the four differ. Each marketplace's rules hold one of
// these as data, so the framework never asks which marketplace it is scanning.
struct MarketplaceSettings
{
    enum class StopChecks
    {
        // After every page fetch, whatever the fetch returned; a stop seen there writes "Done!".
        AfterPageFetch,
        // Before every page request (ending without "Done!") and before every listing (writing "Done!").
        BeforePageRequestAndListing,
    };

    enum class ErrorDisplay
    {
        // In the scanner panel of the status bar, through reportProgress.
        StatusBar,
        // In a modal message box; the scanner waits until it is closed.
        MessageBox,
    };

    // The BOERSE value: "Mobile", "Autoscout24", "Autobild" or "Pkw".
    QString name;
    Pattern::Options patternOptions;
    // The fetch results that count as a result page.
    QList<int> acceptedStatuses;
    // Whether every "<!...>" is deleted from a page before the cleanup.
    bool removeComments = true;
    StopChecks stopChecks = StopChecks::AfterPageFetch;
    // Whether a next-page address equal to the page just walked ends the walk.
    bool sameUrlGuard = true;
    // Whether rows recorded on the initial pass get BILD1URL.
    bool pictureUrlOnInitialPass = true;
    // How an error of the network client is shown before the scanner ends.
    ErrorDisplay errorDisplay = ErrorDisplay::StatusBar;
    // Whether reportProgress shows the scanner's message on watch passes only.
    bool messageOnlyOnWatchPasses = false;

    bool accepts(int status) const { return acceptedStatuses.contains(status); }

    bool operator==(const MarketplaceSettings&) const = default;
};
