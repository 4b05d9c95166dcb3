#pragma once

#include "services/PemvaroConfig.h"

#include <QByteArray>
#include <QString>

#include <optional>

class MarketplaceRules;

// How the query editor knows that its browser shows a result list of the chosen marketplace, which it then
// checks and captures. The window's editor and pemvaro-tool add-query share it, so a query saved by either is the
// same query.
class ResultPageRecognition
{
public:
    struct Capture
    {
        // The address checked and stored: Autobild's as the scanner will start from it, the others as they stand.
        QByteArray address;
        // An empty description is filled with the check's summary (Mobile, Autoscout24), or else today's date.
        bool proposesSummary = false;
    };

    // The capture for address, or none when the editor lets the user browse on. rules: the marketplace's.
    static std::optional<Capture> recognise(const QString& marketplace, const QByteArray& address,
                                            const MarketplaceRules& rules, const PemvaroConfig& config);
    // What a result address of the marketplace holds, for a message to someone who gave another.
    static QString signs(const QString& marketplace, const PemvaroConfig& config);
};
