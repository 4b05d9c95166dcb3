/*
 * Implements extract. The saved page is read within the scanners' size limit and prepared by the
 * marketplace's rules. It is then walked for listings and afterwards for the next-page link, all
 * into one LinePrinter. The printer's buffer is written to standard output only at the end, so the
 * lines appear once all of them are collected.
 */
#include "cli/ExtractCommand.h"

#include "cli/InputFile.h"
#include "cli/MarketplaceArguments.h"
#include "scanners/MarketplaceRules.h"
#include "services/PageFetcher.h"
#include "store/Windows1252.h"

#include <QLatin1StringView>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Collects the lines in the order the rules produce them.
class LinePrinter final : public ExtractionSink
{
public:
    explicit LinePrinter(bool showMessages) : m_showMessages(showMessages) {}

    bool listing(ScannedListing&& listing) override
    {
        // An absent price or mileage leaves an empty field, so every listing line has the same
        // nine fields.
        const auto number = [](std::optional<qint32> value) {
            return value ? QByteArray::number(*value) : QByteArray();
        };
        line({"listing", listing.title, listing.manufacturer, number(listing.price), number(listing.mileage),
              listing.firstRegistration, listing.postalCode, listing.detailUrl, listing.pictureUrl});
        return true;
    }

    void message(const QByteArray& text) override
    {
        if (m_showMessages)
            line({"message", text});
    }

    void line(const QList<QByteArray>& fields) { m_output += MarketplaceArguments::outputLine(fields); }

    const QByteArray& output() const { return m_output; }

private:
    bool m_showMessages;
    QByteArray m_output;
};

} // namespace

int ExtractCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    MarketplaceArguments call(u"extract"_s, QString::fromLatin1(kUsage), {u"MARKETPLACE"_s, u"FILE"_s}, {u"--watch"_s});
    if (const std::optional<int> exitCode = call.parseWithRules(arguments, errors))
        return *exitCode;
    const std::shared_ptr<const MarketplaceRules> rules = call.rules();

    // No page the scanners fetch is larger, so a larger file is not a page.
    QString error;
    std::optional<QByteArray> read = readInputFile(call.positional().at(1), kMaxPageBody, error);
    if (!read) {
        errors << "pemvaro-tool extract: " << error << Qt::endl;
        return MarketplaceArguments::kFailed;
    }
    QByteArray& page = *read;

    WalkState walk;
    // Without --watch the page counts as the first pass of a walk.
    walk.initialPass = !call.hasFlag(u"--watch"_s);
    rules->preparePage(page);
    // Messages show on watch passes, and on a first pass only when the rules don't keep them for
    // watch passes.
    LinePrinter printer(!walk.initialPass || !rules->settings().messageOnlyOnWatchPasses);
    rules->extractListings(page, walk, printer);
    // The printer is passed here too, so messages from the next-page step follow the listings. The
    // next line comes last even when its address is empty.
    const QByteArray next = rules->nextPageUrl(page, walk, &printer);
    printer.line({"next", next});
    return call.write(printer.output(), errors) ? 0 : MarketplaceArguments::kFailed;
}
