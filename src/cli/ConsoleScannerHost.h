#pragma once

#include "scanners/ScannerHost.h"
#include "services/MailSender.h"

#include <atomic>
#include <cstdio>
#include <mutex>

// The scanners' host in pemvaro-watch: new listings are printed as lines on standard output,
// scanner messages go to standard error (unless quiet), e-mails are sent as the window sends them.
// What a scanner says as an error ends it is left to pemvaro-watch, which reports that end.
// The steps run on the scanner threads themselves, one at a time.
class ConsoleScannerHost : public ScannerHost
{
public:
    ConsoleScannerHost(const PemvaroConfig::Mail& mail, int intervalSeconds, bool quiet);

    StopFlag stop;

    const StopFlag& stopFlag() const override { return stop; }
    bool soundOn() const override { return false; }
    int searchIntervalSeconds() const override { return m_interval; }

    void reportProgress(const QString& scannerMessage, bool showMessage) override;
    void newListingFound(const QString& marketplace, const ScannedListing& listing) override;
    void notifyByMail(const QString& recipients, const QStringList& bodyLines) override;
    void playSound() override {}
    void showError(const QString& text) override;

private:
    void printLine(std::FILE* stream, const QString& line);

    std::mutex m_lock;
    MailSender m_mail;
    int m_interval;
    bool m_quiet;
    QString m_lastMessage;
};
