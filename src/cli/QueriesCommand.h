#pragma once

#include <QStringList>

// pemvaro-tool queries [--db FILE]: prints the saved queries in the order of the window's query list, one line
// each, UTF-8: ID, marketplace, description, status and address, separated by tabs. No line without queries.
class QueriesCommand
{
public:
    // Returns the exit status: 0, 1 when the database cannot be read or the output cannot be written, 2 for bad
    // arguments; the reason on standard error.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "queries [--db FILE]";
};
