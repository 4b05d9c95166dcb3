#pragma once

#include "scanners/ScannedListing.h"
#include "scanners/StopFlag.h"

#include <QString>
#include <QStringList>

// What a scanner needs of the program that runs it: the window, or pemvaro-watch in a terminal.
//
// The shared values are read by the scanner thread at any time and must be atomic in the host (the
// stop flag wakes a scanner that waits on it).
// The steps are called from the scanner thread; the host runs each on its own thread (the GUI
// thread in the window) and returns only when it has run, so the scanner waits for them.
class ScannerHost
{
public:
    virtual ~ScannerHost() = default;

    virtual const StopFlag& stopFlag() const = 0;
    bool stopRequested() const { return stopFlag().isSet(); }
    virtual bool soundOn() const = 0;
    virtual int searchIntervalSeconds() const = 0;

    // Re-read the views and show the scanner's message (when showMessage) in the scanner panel.
    virtual void reportProgress(const QString& scannerMessage, bool showMessage) = 0;
    // A new listing was found on a watch pass; announced once its row is stored (without phones and picture,
    // which follow in an update of the row).
    virtual void newListingFound(const QString& marketplace, const ScannedListing& listing) = 0;
    // Sends the notification e-mail; empty recipients send nothing.
    virtual void notifyByMail(const QString& recipients, const QStringList& bodyLines) = 0;
    // Plays the sound of a new listing without waiting for it to end.
    virtual void playSound() = 0;
    // Shows an error in a modal message box and returns when it is closed.
    virtual void showError(const QString& text) = 0;
};
