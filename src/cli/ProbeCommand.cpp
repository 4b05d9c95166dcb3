/*
 * Runs the probe subcommand. It parses MARKETPLACE and URL with the --config option, has that
 * marketplace's rules fetch and check URL through a FetchingPageSource, and prints the check's
 * messages, proposed summary, search address and verdict as tab-separated lines.
 */
#include "cli/ProbeCommand.h"

#include "cli/MarketplaceArguments.h"
#include "scanners/FetchingPageSource.h"
#include "scanners/MarketplaceRules.h"
#include "scanners/ProbeError.h"

#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int ProbeCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    MarketplaceArguments call(u"probe"_s, QString::fromLatin1(kUsage), {u"MARKETPLACE"_s, u"URL"_s});
    if (const std::optional<int> exitCode = call.parseWithRules(arguments, errors))
        return *exitCode;
    // Non-null here, because parseWithRules returned no exit status.
    const std::shared_ptr<const MarketplaceRules> rules = call.rules();

    FetchingPageSource pages;
    MarketplaceRules::ProbeResult result;
    try {
        // Only ProbeError is caught; it ends with status 1 and nothing on standard output.
        result = rules->probeResultPage(call.positional().at(1).toLatin1(), pages);
    } catch (const ProbeError& error) {
        errors << "pemvaro-tool probe: " << QString::fromUtf8(error.what()) << Qt::endl;
        return MarketplaceArguments::kFailed;
    }

    QByteArray output;
    for (const MarketplaceRules::ProbeMessage& message : std::as_const(result.messages))
        output += MarketplaceArguments::outputLine({"message", message.text});
    if (!result.summary.isEmpty())
        output += MarketplaceArguments::outputLine({"summary", result.summary});
    if (result.searchUrl)
        output += MarketplaceArguments::outputLine({"searchurl", *result.searchUrl});
    // The verdict is always the last line, and either verdict exits with 0 once written.
    output += result.accepted ? "accepted\n" : "refused\n";
    return call.write(output, errors) ? 0 : MarketplaceArguments::kFailed;
}
