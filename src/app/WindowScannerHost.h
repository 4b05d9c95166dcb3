#pragma once

#include "scanners/ScannerHost.h"

class TFMain;

// The scanners' way into the main window: the shared values are the window's atomics, and every
// step runs on the GUI thread while the calling scanner waits. An error raised by a step there is
// raised again in the scanner.
class WindowScannerHost : public ScannerHost
{
public:
    explicit WindowScannerHost(TFMain& window) : m_window(window) {}

    const StopFlag& stopFlag() const override;
    bool soundOn() const override;
    int searchIntervalSeconds() const override;

    void reportProgress(const QString& scannerMessage, bool showMessage) override;
    void newListingFound(const QString& marketplace, const ScannedListing& listing) override;
    void notifyByMail(const QString& recipients, const QStringList& bodyLines) override;
    void playSound() override;
    void showError(const QString& text) override;

private:
    template <typename Step> void onGuiThread(Step step);

    TFMain& m_window;
};
