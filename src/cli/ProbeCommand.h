#pragma once

#include <QStringList>

// pemvaro-tool probe MARKETPLACE URL [--config FILE]: runs that marketplace's search check on URL, as the query
// editor does when it recognises a result page, and prints, UTF-8, one line per item: "message" TAB text for each
// message the check shows (line breaks inside a text printed as blanks), "summary" TAB text when the check proposes
// a description, "searchurl" TAB address when it writes the query's search address (empty when it empties it), and
// last "accepted" or "refused".
class ProbeCommand
{
public:
    // Returns the exit status: 0 for a verdict (either one), 1 when the check fails with an error, the configuration
    // cannot be read or the output cannot be written, 2 for bad arguments; the reason on standard error.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "probe MARKETPLACE URL [--config FILE]";
};
