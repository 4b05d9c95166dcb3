#pragma once

#include <QStringList>

// pemvaro-tool add-query MARKETPLACE URL [--description TEXT] [--email ADDR] [--db FILE] [--config FILE]: saves a
// new query as the window's New Query does once its editor captured URL. The address must be one the editor takes
// for a result page of that marketplace; the marketplace's search check then runs on it, and its messages are
// printed as probe prints them ("message" TAB text). An accepted search is stored (the address as the check
// rewrote it, its search address, the description given or else the one the editor proposes, the e-mail address)
// and the last line is "added" TAB the new query's ID; otherwise the last line is "refused".
class AddQueryCommand
{
public:
    // Returns the exit status: 0 when the query was stored; 1 when the search was refused, the check failed with an
    // error or got no answer, or the configuration or the database cannot be used; 2 for bad arguments or an
    // unknown marketplace. Reasons on standard error.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage =
        "add-query MARKETPLACE URL [--description TEXT] [--email ADDR] [--db FILE] [--config FILE]";
};
